// What a screen reader hears, in a real browser (Debian's chromium through
// playwright-core, fernapp-web on a loopback port), read from the changes of
// every live region of the page: with "Screen reader mode" off and on, each
// screen is said once, each answer is said (the protocol screens' y/n too),
// a refused review choice gets a word, a ":" prompt is said with its words,
// and the end's sentence comes last and says what became of the file; Ctrl+C
// does not read the screen again; a full server never says "Connected".
"use strict";

const { test } = require("node:test");
const h = require("./harness.cjs");
const { assert } = h;

const chromium = h.useBrowser();

// Records, from the start of the page, each text that comes into a live
// region that speaks (aria-live other than "off", or a role of log, status
// or alert, outside aria-hidden), with the region's name.
function recordSpeech() {
  window.heard = [];
  // What the page holds as it loads is read, not announced.
  let loaded = false;
  document.addEventListener("DOMContentLoaded", () => (loaded = true));
  const regionOf = (node) => {
    for (let e = node.nodeType === 1 ? node : node.parentElement; e; e = e.parentElement) {
      const live = e.getAttribute("aria-live");
      const role = e.getAttribute("role");
      if (live || ["log", "status", "alert"].includes(role)) return { e, live: live || "polite" };
    }
    return null;
  };
  new MutationObserver((mutations) => {
    if (!loaded) return;
    for (const m of mutations) {
      const nodes = m.type === "characterData" ? [m.target] : [...m.addedNodes];
      for (const node of nodes) {
        const region = regionOf(node);
        if (!region || region.live === "off" || region.e.closest('[aria-hidden="true"]')) continue;
        const text = node.textContent.trim();
        if (text) window.heard.push({ region: region.e.id || region.e.className, text });
      }
    }
  }).observe(document, { childList: true, subtree: true, characterData: true });
}

const heard = (page) => page.evaluate(() => window.heard.slice());

async function openListened(server, options = {}) {
  const context = await chromium.browser.newContext({ viewport: { width: 1000, height: 700 }, ...options });
  await context.addInitScript(recordSpeech);
  return context;
}

// Each screen of the form by the words its text starts with.
const screenStarts = [
  ["Identification", "Fernwire, An Application Program\nWritten By"],
  ["Review", "Fernwire, An Application Program\n1) BBS Name"],
  ["Node status", "Node Status\n"],
  ["Mailer", "Mailer Type\n"],
  ["Protocols", "CCITT protocols\n"],
  ["Board details", "Fernwire, Application continued.... almost done"],
  ["Personal details", "Fernwire, Application continued.... really almost done"],
  ["Application completed", "Morris.app completed!"],
];

// The sample answers with a review choice of 9 before the 7.
const answers = h.sampleAnswers.slice();
answers.splice(7, 0, "9");

for (const readerMode of [false, true]) {
  test(`a whole application with "Screen reader mode" ${readerMode ? "on" : "off"}: each screen once, each answer, the end last`, async (t) => {
    if (!chromium.browser) return t.skip("chromium is not installed");
    await h.withServer({}, async ({ server }) => {
      const context = await openListened(server);
      const page = await context.newPage();
      try {
        if (readerMode) await page.addInitScript(() => localStorage.setItem("fernapp-screen-reader", "on"));
        await page.goto(server.url);
        assert.ok(await h.firstScreen(page));
        assert.equal(await page.evaluate(() => window.fernappTerminal.options.screenReaderMode), readerMode);
        for (const text of answers) {
          // As a person types: the echo of each answer is on the screen
          // before its Enter.
          if (text) await page.keyboard.type(text);
          await h.waitFor(async () => (await h.pageScreen(page)).rows.some((r) => r.trimEnd().endsWith(text)));
          await h.sleep(150);
          await page.keyboard.press("Enter");
          await h.sleep(250);
        }
        assert.ok(await h.waitFor(async () => (await h.sessionState(page)) === "ended", { timeout: 30000 }));
        await h.sleep(500);
        const said = await heard(page);
        console.log(`# heard with screen reader mode ${readerMode ? "on" : "off"}:\n` +
          said.map((s, i) => `#   ${i} [${s.region}] ${JSON.stringify(s.text.slice(0, 90))}`).join("\n"));
        // xterm.js's own live region is silent; the page's regions speak.
        assert.deepEqual([...new Set(said.map((s) => s.region))].filter((r) => !["spoken", "status", "outcome"].includes(r)), []);
        if (readerMode)
          assert.equal(await page.getAttribute(".xterm-accessibility .live-region", "aria-live"), "off");
        const texts = said.map((s) => s.text);
        for (const [name, start] of screenStarts)
          assert.equal(texts.filter((s) => s.startsWith(start)).length, 1, `${name} said ${texts.filter((s) => s.startsWith(start)).length} times`);
        // Each screen in order.
        const at = screenStarts.map(([, start]) => texts.findIndex((s) => s.startsWith(start)));
        assert.deepEqual(at, at.slice().sort((a, b) => a - b));
        // The answers typed are said, the protocol screens' y/n among them.
        const protocols = at[4];
        assert.deepEqual(texts.slice(protocols, at[5]).filter((s) => s.startsWith("Answered:")),
          ["Answered: y", "Answered: no", "Answered: n", "Answered: y"]);
        assert.ok(texts.includes("Answered: The Sample Board"));
        // A review choice of 9 is refused, in words, with the question again.
        assert.ok(texts.some((s) => s.startsWith("9 was not taken. Enter 1-6 to correct")), "no word for the 9");
        // No ":" prompt alone: said with its words.
        assert.deepEqual(texts.filter((s) => /^[:?]/.test(s)), []);
        assert.ok(texts.includes("Enter your Internet Email address :"));
        // Connected once, at the start; the end: the status, then the outcome, last.
        assert.equal(texts.filter((s) => s.startsWith("Connected")).length, 1);
        const last = said[said.length - 1];
        assert.deepEqual(last, { region: "outcome", text: "Your application has been received as Morris.app." });
        assert.equal(said[said.length - 2].region, "status");
        assert.match(said[said.length - 2].text, /^The session ended at /);
        assert.ok(texts.findIndex((s) => s.startsWith("Morris.app completed!")) < said.length - 2);
      } finally {
        await context.close();
      }
    });
  });
}

test("Ctrl+C: the stop message is said, not the whole screen again; the end's sentence last", async (t) => {
  if (!chromium.browser) return t.skip("chromium is not installed");
  await h.withServer({}, async ({ server }) => {
    const context = await openListened(server);
    const page = await context.newPage();
    try {
      await page.goto(server.url);
      assert.ok(await h.firstScreen(page));
      await h.answer(page, "The Sample Board");
      await h.waitFor(async () => (await h.pageScreen(page)).cursor[1] === 5);
      await h.sleep(400);
      const before = (await heard(page)).length;
      await page.keyboard.press("Control+c");
      assert.ok(await h.waitFor(async () => (await heard(page)).some((s) => s.text.includes("Press any key to return to system"))));
      await h.sleep(400);
      const afterStop = (await heard(page)).slice(before);
      assert.ok(!afterStop.some((s) => s.text.includes("Written By")), JSON.stringify(afterStop));
      await page.keyboard.press("Enter");
      assert.ok(await h.waitFor(async () => (await h.sessionState(page)) === "ended"));
      await h.sleep(300);
      const said = await heard(page);
      assert.deepEqual(said[said.length - 1], {
        region: "outcome",
        text: "The form ended before the application was complete: your answers were not saved.",
      });
    } finally {
      await context.close();
    }
  });
});

test("a full server: the page never says \"Connected\", only that every place is taken", async (t) => {
  if (!chromium.browser) return t.skip("chromium is not installed");
  await h.withServer({ maxforks: 1 }, async ({ server }) => {
    const first = await h.openVisitor(chromium.browser, server);
    const context = await openListened(server);
    try {
      const page = await context.newPage();
      await page.goto(server.url);
      assert.ok(await h.waitFor(async () => (await h.sessionState(page)) === "refused"));
      await h.sleep(300);
      const statuses = (await heard(page)).filter((s) => s.region === "status").map((s) => s.text);
      assert.deepEqual(statuses, ["All places are taken just now: please try again in a few minutes."]);
    } finally {
      await context.close();
      await first.close();
    }
  });
});

test("the phone's Enter key is labelled for moving on; the switches' names are their labels, ticked or not", async (t) => {
  if (!chromium.browser) return t.skip("chromium is not installed");
  await h.withServer({}, async ({ server }) => {
    const visitor = await h.openVisitor(chromium.browser, server);
    const { page } = visitor;
    try {
      assert.equal(await page.evaluate(() => window.fernappTerminal.textarea.getAttribute("enterkeyhint")), "next");
      const reader = page.getByRole("button", { name: "Screen reader mode", exact: true });
      await reader.click();
      assert.equal(await reader.getAttribute("aria-pressed"), "true");
      // The tick is drawn...
      assert.match(await page.evaluate(() => getComputedStyle(document.getElementById("reader-switch"), "::before").content), /\u2713/);
      // ...and not said: the accessible name is the label alone.
      const snapshot = await page.locator("#settings").ariaSnapshot();
      assert.match(snapshot, /button "Screen reader mode" \[pressed\]/);
      assert.doesNotMatch(snapshot, /\u2713/);
    } finally {
      await visitor.close();
    }
  });
});
