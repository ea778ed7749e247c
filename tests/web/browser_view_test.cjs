// The screen readable at any size, in a real browser (Debian's chromium
// through playwright-core, fernapp-web on a loopback port): on phones held
// either way, on a desktop window at 100, 200 and 400 % zoom and on a large
// window, the font and what is in view are measured and printed; a narrow
// window gets a magnified view that follows the cursor, with the row's label
// and a remembered switch to the whole screen; zoom makes the text larger; a
// soft keyboard leaves the typing row and the key row in view and the font
// as it was; a whole application is typed by touch in the magnified view.
"use strict";

const { test } = require("node:test");
const fs = require("node:fs");
const path = require("node:path");
const h = require("./harness.cjs");
const { assert } = h;

const chromium = h.useBrowser();

const touch = (width, height, deviceScaleFactor) => ({
  viewport: { width, height },
  deviceScaleFactor,
  isMobile: true,
  hasTouch: true,
});

// The font, the view, and which rows and columns of the screen can be seen
// (within the frame and within the visible part of the window), with the
// cursor's row, its label and the key row.
async function measure(page) {
  return page.evaluate(() => {
    const term = window.fernappTerminal;
    const visible = window.visualViewport ? window.visualViewport.height : window.innerHeight;
    const frame = document.getElementById("frame").getBoundingClientRect();
    const screen = document.querySelector(".xterm-screen").getBoundingClientRect();
    const seen = {
      top: Math.max(0, frame.top),
      bottom: Math.min(visible, frame.bottom),
      left: Math.max(0, frame.left),
      right: Math.min(window.innerWidth, frame.right),
    };
    const cell = { width: screen.width / term.cols, height: screen.height / term.rows };
    const rowSeen = (y) => screen.top + y * cell.height >= seen.top - 0.5 && screen.top + (y + 1) * cell.height <= seen.bottom + 0.5;
    const colSeen = (x) => screen.left + x * cell.width >= seen.left - 0.5 && screen.left + (x + 1) * cell.width <= seen.right + 0.5;
    const rows = [];
    for (let y = 0; y < term.rows; y++) if (rowSeen(y)) rows.push(y);
    const cols = [];
    for (let x = 0; x < term.cols; x++) if (colSeen(x)) cols.push(x);
    const buffer = term.buffer.active;
    const label = document.getElementById("typing-label");
    const labelBox = label.getBoundingClientRect();
    const keyRow = document.getElementById("key-row");
    const keyBox = keyRow.getBoundingClientRect();
    const dpr = window.devicePixelRatio;
    return {
      window: `${window.innerWidth}x${window.innerHeight}`,
      visible: Math.round(visible),
      dpr,
      font: term.options.fontSize,
      devicePx: term.options.fontSize * dpr,
      view: window.fernappView.magnified ? "magnified" : "whole",
      keyboard: window.fernappView.keyboard,
      rows: rows.length ? `${rows.length} (${rows[0] + 1}-${rows[rows.length - 1] + 1})` : "0",
      rowCount: rows.length,
      cols: cols.length ? `${cols.length} (${cols[0] + 1}-${cols[cols.length - 1] + 1})` : "0",
      colCount: cols.length,
      cursorSeen: rowSeen(buffer.cursorY) && colSeen(buffer.cursorX),
      firstColSeen: colSeen(0),
      label: label.hidden ? null : label.textContent,
      labelSeen: !label.hidden && labelBox.top >= -0.5 && labelBox.bottom <= visible + 0.5,
      keyRowSeen: keyRow.hidden ? null : keyBox.top >= -0.5 && keyBox.bottom <= visible + 0.5,
      wholeSwitch: !document.getElementById("view-switch").hidden,
    };
  });
}

// The figures of one window, printed for whoever reads the test's output.
function print(name, m) {
  console.log(
    `# view | ${name} | window ${m.window} css px, dpr ${m.dpr} | font ${m.font} css px = ${m.devicePx} device px | ` +
      `${m.view}${m.keyboard ? " (keyboard open)" : ""} | rows in view ${m.rows} | columns in view ${m.cols} | ` +
      `cursor in view ${m.cursorSeen} | label ${JSON.stringify(m.label)} | key row in view ${m.keyRowSeen}`,
  );
}

// Measured once the follow has settled: the cursor's row drawn and in view.
async function settled(page, probe = (m) => m.cursorSeen) {
  let m = await measure(page);
  await h.waitFor(async () => probe((m = await measure(page))), { timeout: 5000 });
  return m;
}

// The windows, and the view each gets at the first screen.
const windows = [
  { name: "a phone held upright (390x844, touch)", options: touch(390, 844, 3), view: "magnified" },
  { name: "a small phone held upright (360x640, touch)", options: touch(360, 640, 2), view: "magnified" },
  { name: "a phone on its side (844x390, touch)", options: touch(844, 390, 3), view: "whole" },
  { name: "a desktop window (1280x800)", options: { viewport: { width: 1280, height: 800 } }, view: "whole" },
  { name: "a large window (1920x1080)", options: { viewport: { width: 1920, height: 1080 } }, view: "whole" },
];

for (const w of windows) {
  test(`${w.name}: the ${w.view} view, legible, the typing row in view with its label`, async (t) => {
    if (!chromium.browser) return t.skip("chromium is not installed");
    await h.withServer({}, async ({ server }) => {
      const visitor = await h.openVisitor(chromium.browser, server, w.options);
      try {
        const m = await settled(visitor.page, (now) => now.cursorSeen && now.rowCount > 0);
        print(w.name, m);
        assert.equal(m.view, w.view);
        assert.ok(m.font >= 9, `font ${m.font}`);
        assert.ok(m.cursorSeen, "the cursor's row is not in view");
        if (w.view === "whole") {
          assert.equal(m.rowCount, 25);
          assert.equal(m.colCount, 80);
          assert.equal(m.wholeSwitch, false, "a whole screen offers no magnified view");
        } else {
          assert.ok(m.font >= 12, `a magnified font of ${m.font}`);
          assert.equal(m.label, "Typing: BBS Name");
          assert.ok(m.labelSeen && m.firstColSeen, "the label is not in view");
          assert.equal(m.wholeSwitch, true);
        }
        if (w.options.hasTouch) assert.equal(m.keyRowSeen, true, "the key row is not in view");
        assert.deepEqual(visitor.errors, []);
      } finally {
        await visitor.close();
      }
    });
  });
}

test("zoom of a 1280x800 window: at 200 % and 400 % the text is larger, the typing row in view with its label", async (t) => {
  if (!chromium.browser) return t.skip("chromium is not installed");
  await h.withServer({}, async ({ server }) => {
    const visitor = await h.openVisitor(chromium.browser, server, { viewport: { width: 1280, height: 800 } });
    const { page } = visitor;
    try {
      const at100 = await settled(page);
      print("1280x800 at 100 %", at100);
      // The browser's zoom: the same window in fewer, larger CSS pixels.
      const cdp = await visitor.context.newCDPSession(page);
      let before = at100;
      for (const zoom of [2, 4]) {
        await cdp.send("Emulation.setDeviceMetricsOverride", {
          width: 1280 / zoom, height: 800 / zoom, deviceScaleFactor: zoom, mobile: false,
        });
        const m = await settled(page, (now) => now.dpr === zoom && now.cursorSeen && now.view === "magnified");
        print(`1280x800 at ${zoom * 100} %`, m);
        assert.equal(m.view, "magnified");
        assert.ok(m.devicePx > before.devicePx, `${m.devicePx} device px at ${zoom * 100} %, ${before.devicePx} before`);
        assert.ok(m.cursorSeen, "the cursor's row is not in view");
        assert.ok(m.labelSeen, "the label is not in view");
        assert.ok(m.rowCount >= 3, `${m.rows} rows in view`);
        before = m;
      }
      // Back to 100 %: the whole screen again.
      await cdp.send("Emulation.setDeviceMetricsOverride", { width: 1280, height: 800, deviceScaleFactor: 1, mobile: false });
      const back = await settled(page, (now) => now.dpr === 1 && now.view === "whole" && now.rowCount === 25);
      assert.equal(back.font, at100.font);
      assert.deepEqual(visitor.errors, []);
    } finally {
      await visitor.close();
    }
  });
});

test("\"Whole screen\" on a phone shows all 80 columns, and is remembered", async (t) => {
  if (!chromium.browser) return t.skip("chromium is not installed");
  await h.withServer({}, async ({ server }) => {
    const visitor = await h.openVisitor(chromium.browser, server, touch(390, 844, 3));
    const { page } = visitor;
    try {
      const wholeSwitch = page.getByRole("button", { name: "Whole screen" });
      await wholeSwitch.tap();
      assert.equal(await wholeSwitch.getAttribute("aria-pressed"), "true");
      const whole = await settled(page, (m) => m.view === "whole" && m.colCount === 80);
      print("390x844 touch, Whole screen on", whole);
      assert.equal(whole.rowCount, 25);
      await page.reload();
      await h.firstScreen(page);
      assert.equal((await settled(page, (m) => m.view === "whole")).view, "whole");
      await page.getByRole("button", { name: "Whole screen" }).tap();
      assert.equal((await settled(page, (m) => m.view === "magnified")).view, "magnified");
    } finally {
      await visitor.close();
    }
  });
});

// A stand-in for the visual viewport of a browser that lays a soft keyboard
// over the page (the layout viewport kept): its height is what the test
// sets, and it says when it changes. Headless chromium opens no keyboard.
function fakeVisualViewport() {
  const viewport = new EventTarget();
  let height = null;
  Object.defineProperties(viewport, {
    height: { get: () => (height === null ? window.innerHeight : height) },
    width: { get: () => window.innerWidth },
    scale: { get: () => 1 },
    offsetTop: { get: () => 0 },
    offsetLeft: { get: () => 0 },
  });
  window.setKeyboardHeight = (h) => {
    height = h === null ? null : window.innerHeight - h;
    viewport.dispatchEvent(new Event("resize"));
  };
  Object.defineProperty(window, "visualViewport", { value: viewport, configurable: true });
}

// A soft keyboard that the browser makes room for by shrinking the window,
// or by shrinking the visual viewport over the page.
const keyboards = [
  { name: "a phone held upright", options: touch(390, 844, 3), left: 0.55, by: "window" },
  { name: "a phone on its side", options: touch(844, 390, 3), left: 0.5, by: "window" },
  { name: "a phone held upright (visual viewport)", options: touch(390, 844, 3), left: 0.55, by: "visual viewport" },
];

for (const k of keyboards) {
  test(`a soft keyboard on ${k.name}: the typing row and the key row stay in view, the font never shrinks`, async (t) => {
    if (!chromium.browser) return t.skip("chromium is not installed");
    await h.withServer({}, async ({ server }) => {
      const visitor = await h.openVisitor(chromium.browser, server, k.options);
      const { page } = visitor;
      const { width, height } = k.options.viewport;
      const keyboard = async (open) => {
        if (k.by === "window") await page.setViewportSize({ width, height: open ? Math.round(height * k.left) : height });
        else await page.evaluate((h) => window.setKeyboardHeight(h), open ? Math.round(height * (1 - k.left)) : null);
      };
      try {
        if (k.by !== "window") {
          await page.addInitScript(fakeVisualViewport);
          await page.reload();
          assert.ok(await h.firstScreen(page));
        }
        await page.locator(".xterm-screen").tap();
        await h.answer(page, "The Sample Board");
        const open = await settled(page);
        await keyboard(true);
        const m = await settled(page, (now) => now.keyboard && now.cursorSeen && now.keyRowSeen);
        print(`${k.name} with a keyboard`, m);
        assert.equal(m.keyboard, true);
        assert.equal(m.font, open.font, "the font changed as the keyboard opened");
        assert.ok(m.cursorSeen, "the typing row is not in view");
        assert.equal(m.keyRowSeen, true, "the key row is not in view");
        assert.ok(m.labelSeen, "the label is not in view");
        // Typing on: the view follows the cursor down.
        await h.answer(page, "Twin Oaks");
        await h.answer(page, "OH");
        const on = await settled(page, (now) => now.cursorSeen && now.label === "Typing: Sysop First Name");
        assert.ok(on.cursorSeen && on.keyRowSeen, JSON.stringify(on));
        // Closed again: the view as before.
        await keyboard(false);
        const closed = await settled(page, (now) => !now.keyboard);
        assert.equal(closed.font, open.font);
        assert.deepEqual(visitor.errors, []);
      } finally {
        await visitor.close();
      }
    });
  });
}

test("a whole application typed by touch in the magnified view, the typing row always in view", async (t) => {
  if (!chromium.browser) return t.skip("chromium is not installed");
  await h.withServer({}, async ({ spool, server }) => {
    const visitor = await h.openVisitor(chromium.browser, server, touch(390, 844, 3));
    const { page } = visitor;
    const key = (name) => page.getByRole("button", { name, exact: true }).tap();
    try {
      await page.locator(".xterm-screen").tap();
      const lost = [];
      for (const [i, answer] of h.sampleAnswers.entries()) {
        // The phone's keyboard gives text, not key presses.
        if (answer.length > 0) await page.keyboard.insertText(answer);
        const m = await settled(page, (now) => now.cursorSeen && now.labelSeen);
        if (m.view !== "magnified" || !m.cursorSeen || !m.labelSeen) lost.push({ i, answer, m });
        await key("Enter");
      }
      assert.deepEqual(lost, [], "the typing row left the view");
      assert.ok(await h.waitFor(async () => (await h.sessionState(page)) === "ended", { timeout: 30000 }));
      assert.deepEqual(fs.readFileSync(path.join(spool, "Morris.app")), h.sampleFile());
      assert.deepEqual(visitor.errors, []);
    } finally {
      await visitor.close();
    }
  });
});
