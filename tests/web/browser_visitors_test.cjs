// Visitors of the page in a real browser (Debian's chromium through
// playwright-core, fernapp-web on a loopback port): "prune" is a board name
// like any other, a visitor who closes the page mid-form leaves no file,
// hostile last names land nowhere outside the spool, two applicants of the
// same last name both land, the visitor past --maxforks is told so, and the
// tone, the bell, blinking and the idle limit reach the page.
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

async function waitForEnd(page) {
  const ended = await h.waitFor(async () => (await h.sessionState(page)) === "ended", { timeout: 30000 });
  assert.ok(ended, "the session did not end:\n" + (await h.pageScreen(page)).rows.join("\n"));
}

async function screenHas(page, text) {
  return h.waitFor(async () => (await h.pageScreen(page)).rows.some((r) => r.includes(text)));
}

test('"prune" and "PRUNE" are board names in the page', async (t) => {
  if (!chromium.browser) return t.skip("chromium is not installed");
  await h.withServer({}, async ({ server }) => {
    for (const name of ["prune", "PRUNE"]) {
      const visitor = await h.openVisitor(chromium.browser, server);
      try {
        await h.answer(visitor.page, name);
        // On to the city, beside its label: no pruner banner, no listing.
        const s = await h.waitFor(async () => {
          const now = await h.pageScreen(visitor.page);
          return now.cursor[0] === 29 && now.cursor[1] === 5 && now;
        });
        assert.ok(s, "the city question did not come");
        assert.equal(s.rows[4], "BBS Name" + " ".repeat(21) + name);
        assert.ok(!s.rows.some((r) => r.includes("pruner")));
      } finally {
        await visitor.close();
      }
    }
  });
});

test("a visitor who closes the page mid-form leaves no file and no process", async (t) => {
  if (!chromium.browser) return t.skip("chromium is not installed");
  await h.withServer({}, async ({ spool, server }) => {
    const visitor = await h.openVisitor(chromium.browser, server);
    // Everything but the last confirmation: the file is not written yet.
    await typeAll(visitor.page, h.sampleAnswers.slice(0, -1));
    assert.ok(await screenHas(visitor.page, "Is the above information correct?"));
    assert.equal(server.sessions().length, 1);
    await visitor.close();
    assert.ok(await h.waitFor(() => server.sessions().length === 0), "the session went on");
    assert.deepEqual(h.filesUnder(spool), []);
  });
});

// Last names that would name a place outside the spool, and the failure each
// one meets instead.
const hostileNames = [
  { last: "../x", message: "Bad file name" },
  { last: "..\\x", message: "Bad file name" },
  { last: "/tmp/x", message: "Bad file name" },
  { last: "\\tmp\\x", message: "Bad file name" },
  { last: "nod/x", message: "Path not found" },
];

test("hostile last names typed into the page land nowhere outside the spool", async (t) => {
  if (!chromium.browser) return t.skip("chromium is not installed");
  const outside = ["/tmp/x.app", "/tmp/x"].filter((p) => !fs.existsSync(p));
  await h.withServer({}, async ({ root, spool, server }) => {
    const visitors = await Promise.all(hostileNames.map(() => h.openVisitor(chromium.browser, server)));
    try {
      await Promise.all(
        hostileNames.map((c, i) => typeAll(visitors[i].page, h.answersWithLastName(c.last))),
      );
      for (const [i, c] of hostileNames.entries()) {
        const page = visitors[i].page;
        assert.ok(await screenHas(page, c.message), `${c.last}: no "${c.message}"`);
        assert.ok(await screenHas(page, "Press any key to return to system"), c.last);
        // A key typed during the report's short pause is dropped: keep typing.
        assert.ok(await h.waitFor(async () => {
          await page.keyboard.press("Enter");
          return (await h.sessionState(page)) === "ended";
        }, { interval: 400 }), `${c.last}: the session did not end`);
        assert.equal(await page.locator("#download-link").count(), 0, c.last);
      }
      assert.deepEqual(fs.readdirSync(root), ["spool"]);
      assert.deepEqual(h.filesUnder(spool), []);
      for (const p of outside) assert.ok(!fs.existsSync(p), p);
    } finally {
      await Promise.all(visitors.map((v) => v.close()));
    }
  });
});

test("two applicants of the same last name at once land as Morris.app and Morris~1.app", async (t) => {
  if (!chromium.browser) return t.skip("chromium is not installed");
  await h.withServer({}, async ({ spool, server }) => {
    const firsts = ["Pat", "Sam"];
    const visitors = await Promise.all(firsts.map(() => h.openVisitor(chromium.browser, server)));
    try {
      // Both fill in everything up to the last confirmation, then confirm together.
      const answers = firsts.map((first) => {
        const a = h.sampleAnswers.slice();
        a[3] = first;
        return a;
      });
      await Promise.all(visitors.map((v, i) => typeAll(v.page, answers[i].slice(0, -1))));
      for (const v of visitors) assert.ok(await screenHas(v.page, "Is the above information correct?"));
      await Promise.all(visitors.map((v) => v.page.keyboard.press("Enter")));
      const shown = [];
      for (const v of visitors) {
        await waitForEnd(v.page);
        const row = (await h.pageScreen(v.page)).rows[4].trim();
        const name = row.replace(/ completed!$/, "");
        shown.push(name);
        // The completion screen and the link name the file that was written.
        assert.equal(await v.page.locator("#download-link").textContent(), "Download " + name);
        const [download] = await Promise.all([
          v.page.waitForEvent("download"),
          v.page.locator("#download-link").click(),
        ]);
        assert.deepEqual(fs.readFileSync(await download.path()), fs.readFileSync(path.join(spool, name)));
      }
      assert.deepEqual(shown.slice().sort(), ["Morris.app", "Morris~1.app"]);
      assert.deepEqual(h.filesUnder(spool), ["Morris.app", "Morris~1.app"]);
      // Each file holds its own applicant's answers.
      for (const [i, v] of visitors.entries()) {
        const bytes = fs.readFileSync(path.join(spool, shown[i])).toString("latin1");
        assert.ok(bytes.startsWith(`,999,The_Sample_Board,Twin_Oaks_OH,${firsts[i]}_Morrison,`), bytes);
        assert.ok(bytes.includes(`\r\nName:  --    : ${firsts[i]} Morrison\r\n`), bytes);
      }
    } finally {
      await Promise.all(visitors.map((v) => v.close()));
    }
  });
});

test("the visitor past --maxforks is told that every place is taken", async (t) => {
  if (!chromium.browser) return t.skip("chromium is not installed");
  await h.withServer({ maxforks: 1 }, async ({ server }) => {
    const first = await h.openVisitor(chromium.browser, server);
    const context = await chromium.browser.newContext();
    try {
      const page = await context.newPage();
      await page.goto(server.url);
      assert.ok(await h.waitFor(async () => (await h.sessionState(page)) === "refused"));
      assert.equal(
        await page.textContent("#status"),
        "All places are taken just now: please try again in a few minutes.",
      );
      // The first visitor goes on as before.
      await h.answer(first.page, "Still Here");
      assert.ok(await screenHas(first.page, "Still Here"));
      assert.equal(server.sessions().length, 1);
      // Once it has gone, the place is free again.
      await first.close();
      assert.ok(await h.waitFor(() => server.sessions().length === 0));
      const next = await h.openVisitor(chromium.browser, server);
      await next.close();
    } finally {
      await context.close();
      await first.close().catch(() => {});
    }
  });
});

test("the error tone and the bell reach the page; the sequences never show", async (t) => {
  if (!chromium.browser) return t.skip("chromium is not installed");
  await h.withServer({}, async ({ server }) => {
    const visitor = await h.openVisitor(chromium.browser, server);
    const { page } = visitor;
    try {
      await typeAll(page, ["Board", "City", "OH", "Pat", "Morrison", "555-0123"]);
      assert.ok(await screenHas(page, "Please enter phone number '1-xxx-xxx-xxxx'"));
      const sounds = () => page.evaluate(() => window.fernappSounds.slice());
      assert.ok(await h.waitFor(async () => (await sounds()).length === 1));
      assert.deepEqual(await sounds(), [{ kind: "tone", hertz: 400, ms: 2747 }]);
      // Up is no editing key of a line: the bell.
      await page.keyboard.press("ArrowUp");
      assert.ok(await h.waitFor(async () => (await sounds()).length === 2));
      assert.deepEqual((await sounds())[1], { kind: "bell", hertz: 800, ms: 250 });
      const s = await h.pageScreen(page);
      assert.ok(!s.rows.some((r) => r.includes("7707") || r.includes("tone")), s.rows.join("\n"));
    } finally {
      await visitor.close();
    }
  });
});

test("blinking text blinks in the page", async (t) => {
  if (!chromium.browser) return t.skip("chromium is not installed");
  await h.withServer({}, async ({ server }) => {
    const visitor = await h.openVisitor(chromium.browser, server);
    const { page } = visitor;
    try {
      // The form itself never blinks (only the pruner does): the page is
      // shown blinking blue text directly.
      await page.evaluate(() => window.fernappTerminal.write("\x1b[20;5H\x1b[5;34mFile saved\x1b[m"));
      const covers = () => page.evaluate(() =>
        [...document.querySelectorAll(".fernapp-blink")].map((e) => e.getBoundingClientRect().width));
      assert.ok(await h.waitFor(async () => (await covers()).length === 1));
      const cellWidth = await page.evaluate(() => {
        const r = document.querySelector(".xterm-screen").getBoundingClientRect();
        return r.width / 80;
      });
      assert.ok(Math.abs((await covers())[0] - 10 * cellWidth) < 1.5, `${await covers()} ${cellWidth}`);
      const animation = await page.evaluate(() =>
        getComputedStyle(document.querySelector(".fernapp-blink")).animationName);
      assert.equal(animation, "fernapp-blink");
      // Written over without blink, the cover goes.
      await page.evaluate(() => window.fernappTerminal.write("\x1b[20;5H\x1b[34mFile saved"));
      assert.ok(await h.waitFor(async () => (await covers()).length === 0));
    } finally {
      await visitor.close();
    }
  });
});

test("a session without a key for FERNAPP_IDLE_MINUTES ends without a file", async (t) => {
  if (!chromium.browser) return t.skip("chromium is not installed");
  await h.withServer({ env: { FERNAPP_IDLE_MINUTES: "0.05" } }, async ({ spool, server }) => {
    const visitor = await h.openVisitor(chromium.browser, server);
    try {
      await typeAll(visitor.page, h.sampleAnswers.slice(0, 10));
      await waitForEnd(visitor.page);
      assert.match(
        await visitor.page.textContent("#status"),
        /^The session ended at .+\. No key was typed for 0\.05 minutes\.$/,
      );
      assert.deepEqual(h.filesUnder(spool), []);
      assert.ok(await h.waitFor(() => server.sessions().length === 0));
    } finally {
      await visitor.close();
    }
  });
});

test("a last name with an accent: UTF-8 in the page and in the spool, DOS bytes in the file", async (t) => {
  if (!chromium.browser) return t.skip("chromium is not installed");
  await h.withServer({}, async ({ spool, server }) => {
    const visitor = await h.openVisitor(chromium.browser, server);
    try {
      await typeAll(visitor.page, h.answersWithLastName("Müller"));
      await waitForEnd(visitor.page);
      assert.equal((await h.pageScreen(visitor.page)).rows[4].trim(), "Müller.app completed!");
      assert.deepEqual(h.filesUnder(spool), ["Müller.app"]);
      assert.equal(await visitor.page.locator("#download-link").textContent(), "Download Müller.app");
      const bytes = fs.readFileSync(path.join(spool, "Müller.app"));
      // ü is byte 129 of the DOS character set.
      assert.ok(bytes.includes(Buffer.from("Pat_M\x81ller,", "latin1")), bytes.toString("latin1"));
    } finally {
      await visitor.close();
    }
  });
});
