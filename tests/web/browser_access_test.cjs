// The page for applicants without a mouse, with a screen reader, or with an
// answer to paste, in a real browser (Debian's chromium through
// playwright-core, fernapp-web on a loopback port): the keyboard alone leaves
// the terminal and reaches the download link; the live region and the title
// follow the screens; screen reader mode is a remembered switch; a paste
// fills one answer, no more than its row holds; the error tone is seen as
// well as heard; axe-core finds no fault of WCAG's levels A and AA.
"use strict";

const { test } = require("node:test");
const fs = require("node:fs");
const path = require("node:path");
const h = require("./harness.cjs");
const { assert } = h;

const chromium = h.useBrowser();

async function typeAll(page, answers) {
  for (const text of answers) await h.answer(page, text);
}

const spokenText = (page) => page.textContent("#spoken");
const activeId = (page) =>
  page.evaluate(() =>
    document.activeElement === window.fernappTerminal.textarea ? "terminal" : document.activeElement.id,
  );

const accessibilityFaults = h.accessibilityFaults;

// The page's script tag for axe-core needs the content-security policy eased
// in this context only.
const axeContext = { bypassCSP: true };

test("the keyboard alone: out of the terminal by Shift+Tab, to the download link at the end, no fault for axe-core", async (t) => {
  if (!chromium.browser) return t.skip("chromium is not installed");
  await h.withServer({}, async ({ server }) => {
    const visitor = await h.openVisitor(chromium.browser, server, axeContext);
    const { page } = visitor;
    try {
      assert.deepEqual(await accessibilityFaults(page), [], "the first screen");
      assert.equal(await page.getAttribute("html", "lang"), "en");
      assert.equal(await page.getByRole("heading", { level: 1 }).count(), 1);
      assert.match(await page.textContent("#keyboard-hint"), /Shift\+Tab leaves it/);
      assert.equal(await activeId(page), "terminal");
      // Tab is a key of the form (it moves the cursor on), Shift+Tab is not.
      await page.keyboard.press("Tab");
      assert.ok(await h.waitFor(async () => (await h.pageScreen(page)).cursor[0] === 29 + 8));
      await page.keyboard.press("Backspace");
      await page.keyboard.press("Shift+Tab");
      assert.equal(await activeId(page), "colour-switch");
      await page.keyboard.press("Tab");
      assert.equal(await activeId(page), "terminal");

      await typeAll(page, h.sampleAnswers);
      assert.ok(await h.waitFor(async () => (await h.sessionState(page)) === "ended", { timeout: 30000 }));
      assert.equal(await h.waitFor(async () => (await activeId(page)) === "download-link" && "download-link"), "download-link");
      assert.equal(await page.title(), "Application completed - Fernwire application");
      // No delivery is set up: the file lies in the spool, no more.
      assert.equal(await page.textContent("#outcome"), "Your application has been received as Morris.app.");
      // No cursor is left drawn.
      assert.equal(await page.locator(".xterm-rows .xterm-cursor").count(), 0);
      const [download] = await Promise.all([page.waitForEvent("download"), page.keyboard.press("Enter")]);
      assert.equal(download.suggestedFilename(), "Morris.app");
      await page.keyboard.press("Tab");
      assert.equal(await activeId(page), "start-again");
      assert.deepEqual(await accessibilityFaults(page), [], "the completion screen");
      assert.deepEqual(visitor.errors, []);
    } finally {
      await visitor.close();
    }
  });
});

test("the live region and the title follow the screens; screen reader mode is remembered; leaving asks first", async (t) => {
  if (!chromium.browser) return t.skip("chromium is not installed");
  await h.withServer({}, async ({ server }) => {
    const visitor = await h.openVisitor(chromium.browser, server);
    const { page } = visitor;
    try {
      assert.ok(await h.waitFor(async () => (await spokenText(page)).includes("BBS Name")));
      assert.equal(await page.title(), "Identification - Fernwire application");
      // Up to the first protocol question.
      await typeAll(page, h.sampleAnswers.slice(0, 11));
      assert.ok(await h.waitFor(async () => (await h.pageScreen(page)).rows.some((r) => r.includes("V.32"))));
      assert.ok(await h.waitFor(async () => (await spokenText(page)).includes("Do you have.... V.32")));
      assert.ok(await h.waitFor(async () => (await page.title()) === "Protocols - Fernwire application"));

      const readerSwitch = page.getByRole("button", { name: "Screen reader mode" });
      assert.equal(await readerSwitch.getAttribute("aria-pressed"), "false");
      await readerSwitch.click();
      assert.equal(await readerSwitch.getAttribute("aria-pressed"), "true");
      assert.equal(await page.evaluate(() => window.fernappTerminal.options.screenReaderMode), true);
      // xterm.js's own rows for screen readers hold the screen.
      assert.ok(await h.waitFor(async () =>
        (await page.locator(".xterm-accessibility-tree").textContent()).includes("Do you have.... V.32")));

      // A reload mid-form asks first; once let go, the page comes back with the switch on.
      const dialogs = [];
      page.on("dialog", (dialog) => {
        dialogs.push(dialog.type());
        dialog.accept();
      });
      await page.locator(".xterm-screen").click();
      await page.reload();
      assert.deepEqual(dialogs, ["beforeunload"]);
      assert.ok(await h.firstScreen(page));
      assert.equal(await page.getByRole("button", { name: "Screen reader mode" }).getAttribute("aria-pressed"), "true");
      assert.equal(await page.evaluate(() => window.fernappTerminal.options.screenReaderMode), true);
    } finally {
      await visitor.close();
    }
  });
});

// What a paste on the clipboard types into the form.
const pastes = [
  { name: "an accented board name", clipboard: "Caf\u00e9 Board", row: 4, shown: "Caf\u00e9 Board" },
  { name: "two lines with a bell in the first: the first line, without it", clipboard: "Twin\u0007 Oaks\r\nOH\n", row: 5, shown: "Twin Oaks" },
];

test("Ctrl+V pastes one answer: up to its first line break, without control bytes, never byte 22", async (t) => {
  if (!chromium.browser) return t.skip("chromium is not installed");
  await h.withServer({}, async ({ server }) => {
    const visitor = await h.openVisitor(chromium.browser, server, {
      permissions: ["clipboard-read", "clipboard-write"],
    });
    const { page } = visitor;
    try {
      await page.evaluate(() => {
        window.sentToForm = [];
        window.fernappTerminal.onData((d) => window.sentToForm.push(d));
      });
      for (const p of pastes) {
        await page.evaluate((text) => navigator.clipboard.writeText(text), p.clipboard);
        await page.locator(".xterm-screen").click();
        await page.keyboard.press("Control+V");
        const field = await h.waitFor(async () => {
          const s = await h.pageScreen(page);
          return s.rows[p.row].slice(29) === p.shown && s;
        });
        assert.ok(field, `${p.name}: ${JSON.stringify((await h.pageScreen(page)).rows[p.row])}`);
        // One answer only: the cursor waits after it, on the same row.
        await h.sleep(300);
        const s = await h.pageScreen(page);
        assert.deepEqual(s.cursor, [29 + p.shown.length, p.row], p.name);
        await page.keyboard.press("Enter");
      }
      const sent = await page.evaluate(() => window.sentToForm.join(""));
      assert.ok(!sent.includes("\u0016"), JSON.stringify(sent));
      assert.equal(sent, "Caf\u00e9 Board\rTwin Oaks\r");
    } finally {
      await visitor.close();
    }
  });
});

test("a 255-character paste gives what fits on the answer's row, says the rest was dropped, and leaves the next labels", async (t) => {
  if (!chromium.browser) return t.skip("chromium is not installed");
  await h.withServer({}, async ({ server }) => {
    const visitor = await h.openVisitor(chromium.browser, server, {
      permissions: ["clipboard-read", "clipboard-write"],
    });
    const { page } = visitor;
    try {
      const long = "Sample".repeat(43).slice(0, 255);
      await page.evaluate((text) => navigator.clipboard.writeText(text), long);
      await page.locator(".xterm-screen").click();
      // A board name already begun: the room is what its row has left.
      await page.keyboard.type("The ");
      await h.waitFor(async () => (await h.pageScreen(page)).cursor[0] === 33);
      await page.keyboard.press("Control+V");
      const room = 80 - 1 - 33;
      const filled = await h.waitFor(async () => {
        const s = await h.pageScreen(page);
        return s.rows[4] === "BBS Name" + " ".repeat(21) + "The " + long.slice(0, room) && s;
      });
      assert.ok(filled, JSON.stringify((await h.pageScreen(page)).rows.slice(4, 8)));
      assert.ok(await h.waitFor(async () =>
        (await spokenText(page)).includes(`Pasted ${room} of 255 characters: the rest did not fit in the answer.`)));
      // Cleared and ended: the next questions keep their labels.
      await page.keyboard.press("Escape");
      await h.answer(page, "The Sample Board");
      const next = await h.waitFor(async () => {
        const s = await h.pageScreen(page);
        return s.cursor[1] === 5 && s;
      });
      assert.ok(next);
      assert.deepEqual(next.rows.slice(5, 8), ["City Located at", "State (Prov or Country)", "Sysop First Name"]);
      assert.deepEqual(visitor.errors, []);
    } finally {
      await visitor.close();
    }
  });
});

// How the frame shows the error tone, with motion and without.
const signalLooks = [
  { name: "a flash", reducedMotion: "no-preference", looks: (s) => s.animation === "fernapp-signal" },
  { name: "a change of border colour (reduced motion)", reducedMotion: "reduce", looks: (s) => s.animation === "none" && s.border === "rgb(255, 85, 85)" },
];

for (const look of signalLooks) {
  test(`a too-short phone number twice: the frame shows ${look.name} twice, the live region says "error tone"`, async (t) => {
    if (!chromium.browser) return t.skip("chromium is not installed");
    await h.withServer({}, async ({ server }) => {
      const visitor = await h.openVisitor(chromium.browser, server, { reducedMotion: look.reducedMotion });
      const { page } = visitor;
      try {
        const flashes = () => page.evaluate(() => Number(document.getElementById("frame").dataset.flashes || 0));
        const style = () => page.evaluate(() => {
          const frame = document.getElementById("frame");
          const s = getComputedStyle(frame);
          return { on: frame.classList.contains("signal"), animation: s.animationName, border: s.borderTopColor };
        });
        await typeAll(page, ["Board", "City", "OH", "Pat", "Morrison", "555-0123"]);
        const during = await h.waitFor(async () => {
          const s = await style();
          return s.on && s;
        }, { interval: 10 });
        assert.ok(during && look.looks(during), JSON.stringify(during));
        assert.ok(await h.waitFor(async () => (await spokenText(page)).includes("error tone")));
        assert.equal(await flashes(), 1);
        // Asked again, the same number again.
        assert.ok(await h.waitFor(async () => (await h.pageScreen(page)).cursor[1] === 9));
        await h.answer(page, "555-0123");
        assert.ok(await h.waitFor(async () => (await flashes()) === 2, { timeout: 15000 }));
        assert.equal(await page.evaluate(() => window.fernappSounds.length), 2);
        // Afterwards the frame is as before.
        assert.ok(await h.waitFor(async () => !(await style()).on));
        assert.equal((await style()).border, "rgb(0, 0, 0)");
      } finally {
        await visitor.close();
      }
    });
  });
}

// The colour a label of row 5 ("BBS Name") is drawn in, and its contrast
// with the black behind it, once xterm.js has drawn the row (null before).
async function labelColour(page) {
  return page.evaluate(() => {
    const row = document.querySelectorAll(".xterm-rows > div")[4];
    const span = row && [...row.querySelectorAll("span")].find((s) => s.textContent.includes("BBS"));
    if (!span) return null;
    const colour = getComputedStyle(span).color;
    const [r, g, b] = colour.match(/\d+/g).map(Number);
    const linear = (c) => {
      const v = c / 255;
      return v <= 0.03928 ? v / 12.92 : ((v + 0.055) / 1.055) ** 2.4;
    };
    const luminance = 0.2126 * linear(r) + 0.7152 * linear(g) + 0.0722 * linear(b);
    return { colour, contrast: (luminance + 0.05) / 0.05 };
  });
}

test("colours meet WCAG AA's 4.5:1 by default; the DOS colours switch gives the exact palette back", async (t) => {
  if (!chromium.browser) return t.skip("chromium is not installed");
  await h.withServer({}, async ({ server }) => {
    const visitor = await h.openVisitor(chromium.browser, server);
    const { page } = visitor;
    try {
      const readable = await h.waitFor(() => labelColour(page));
      assert.ok(readable && readable.contrast >= 4.5, JSON.stringify(readable));
      const dos = page.getByRole("button", { name: "DOS colours" });
      await dos.click();
      assert.equal(await dos.getAttribute("aria-pressed"), "true");
      // DOS light blue, #5555ff, under WCAG AA's ratio.
      const exact = await h.waitFor(async () => {
        const now = await labelColour(page);
        return now && now.colour === "rgb(85, 85, 255)" && now;
      });
      assert.ok(exact, JSON.stringify(await labelColour(page)));
      assert.ok(exact.contrast < 4.5);
      await page.reload();
      await h.firstScreen(page);
      assert.equal(await page.getByRole("button", { name: "DOS colours" }).getAttribute("aria-pressed"), "true");
      const again = await h.waitFor(() => labelColour(page));
      assert.equal(again && again.colour, "rgb(85, 85, 255)");
    } finally {
      await visitor.close();
    }
  });
});
