// The form in a real browser: Debian's chromium, driven by playwright-core,
// against fernapp-web on a loopback port. A whole application typed into the
// page shows, after every answer, exactly the screen and cursor that the
// same answers give in a real terminal (tmux); the colours and cursor shapes
// are the terminal's; the file lands in the spool byte for byte and the
// page's download link gives the same bytes.
"use strict";

const { test } = require("node:test");
const fs = require("node:fs");
const path = require("node:path");
const h = require("./harness.cjs");
const { assert } = h;

const chromium = h.useBrowser();

const same = (a, b) => JSON.stringify(a) === JSON.stringify(b);

function difference(page, terminal) {
  const lines = [];
  for (let i = 0; i < 25; i++)
    if (page.rows[i] !== terminal.rows[i])
      lines.push(`row ${i + 1}\n  page:     ${JSON.stringify(page.rows[i])}\n  terminal: ${JSON.stringify(terminal.rows[i])}`);
  lines.push(`cursor page ${page.cursor} terminal ${terminal.cursor}`);
  return lines.join("\n");
}

// Waits until the page and the terminal show the same screen and cursor, and
// still do a moment later, other than `previous` (unless that is null: for a
// key that changes nothing but the cursor's shape); gives that screen.
async function inStep(page, tmux, previous) {
  let seen = null;
  const settled = await h.waitFor(async () => {
    const now = { page: await h.pageScreen(page), terminal: tmux.screen() };
    const agreed = same(now.page, now.terminal) && !same(now.page, previous);
    const stable = agreed && seen && same(seen.page, now.page);
    seen = now;
    return stable ? now.page : null;
  }, { timeout: 30000, interval: 120 });
  assert.ok(settled, "the page and the terminal differ:\n" + difference(seen.page, seen.terminal));
  return settled;
}

// A cell of the page's terminal: its glyph, colours (palette numbers, or
// "default") and blink.
async function cellAt(page, row, col) {
  return page.evaluate(([row, col]) => {
    const buffer = window.fernappTerminal.buffer.active;
    const cell = buffer.getLine(row - 1).getCell(col - 1);
    const colour = (palette, isDefault, value) => (isDefault ? "default" : palette ? value : "rgb");
    return {
      glyph: cell.getChars(),
      fg: colour(cell.isFgPalette(), cell.isFgDefault(), cell.getFgColor()),
      bg: colour(cell.isBgPalette(), cell.isBgDefault(), cell.getBgColor()),
      blink: cell.isBlink() !== 0,
    };
  }, [row, col]);
}

// The ANSI palette numbers the DOS colours come out as.
const light_blue = 12;  // DOS 9
const light_cyan = 14;  // DOS 11
const yellow = 11;      // DOS 14
const black = 0;

async function cursorShape(page) {
  return page.evaluate(() => {
    const cursor = document.querySelector(".xterm-rows .xterm-cursor");
    if (!cursor) return "none";
    for (const shape of ["underline", "block", "bar", "outline"])
      if (cursor.classList.contains("xterm-cursor-" + shape)) return shape;
    return "unknown";
  });
}

test("a whole application in the page: the terminal's screens, colours, cursor, and the file", async (t) => {
  if (!chromium.browser) return t.skip("chromium is not installed");
  const root = h.scratchDir();
  const spool = path.join(root.path, "spool");
  const terminalDir = path.join(root.path, "terminal");
  fs.mkdirSync(spool);
  fs.mkdirSync(terminalDir);
  const server = await h.WebServer.start({ spool });
  const tmux = new h.TmuxRun(terminalDir);
  const visitor = await h.openVisitor(chromium.browser, server);
  const { page } = visitor;
  try {
    await page.bringToFront();
    let shown = await inStep(page, tmux, null);

    // The title and the labels in the terminal's colours, on black.
    assert.deepEqual(await cellAt(page, 1, 15), { glyph: "F", fg: yellow, bg: black, blink: false });
    assert.deepEqual(await cellAt(page, 2, 1), { glyph: "W", fg: light_cyan, bg: black, blink: false });
    assert.deepEqual(await cellAt(page, 5, 1), { glyph: "B", fg: light_blue, bg: black, blink: false });
    // The low cursor while typing over, the tall one in insert mode.
    await h.waitFor(async () => (await cursorShape(page)) === "underline");
    assert.equal(await cursorShape(page), "underline");
    await page.keyboard.press("Insert");
    await h.waitFor(async () => (await cursorShape(page)) === "block");
    assert.equal(await cursorShape(page), "block");
    await page.keyboard.press("Insert");
    await h.waitFor(async () => (await cursorShape(page)) === "underline");
    assert.equal(await cursorShape(page), "underline");

    // The board name typed with the editing keys, key by key in both.
    const editing = [
      ["type", "The Sampel Board"], ["ArrowLeft", "Left"], ["ArrowLeft", "Left"],
      ["ArrowLeft", "Left"], ["ArrowLeft", "Left"], ["ArrowLeft", "Left"], ["ArrowLeft", "Left"],
      ["Backspace", "BSpace"], ["Backspace", "BSpace"], ["Insert", "IC"], ["type", "le"],
      ["Insert", "IC"], ["Home", "Home"],
      ["Delete", "DC"], ["Insert", "IC"], ["type", "T"], ["Insert", "IC"], ["End", "End"],
      ["type", "xy"], ["Backspace", "BSpace"], ["Backspace", "BSpace"],
    ];
    for (const [key, tmuxKey] of editing) {
      if (key === "type") {
        await page.keyboard.type(tmuxKey);
        tmux.type(tmuxKey);
      } else {
        await page.keyboard.press(key);
        tmux.press(tmuxKey);
      }
      shown = await inStep(page, tmux, key === "Insert" ? null : shown);
    }
    assert.equal(shown.rows[4], "BBS Name" + " ".repeat(21) + "The Sample Board");

    for (const [i, text] of h.sampleAnswers.entries()) {
      if (i === 0) {
        await page.keyboard.press("Enter");
        tmux.press("Enter");
      } else {
        await h.answer(page, text);
        tmux.answer(text);
      }
      shown = await inStep(page, tmux, shown);
      if (i === 0) {
        // The answer in light cyan beside its label.
        assert.deepEqual(await cellAt(page, 5, 30), { glyph: "T", fg: light_cyan, bg: black, blink: false });
      }
    }

    // The completion screen, left as the terminal leaves it: the cursor in
    // column 1 of row 22.
    assert.equal(shown.rows[4], " ".repeat(29) + "Morris.app completed!");
    assert.deepEqual(shown.cursor, [0, 21]);
    assert.deepEqual(await cellAt(page, 5, 30), { glyph: "M", fg: light_blue, bg: black, blink: false });
    assert.deepEqual(await cellAt(page, 11, 1), { glyph: "C", fg: yellow, bg: black, blink: false });
    assert.deepEqual(await cellAt(page, 20, 1), { glyph: "W", fg: yellow, bg: black, blink: false });

    // The line that says the session has ended, and the download link.
    await h.waitFor(async () => (await h.sessionState(page)) === "ended");
    assert.match(await page.textContent("#status"), /^The session ended at .+\.$/);
    const link = page.locator("#download-link");
    assert.equal(await link.textContent(), "Download Morris.app");
    const expected = h.sampleFile();
    assert.deepEqual(fs.readFileSync(path.join(spool, "Morris.app")), expected);
    assert.deepEqual(h.filesUnder(spool), ["Morris.app"]);
    assert.deepEqual(fs.readFileSync(path.join(terminalDir, "Morris.app")), expected);
    const [download] = await Promise.all([page.waitForEvent("download"), link.click()]);
    assert.equal(download.suggestedFilename(), "Morris.app");
    assert.deepEqual(fs.readFileSync(await download.path()), expected);
    // The link is made in the page: it names no place on the server.
    assert.match(await link.getAttribute("href"), /^blob:/);

    // A picture of the page for the README (`make screenshots` puts it in docs/screens).
    const screens = process.env.FERNAPP_SCREENSHOT_DIR || path.join(h.buildDir, "screens");
    fs.mkdirSync(screens, { recursive: true });
    await page.screenshot({ path: path.join(screens, "11-web-page.png") });
    assert.deepEqual(visitor.errors, []);
    // Everything the page needed came from the server itself: no CDN.
    const own = new URL(server.url).origin;
    for (const url of visitor.requests)
      assert.ok(url.startsWith("blob:") || new URL(url).origin === own, url);
    assert.ok(visitor.requests.some((u) => u.endsWith("/DejaVuSansMono.ttf")), "the font was not loaded");
  } finally {
    await visitor.close();
    tmux.stop();
    await server.stop();
    root.remove();
  }
});
