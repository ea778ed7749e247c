// The page on any window, in a real browser (Debian's chromium through
// playwright-core, fernapp-web on a loopback port): on a phone, a narrow
// window and at 200 % zoom (a page opened so) the whole 80x25 screen lies
// within the window;
// a phone gets the key row, through which (and its on-screen keyboard's
// text) a whole application goes; each key of the row sends what the real
// key sends.
"use strict";

const { test } = require("node:test");
const fs = require("node:fs");
const path = require("node:path");
const h = require("./harness.cjs");
const { assert } = h;

const chromium = h.useBrowser();

const phone = { viewport: { width: 390, height: 844 }, deviceScaleFactor: 3, isMobile: true, hasTouch: true };

// Windows the screen must fit, and what the page shows around it there.
const windows = [
  { name: "a phone held upright (390x844, touch, scale 3) with \"Whole screen\" on", options: phone, keyRow: true, turnHint: true, whole: true },
  { name: "a narrow window (700x900)", options: { viewport: { width: 700, height: 900 } }, keyRow: false, turnHint: false },
  {
    name: "200 % zoom of a 1280x800 window",
    options: { viewport: { width: 640, height: 400 }, deviceScaleFactor: 2 },
    keyRow: false,
    turnHint: false,
  },
];

// Where the terminal and its fifth row lie, against the window.
async function layout(page) {
  return page.evaluate(() => {
    const box = (e) => {
      const r = e.getBoundingClientRect();
      return { left: r.left, top: r.top, right: r.right, bottom: r.bottom };
    };
    const row5 = document.querySelectorAll(".xterm-rows > div")[4];
    return {
      window: { width: window.innerWidth, height: window.innerHeight },
      screen: box(document.querySelector(".xterm-screen")),
      row5: box(row5),
      row5Text: row5.textContent,
      fontSize: window.fernappTerminal.options.fontSize,
      keyRow: !document.getElementById("key-row").hidden,
      turnHint: getComputedStyle(document.getElementById("turn-hint")).display !== "none",
      viewportMeta: document.querySelector('meta[name="viewport"]').content,
    };
  });
}

function assertWithin(inner, outer, what) {
  assert.ok(
    inner.left >= 0 && inner.top >= 0 && inner.right <= outer.width && inner.bottom <= outer.height,
    `${what} ${JSON.stringify(inner)} is not within the window ${JSON.stringify(outer)}`,
  );
}

for (const w of windows) {
  test(`the whole screen fits ${w.name}`, async (t) => {
    if (!chromium.browser) return t.skip("chromium is not installed");
    await h.withServer({}, async ({ server }) => {
      const visitor = await h.openVisitor(chromium.browser, server, w.options);
      try {
        if (w.whole) {
          await visitor.page.getByRole("button", { name: "Whole screen" }).tap();
          assert.equal(await visitor.page.getByRole("button", { name: "Whole screen" }).getAttribute("aria-pressed"), "true");
        }
        // The rows are drawn into the page a frame after the terminal holds
        // them (and again once the font is fitted): the layout once they are.
        let seen = await layout(visitor.page);
        await h.waitFor(async () => (seen = await layout(visitor.page)).row5Text.trim() !== "");
        assertWithin(seen.screen, seen.window, "the terminal");
        // Row 5's label, from its first column.
        assertWithin(seen.row5, seen.window, "row 5");
        assert.match(seen.row5Text, /^BBS Name/);
        assert.equal(seen.keyRow, w.keyRow, "the key row");
        assert.equal(seen.turnHint, w.turnHint, "the hint to turn the phone");
        // Pinch zoom is left to the browser.
        assert.doesNotMatch(seen.viewportMeta, /user-scalable|maximum-scale/);
        assert.deepEqual(visitor.errors, []);
      } finally {
        await visitor.close();
      }
    });
  });
}

test("the font follows the window: larger on a larger one, back on a smaller one", async (t) => {
  if (!chromium.browser) return t.skip("chromium is not installed");
  await h.withServer({}, async ({ server }) => {
    const visitor = await h.openVisitor(chromium.browser, server, { viewport: { width: 700, height: 900 } });
    const { page } = visitor;
    try {
      const narrow = await layout(page);
      await page.setViewportSize({ width: 1920, height: 1080 });
      const wide = await h.waitFor(async () => {
        const now = await layout(page);
        return now.fontSize > narrow.fontSize && now;
      });
      assert.ok(wide, "the font did not grow");
      assertWithin(wide.screen, wide.window, "the terminal");
      // At least 80 % of the width or of the height is used.
      const used = Math.max(
        (wide.screen.right - wide.screen.left) / wide.window.width,
        (wide.screen.bottom - wide.screen.top) / wide.window.height,
      );
      assert.ok(used > 0.8, `the terminal uses ${used} of the window`);
      await page.setViewportSize({ width: 500, height: 700 });
      const small = await h.waitFor(async () => {
        const now = await layout(page);
        return now.fontSize < narrow.fontSize && now;
      });
      assert.ok(small, "the font did not shrink");
      assertWithin(small.screen, small.window, "the terminal");
    } finally {
      await visitor.close();
    }
  });
});

// Everything the form was sent from the page from now on, as xterm.js gives it.
async function recordSent(page) {
  await page.evaluate(() => {
    window.sentToForm = [];
    window.fernappTerminal.onData((d) => window.sentToForm.push(d));
  });
}
const sent = (page) => page.evaluate(() => window.sentToForm.slice());

test("a whole application on a phone through the key row and the on-screen keyboard's text", async (t) => {
  if (!chromium.browser) return t.skip("chromium is not installed");
  await h.withServer({}, async ({ spool, server }) => {
    const visitor = await h.openVisitor(chromium.browser, server, phone);
    const { page } = visitor;
    const key = (name) => page.getByRole("button", { name, exact: true }).tap();
    // The phone's keyboard gives text, not key presses.
    const text = (s) => page.keyboard.insertText(s);
    try {
      const focusedInTerminal = () =>
        page.evaluate(() => document.activeElement === window.fernappTerminal.textarea);
      await page.locator(".xterm-screen").tap();
      // Esc clears the field; Left, Ins and End edit it.
      await text("Junk");
      await h.waitFor(async () => (await h.pageScreen(page)).rows[4].endsWith("Junk"));
      await key("Esc (Escape)");
      await h.waitFor(async () => (await h.pageScreen(page)).rows[4] === "BBS Name");
      await text("The Sample Boad");
      await key("Left");
      await key("Ins (Insert)");
      await text("r");
      await key("Ins (Insert)");
      await key("End");
      assert.ok(await focusedInTerminal(), "a key of the row took the focus from the terminal");
      const named = await h.waitFor(async () => {
        const s = await h.pageScreen(page);
        return s.rows[4] === "BBS Name" + " ".repeat(21) + "The Sample Board" && s.cursor[0] === 45 && s;
      });
      assert.ok(named, "the board name was not edited:\n" + (await h.pageScreen(page)).rows[4]);
      await key("Enter");
      for (const answer of h.sampleAnswers.slice(1)) {
        if (answer.length > 0) await text(answer);
        await key("Enter");
      }
      assert.ok(await h.waitFor(async () => (await h.sessionState(page)) === "ended", { timeout: 30000 }));
      assert.deepEqual(fs.readFileSync(path.join(spool, "Morris.app")), h.sampleFile());
      assert.equal(
        await page.textContent("#outcome"),
        "Your application has been received as Morris.app.",
      );
      assert.deepEqual(visitor.errors, []);
    } finally {
      await visitor.close();
    }
  });
});

// The key row's buttons (by their names) and the real keys they stand for;
// Ctrl+C last, as it stops the form.
const rowKeys = [
  ["Esc (Escape)", "Escape"], ["Tab", "Tab"], ["Ins (Insert)", "Insert"], ["Del (Delete)", "Delete"],
  ["Home", "Home"], ["End", "End"], ["Left", "ArrowLeft"], ["Right", "ArrowRight"],
  ["Bksp (Backspace)", "Backspace"], ["Enter", "Enter"], ["Ctrl+C (Control C)", "Control+c"],
];

test("on a desktop the key row is a button away, and each key sends what the real key sends", async (t) => {
  if (!chromium.browser) return t.skip("chromium is not installed");
  await h.withServer({}, async ({ server }) => {
    const visitor = await h.openVisitor(chromium.browser, server);
    const { page } = visitor;
    try {
      assert.equal(await page.locator("#key-row").isVisible(), false);
      const rowSwitch = page.getByRole("button", { name: "Key row" });
      await rowSwitch.click();
      assert.equal(await rowSwitch.getAttribute("aria-pressed"), "true");
      assert.ok(await page.locator("#key-row").isVisible());
      await page.locator(".xterm-screen").click();
      await recordSent(page);
      for (const [name, realKey] of rowKeys) {
        await page.keyboard.press(realKey);
        await page.getByRole("button", { name, exact: true }).click();
        const [byKey, byButton, ...more] = await h.waitFor(async () => {
          const now = await sent(page);
          return now.length >= 2 && now;
        });
        assert.deepEqual(more, [], name);
        assert.ok(byKey.length > 0, name);
        assert.equal(JSON.stringify(byButton), JSON.stringify(byKey), name);
        await page.evaluate(() => (window.sentToForm.length = 0));
      }
      // Ctrl+C stopped the form: the page says what that means, and a key ends it.
      assert.ok(
        await h.waitFor(async () => (await h.pageScreen(page)).rows.some((r) => r.includes("Press any key"))),
        (await h.pageScreen(page)).rows.join("\n") + (await h.sessionState(page)),
      );
      assert.equal(
        await h.waitFor(async () => {
          const line = await page.textContent("#status");
          return line.startsWith("The form has stopped") && line;
        }),
        "The form has stopped and your answers were not saved: press any key to end the session.",
      );
      assert.ok(await h.waitFor(async () => {
        await page.keyboard.press("Enter");
        return (await h.sessionState(page)) === "ended";
      }, { interval: 400 }), await h.sessionState(page));
      assert.match(await page.textContent("#outcome"), /your answers were not saved\.$/);
      // The remembered switch: the next visit has the row too.
      await page.reload();
      await h.firstScreen(page);
      assert.ok(await page.locator("#key-row").isVisible());
    } finally {
      await visitor.close();
    }
  });
});
