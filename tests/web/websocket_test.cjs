// fernapp-web over the WebSocket protocol itself (npm ws): a page of another
// origin is refused, the spool is never served, and input that floods in is
// taken in bounded memory.
"use strict";

const { test } = require("node:test");
const fs = require("node:fs");
const http = require("node:http");
const path = require("node:path");
const h = require("./harness.cjs");
const { assert } = h;


// A GET with the path exactly as given, unnormalised; a redirect (to the
// cleaned path) is followed. The final status.
function rawGet(port, rawPath, hops = 3) {
  return new Promise((resolve, reject) => {
    const request = http.request({ host: "127.0.0.1", port, path: rawPath, method: "GET" }, (response) => {
      response.resume();
      response.on("end", () => {
        const location = response.headers.location;
        if (response.statusCode >= 300 && response.statusCode < 400 && location && hops > 0)
          resolve(rawGet(port, new URL(location, `http://127.0.0.1:${port}`).pathname, hops - 1));
        else resolve(response.statusCode);
      });
    });
    request.on("error", reject);
    request.end();
  });
}

const keys = h.sampleAnswers.map((a) => a + "\r").join("");

test("a page of another origin gets no session", async () => {
  await h.withServer({}, async ({ server }) => {
    await assert.rejects(h.SocketSession.open(server, { origin: "http://evil.example" }), /HTTP 403/);
    assert.deepEqual(server.sessions(), []);
    const own = await h.SocketSession.open(server);
    assert.ok(await h.waitFor(() => server.sessions().length === 1));
    await own.close();
  });
});

test("the spool is never served, whatever the path", async () => {
  await h.withServer({}, async ({ spool, server }) => {
    const session = await h.SocketSession.open(server);
    session.send(keys);
    await session.closed;
    const offered = session.offeredFile();
    assert.deepEqual(offered, { name: "Morris.app", bytes: h.sampleFile() });
    assert.deepEqual(fs.readFileSync(path.join(spool, "Morris.app")), h.sampleFile());
    assert.equal(await rawGet(server.port, "/"), 200);
    for (const p of ["/Morris.app", "/spool/Morris.app", "/../spool/Morris.app", "/%2e%2e/spool/Morris.app",
                     "/..%2fspool%2fMorris.app", "//Morris.app", spool + "/Morris.app"])
      assert.equal(await rawGet(server.port, p), 404, p);
  });
});

test("input that floods in is taken in bounded memory, and the form goes on", async () => {
  // The program's own bound, not the server's input rate: that is lifted here.
  await h.withServer({ args: ["--input-rate", "999999999", "--input-burst", "999999999"] }, async ({ spool, server }) => {
    const session = await h.SocketSession.open(server);
    assert.ok(await h.waitFor(() => server.sessions().length === 1));
    const [pid] = server.sessions();
    assert.ok(await h.waitFor(() => session.output().includes("Maximum BPS Rate")));
    const before = h.privateKiB(pid);
    // 16 MB of one letter for the board name, in 64 KB frames: the line
    // takes 255 and rings the bell for the rest.
    const frame = Buffer.alloc(64 * 1024, "a");
    let most = before;
    for (let i = 0; i < 256; i++) {
      session.socket.send(frame);
      if (i % 16 === 0) most = Math.max(most, h.privateKiB(pid) || 0);
    }
    session.send("\r" + keys.slice(keys.indexOf("\r") + 1));
    while (session.socket.readyState === 1) {
      most = Math.max(most, h.privateKiB(pid) || 0);
      await h.sleep(20);
    }
    await session.closed;
    // Unbounded, the 16 MB would stay; the allocator's own slack under a
    // loaded machine has been seen at over half a megabyte, so the bound is
    // 2 MB. (The sanitizers hold freed memory back on purpose: no bound to
    // check there.)
    if (process.env.FERNAPP_SANITIZED !== "1")
      assert.ok(most - before < 2048, `private memory grew from ${before} to ${most} KiB`);
    const bytes = fs.readFileSync(path.join(spool, "Morris.app"));
    assert.ok(bytes.toString("latin1").startsWith(`,999,${"a".repeat(255)},Twin_Oaks_OH,`));
  });
});

test("the FERNAPP_* settings reach every session", async () => {
  await h.withServer({ env: { FERNAPP_TEMP_NODE: "9:99/999", FERNAPP_COORDINATOR_EMAIL: "rc@example.net" } },
    async ({ server }) => {
      const session = await h.SocketSession.open(server);
      session.send(keys);
      await session.closed;
      const text = session.output().toString("utf8");
      assert.ok(text.includes("temporarily to node 9:99/999."), text);
      assert.ok(text.includes("rc@example.net"), text);
    });
});

test("fernapp-web refuses what it cannot serve, before it listens", async () => {
  const root = h.scratchDir();
  const spool = path.join(root.path, "spool");
  fs.mkdirSync(spool);
  fs.writeFileSync(path.join(root.path, "a-file"), "x");
  const script = path.join(h.buildDir, "fernapp-web");
  const cases = [
    { args: [], message: /usage: fernapp-web --spool DIR/ },
    { args: ["--spool", path.join(root.path, "none")], message: /not a directory/ },
    { args: ["--spool", path.join(root.path, "a-file")], message: /not a directory/ },
    { args: ["--spool", spool, "--port", "0"], message: /--port must be a number from 1 to 65535/ },
    { args: ["--spool", spool, "--port", "80a"], message: /--port/ },
    { args: ["--spool", spool, "--maxforks", "0"], message: /--maxforks/ },
    { args: ["--spool", spool, "--maxforks", "-3"], message: /--maxforks/ },
    { args: ["--spool", spool, "--bogus"], message: /usage/ },
    { args: ["--spool", path.join(h.buildDir, "web-page")], message: /must not lie in the page's directory/ },
    { args: ["--spool", spool], env: { FERNAPP_IDLE_MINUTES: "later" }, message: /FERNAPP_IDLE_MINUTES/ },
  ];
  try {
    for (const c of cases) {
      const run = require("node:child_process").spawnSync(script, c.args, {
        env: { ...process.env, ...(c.env || {}) },
        encoding: "utf8",
        timeout: 60000,
      });
      assert.equal(run.status, 2, `${c.args.join(" ")}: ${run.stderr}`);
      assert.match(run.stderr, c.message, c.args.join(" "));
    }
    assert.deepEqual(fs.readdirSync(spool), []);
  } finally {
    root.remove();
  }
});
