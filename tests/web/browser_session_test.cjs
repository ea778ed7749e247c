// How a session ends, as the page tells it, in a real browser (Debian's
// chromium through playwright-core): a server that stops mid-form is a lost
// connection, with Start again for when it is back; the idle limit is warned
// of a minute ahead (here: half the limit) and then says the answers were
// discarded; a visitor the server turns away is told why from the status the
// socket closed with.
"use strict";

const { test } = require("node:test");
const fs = require("node:fs");
const http = require("node:http");
const path = require("node:path");
const h = require("./harness.cjs");
const { assert } = h;

const chromium = h.useBrowser();

const activeId = (page) =>
  page.evaluate(() =>
    document.activeElement === window.fernappTerminal.textarea ? "terminal" : document.activeElement.id,
  );

test("a server that stops mid-form: the connection was lost, keys stop, Start again once it is back", async (t) => {
  if (!chromium.browser) return t.skip("chromium is not installed");
  const root = h.scratchDir();
  const spool = path.join(root.path, "spool");
  fs.mkdirSync(spool);
  let server = await h.WebServer.start({ spool });
  const visitor = await h.openVisitor(chromium.browser, server);
  const { page } = visitor;
  try {
    await h.answer(page, "The Sample Board");
    await server.stop();
    assert.ok(await h.waitFor(async () => (await h.sessionState(page)) === "lost"));
    assert.equal(await page.textContent("#status"), "The connection was lost; your answers were not saved.");
    assert.equal(await page.title(), "Connection lost - Fernwire application");
    const again = page.getByRole("button", { name: "Start again" });
    assert.ok(await again.isVisible());
    assert.equal(await activeId(page), "start-again");
    // Keys typed into the terminal now go nowhere.
    const before = await h.pageScreen(page);
    await page.locator(".xterm-screen").click();
    await page.keyboard.type("Twin Oaks");
    await h.sleep(300);
    assert.deepEqual(await h.pageScreen(page), before);
    assert.equal(await page.locator(".xterm-rows .xterm-cursor").count(), 0);

    server = await h.WebServer.start({ spool, port: server.port });
    await again.click();
    assert.ok(await h.firstScreen(page), "no new session: " + (await h.sessionState(page)) + (await page.textContent("#status")) + (await h.pageScreen(page)).rows.join("\n"));
    assert.equal(await h.sessionState(page), "open");
    assert.ok(!(await again.isVisible()));
    assert.equal(await activeId(page), "terminal");
    await h.answer(page, "Again");
    assert.ok(await h.waitFor(async () => (await h.pageScreen(page)).rows[4].endsWith("Again")));
    assert.deepEqual(visitor.errors, []);
  } finally {
    await visitor.close();
    await server.stop();
    root.remove();
  }
});

test("the idle limit: a warning first, gone at a key; then the end, which says the answers were discarded", async (t) => {
  if (!chromium.browser) return t.skip("chromium is not installed");
  await h.withServer({ env: { FERNAPP_IDLE_MINUTES: "0.1" } }, async ({ spool, server }) => {
    const visitor = await h.openVisitor(chromium.browser, server);
    const { page } = visitor;
    const warning = page.locator("#idle-warning");
    try {
      assert.ok(await h.waitFor(() => warning.isVisible(), { timeout: 10000 }), "no warning");
      assert.equal(
        await warning.textContent(),
        "No key has come for a while: the session ends in 3 seconds unless you type, and your answers would be discarded.",
      );
      assert.equal(await warning.getAttribute("role"), "alert");
      await page.keyboard.type("B");
      assert.ok(await h.waitFor(async () => !(await warning.isVisible())));
      // Silent again: warned again, then the end.
      assert.ok(await h.waitFor(() => warning.isVisible(), { timeout: 10000 }), "no second warning");
      assert.ok(await h.waitFor(async () => (await h.sessionState(page)) === "ended", { timeout: 10000 }));
      assert.match(await page.textContent("#status"), /^The session ended at .+\. No key was typed for 0\.1 minutes\.$/);
      assert.equal(await page.textContent("#outcome"), "Your answers were discarded.");
      assert.ok(!(await warning.isVisible()));
      assert.equal(await activeId(page), "start-again");
      assert.deepEqual(h.filesUnder(spool), []);
    } finally {
      await visitor.close();
    }
  });
});

// The statuses a server closes an opened socket with when it turns a visitor
// away, and what the page says for each.
const refusals = [
  { name: "every place taken", code: 4503, says: "All places are taken just now: please try again in a few minutes." },
  { name: "too many from one address", code: 4429, says: "Too many sessions from your address just now: please finish or close one first." },
  { name: "no more applications today", code: 4507, says: "No more applications can be taken just now: please try again tomorrow." },
];

// A stand-in for a server with limits: the page's own files, and every
// socket closed at once with `code`.
async function refusingServer(code) {
  const WebSocket = h.webRequire("ws");
  const pageDir = path.join(h.buildDir, "web-page");
  const types = { ".html": "text/html", ".js": "text/javascript", ".css": "text/css", ".ttf": "font/ttf", ".svg": "image/svg+xml" };
  const server = http.createServer((request, response) => {
    const name = new URL(request.url, "http://x").pathname.slice(1) || "index.html";
    const file = path.join(pageDir, path.basename(name));
    if (!fs.existsSync(file)) {
      response.writeHead(404).end();
      return;
    }
    response.writeHead(200, { "Content-Type": types[path.extname(file)] || "application/octet-stream" });
    response.end(fs.readFileSync(file));
  });
  const sockets = new WebSocket.WebSocketServer({ server });
  sockets.on("connection", (socket) => socket.close(code, "refused"));
  await new Promise((resolve) => server.listen(0, "127.0.0.1", resolve));
  return {
    url: `http://127.0.0.1:${server.address().port}/`,
    close: () => {
      sockets.close();
      return new Promise((resolve) => server.close(resolve));
    },
  };
}

for (const r of refusals) {
  test(`a visitor turned away for ${r.name} (status ${r.code}) is told so`, async (t) => {
    if (!chromium.browser) return t.skip("chromium is not installed");
    const server = await refusingServer(r.code);
    const context = await chromium.browser.newContext();
    try {
      const page = await context.newPage();
      await page.goto(server.url);
      assert.ok(await h.waitFor(async () => (await h.sessionState(page)) === "refused"));
      assert.equal(await page.textContent("#status"), r.says);
      assert.ok(await page.getByRole("button", { name: "Start again" }).isVisible());
    } finally {
      await context.close();
      await server.close();
    }
  });
}
