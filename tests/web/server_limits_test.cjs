// fernapp-web's limits, tried as an attacker would over loopback: a message
// too large, headers sent half and never finished, one address taking every
// place, keys the form ignores sent to hold a session, a Host of another
// name, visitors leaving mid-form, and the server stopped with sessions open.
"use strict";

const { test } = require("node:test");
const fs = require("node:fs");
const http = require("node:http");
const net = require("node:net");
const path = require("node:path");
const h = require("./harness.cjs");
const { assert } = h;

const keys = h.sampleAnswers.map((a) => a + "\r").join("");

function rssKiB(pid) {
  const status = fs.readFileSync(`/proc/${pid}/status`, "utf8");
  return Number(/^VmRSS:\s+(\d+) kB/m.exec(status)[1]);
}

// The processes beneath `pid`, its children's children included.
function descendantsOf(pid) {
  const out = [];
  for (const child of h.childrenOf(pid)) out.push(child, ...descendantsOf(child));
  return out;
}

// An upgrade request with the headers given; the HTTP status it got.
function upgradeStatus(port, headers) {
  return new Promise((resolve, reject) => {
    const request = http.request({
      host: "127.0.0.1",
      port,
      path: "/",
      headers: {
        Connection: "Upgrade",
        Upgrade: "websocket",
        "Sec-WebSocket-Version": "13",
        "Sec-WebSocket-Key": "dGhlIHNhbXBsZSBub25jZQ==",
        ...headers,
      },
    });
    request.on("upgrade", (response, socket) => {
      socket.destroy();
      resolve(response.statusCode);
    });
    request.on("response", (response) => {
      response.resume();
      resolve(response.statusCode);
    });
    request.on("error", reject);
    request.end();
  });
}

// Opens a session and waits for the first screen.
async function openAtFirstScreen(server) {
  const session = await h.SocketSession.open(server);
  assert.ok(await h.waitFor(() => session.output().includes("Maximum BPS Rate")), "no first screen");
  return session;
}

test("a message over 64 KiB closes the connection with 1009, and the server's memory stays put", async () => {
  await h.withServer({}, async ({ spool, server }) => {
    const session = await openAtFirstScreen(server);
    const before = rssKiB(server.pid);
    session.socket.send(Buffer.alloc(200 * 1024 * 1024, "a"));
    await Promise.race([session.closed, h.sleep(20000)]);
    assert.equal(session.closeCode, 1009);
    const after = rssKiB(server.pid);
    assert.ok(after - before < 20 * 1024, `the server's RSS grew from ${before} to ${after} KiB`);
    assert.ok(await h.waitFor(() => server.sessions().length === 0), "the session's program was left");
    assert.deepEqual(h.filesUnder(spool), []);
  });
});

test("300 half-sent request headers: the page still answers at once, and they are closed after 10 s", async () => {
  await h.withServer({}, async ({ server }) => {
    const sockets = [];
    let closed = 0;
    for (let i = 0; i < 300; i++) {
      const socket = net.connect(server.port, "127.0.0.1");
      socket.on("error", () => {});
      socket.on("close", () => closed++);
      socket.write("GET / HTTP/1.1\r\nHost: 127.0.0.1\r\nX-Slow: ");
      sockets.push(socket);
    }
    await h.sleep(500);
    const started = Date.now();
    const answer = await fetch(server.url, { signal: AbortSignal.timeout(2000) });
    assert.equal(answer.status, 200);
    assert.ok(Date.now() - started < 2000);
    assert.ok(await h.waitFor(() => closed === 300, { timeout: 15000 }), `${closed} of 300 were closed`);
  });
});

test("a fifth session from one address is refused with 4429 while the first four go on", async () => {
  await h.withServer({ args: ["--per-client", "4"] }, async ({ server }) => {
    const four = [];
    for (let i = 0; i < 4; i++) four.push(await openAtFirstScreen(server));
    const fifth = await h.SocketSession.open(server);
    await fifth.closed;
    assert.equal(fifth.closeCode, 4429);
    assert.equal(fifth.output().length, 0);
    assert.equal(server.sessions().length, 4);
    for (const session of four) {
      const echo = session.nextMessage();
      session.send("x");
      assert.ok(await echo, "a session of the four stopped answering");
    }
    assert.match(server.log, /refused: client 127\.0\.0\.1, too many sessions from this address \(--per-client\)/);
    for (const session of four) await session.close();
  });
});

test("the refusals the page tells apart, each with its close code and no program started", async (t) => {
  const cases = [
    { name: "every place taken (--maxforks 1)", args: ["--maxforks", "1"], first: true, code: 4503 },
    { name: "the spool full (--spool-max 1)", args: ["--spool-max", "1"], file: true, code: 4507 },
    { name: "the address's files for the day (--per-client-files 1)", args: ["--per-client-files", "1"], land: true,
      code: 4507 },
  ];
  for (const c of cases) {
    await t.test(c.name, async () => {
      await h.withServer({ args: c.args }, async ({ spool, server }) => {
        let first = null;
        if (c.first) first = await openAtFirstScreen(server);
        if (c.file) fs.writeFileSync(path.join(spool, "Other.app"), "x");
        if (c.land) {
          const lander = await h.SocketSession.open(server);
          lander.send(keys);
          await lander.closed;
          assert.ok(await h.waitFor(() => server.sessions().length === 0));
        }
        const held = server.sessions().length;
        const refused = await h.SocketSession.open(server);
        await refused.closed;
        assert.equal(refused.closeCode, c.code);
        assert.equal(server.sessions().length, held);
        if (first) await first.close();
      });
    });
  }
});

test("F1 every 2 s does not keep a session past FERNAPP_IDLE_MINUTES: it ends as idle", async () => {
  await h.withServer({ env: { FERNAPP_IDLE_MINUTES: "0.1" } }, async ({ spool, server }) => {
    const session = await openAtFirstScreen(server);
    const started = Date.now();
    const sender = setInterval(() => session.send("\x1bOP"), 2000);
    try {
      await Promise.race([session.closed, h.sleep(20000)]);
    } finally {
      clearInterval(sender);
    }
    const seconds = (Date.now() - started) / 1000;
    assert.ok(session.socket.readyState === 3, "the session was kept by F1");
    assert.ok(seconds < 12, `it ended after ${seconds} s`);
    assert.ok(session.output().toString("latin1").includes("\x1b]7707;end;idle;6000\x1b\\"));
    assert.ok(await h.waitFor(() => /session \d+ end: idle/.test(server.log)), server.log);
    assert.deepEqual(h.filesUnder(spool), []);
  });
});

test("keys the form takes keep a session past FERNAPP_IDLE_MINUTES", async () => {
  await h.withServer({ env: { FERNAPP_IDLE_MINUTES: "0.1" } }, async ({ server }) => {
    const session = await openAtFirstScreen(server);
    // A letter and its Backspace each change the screen: taken keys.
    for (let i = 0; i < 5; i++) {
      session.send(i % 2 ? "\x7f" : "a");
      await h.sleep(2000);
    }
    assert.equal(session.socket.readyState, 1, "a session of taken keys ended");
    await session.close();
  });
});

test("a Host not allowed gets 421 and a foreign Origin 403, before any session", async (t) => {
  await h.withServer({}, async ({ server }) => {
    const cases = [
      { name: "another name with a matching Origin", headers: { Host: "evil.example", Origin: "http://evil.example" },
        status: 421 },
      { name: "another name, no Origin", headers: { Host: "evil.example" }, status: 421 },
      { name: "the server's own Host, a foreign Origin", headers: { Host: `127.0.0.1:${server.port}`,
        Origin: "http://evil.example" }, status: 403 },
      { name: "the server's name on another port", headers: { Host: `127.0.0.1:${server.port + 1}` }, status: 421 },
      { name: "the server's name without a port (80 is not its port)", headers: { Host: "127.0.0.1" }, status: 421 },
      { name: "the server's own Host, its Origin over https (no proxy trusted)",
        headers: { Host: `127.0.0.1:${server.port}`, Origin: `https://127.0.0.1:${server.port}`,
                   "X-Forwarded-Proto": "https" }, status: 403 },
    ];
    for (const c of cases) {
      await t.test(c.name, async () => {
        assert.equal(await upgradeStatus(server.port, c.headers), c.status);
        assert.deepEqual(server.sessions(), []);
      });
    }
    const page = await new Promise((resolve) =>
      http.get({ host: "127.0.0.1", port: server.port, path: "/", headers: { Host: "evil.example" } }, (r) => {
        r.resume();
        resolve(r.statusCode);
      }),
    );
    assert.equal(page, 421);
  });
});

test("--allow-host names the hosts served, in place of the defaults", async () => {
  await h.withServer({ args: ["--allow-host", "apply.example", "--allow-host", "other.example"] }, async ({ server }) => {
    const named = `apply.example:${server.port}`;
    assert.equal(await upgradeStatus(server.port, { Host: named, Origin: `http://${named}` }), 101);
    assert.equal(await upgradeStatus(server.port, { Host: `127.0.0.1:${server.port}` }), 421);
    assert.ok(await h.waitFor(() => server.sessions().length === 0));
  });
});

test("a visitor leaving mid-form, 100 times in a row: no process left, no file, no crash", async () => {
  await h.withServer({ args: ["--per-client", "100"] }, async ({ spool, server }) => {
    for (let i = 0; i < 100; i++) {
      const session = await h.SocketSession.open(server);
      if (i % 2) await h.waitFor(() => session.output().includes("Maximum BPS Rate"));
      session.send(keys.slice(0, 40 + (i % 30)));
      if (i % 3) session.socket.terminate();
      else await session.close();
    }
    assert.ok(await h.waitFor(() => server.sessions().length === 0, { timeout: 30000 }),
              `${server.sessions().length} left`);
    assert.deepEqual(h.filesUnder(spool), []);
    const ends = () => (server.log.match(/session \d+ end: left/g) || []).length;
    assert.ok(await h.waitFor(() => ends() === 100), server.log);
    assert.doesNotMatch(server.log, /signal 11|signal 6|terminate called|panic|Segmentation/);
    assert.equal(server.exited, false);
  });
});

test("SIGTERM with 20 sessions open: exit 0 within 10 s, no process left", async () => {
  const root = h.scratchDir();
  const spool = path.join(root.path, "spool");
  fs.mkdirSync(spool);
  try {
    const server = await h.WebServer.start({ spool, args: ["--per-client", "20"] });
    const sessions = [];
    for (let i = 0; i < 20; i++) sessions.push(await openAtFirstScreen(server));
    const children = descendantsOf(server.pid);
    assert.equal(children.length, 20);
    const started = Date.now();
    server.process.kill("SIGTERM");
    const code = await Promise.race([server.exit, h.sleep(10000).then(() => "still running")]);
    assert.equal(code, 0, server.log);
    assert.ok(Date.now() - started < 10000);
    for (const pid of children) assert.equal(fs.existsSync(`/proc/${pid}`), false, `session ${pid} was left`);
    await server.stop();
  } finally {
    root.remove();
  }
});

test("GET /healthz gives the open and the free places: 200 while one is free, 503 with none", async () => {
  await h.withServer({ maxforks: 2 }, async ({ server }) => {
    const health = async () => {
      const answer = await fetch(new URL("/healthz", server.url));
      return { status: answer.status, ...(await answer.json()) };
    };
    assert.deepEqual(await health(), { status: 200, open: 0, free: 2, ok: true });
    const first = await openAtFirstScreen(server);
    assert.deepEqual(await health(), { status: 200, open: 1, free: 1, ok: true });
    const second = await openAtFirstScreen(server);
    assert.deepEqual(await health(), {
      status: 503, open: 2, free: 0, ok: false, reason: "every place is taken (--maxforks)",
    });
    await first.close();
    await second.close();
    assert.ok(await h.waitFor(async () => (await health()).open === 0));
    assert.equal((await health()).status, 200);
  });
  // A spool that holds --spool-max files takes no visitor either.
  await h.withServer({ args: ["--spool-max", "1"] }, async ({ spool, server }) => {
    fs.writeFileSync(path.join(spool, "Other.app"), "x");
    let answer;
    assert.ok(await h.waitFor(async () => (answer = await fetch(new URL("/healthz", server.url))).status === 503));
    assert.equal((await answer.json()).reason, "the spool holds --spool-max files");
  });
});

test("FERNAPP_SESSION_MINUTES ends a session whatever it does", async () => {
  await h.withServer({ env: { FERNAPP_SESSION_MINUTES: "0.05" } }, async ({ spool, server }) => {
    const session = await openAtFirstScreen(server);
    const typing = setInterval(() => session.send("a"), 200);
    try {
      await Promise.race([session.closed, h.sleep(15000)]);
    } finally {
      clearInterval(typing);
    }
    assert.equal(session.socket.readyState, 3, "the session went on past its limit");
    assert.ok(await h.waitFor(() => /session 1 end: limit/.test(server.log)), server.log);
    assert.ok(await h.waitFor(() => server.sessions().length === 0));
    assert.deepEqual(h.filesUnder(spool), []);
  });
});

test("the visitor's address: X-Forwarded-For only from the proxies named, the nearest one's entry", async (t) => {
  const WebSocket = h.webRequire("ws");
  // The visitor's own line first, then the line the proxy appended to.
  const twoLines = ["198.51.100.66", "203.0.113.9, 192.0.2.7"];
  const cases = [
    { name: "no proxy trusted: the peer's own", args: [], forwarded: twoLines, client: "127.0.0.1" },
    { name: "the peer trusted: the last line's last entry", args: ["--trust-proxy", "127.0.0.1"],
      forwarded: twoLines, client: "192.0.2.7" },
    { name: "one line, the peer among those trusted", args: ["--trust-proxy", "192.0.2.1,127.0.0.1"],
      forwarded: "203.0.113.9, 192.0.2.7", client: "192.0.2.7" },
    { name: "another proxy trusted, not the peer: the peer's own", args: ["--trust-proxy", "192.0.2.1"],
      forwarded: twoLines, client: "127.0.0.1" },
    { name: "the proxy's entry no address: the peer's own", args: ["--trust-proxy", "127.0.0.1"],
      forwarded: "192.0.2.7, unknown", client: "127.0.0.1" },
  ];
  for (const c of cases) {
    await t.test(c.name, async () => {
      await h.withServer({ args: c.args }, async ({ server }) => {
        const socket = new WebSocket(`ws://127.0.0.1:${server.port}/`, {
          headers: { "X-Forwarded-For": c.forwarded },
        });
        await new Promise((resolve, reject) => {
          socket.on("open", resolve);
          socket.on("error", reject);
        });
        assert.ok(await h.waitFor(() => / start: client /.test(server.log)), server.log);
        assert.match(server.log, new RegExp(`session 1 start: client ${c.client.replace(/\./g, "\\.")},`));
        socket.close();
      });
    });
  }
});

test("--trust-proxy takes addresses only", () => {
  for (const bad of ["", "proxy.example", "127.0.0.1,", "--allow-host"]) {
    const run = require("node:child_process").spawnSync(path.join(h.buildDir, "fernapp-web"),
      ["--spool", "/", "--trust-proxy", bad], { encoding: "utf8" });
    assert.equal(run.status, 2, bad);
    assert.match(run.stderr, /--trust-proxy must name the proxies' addresses/, bad);
  }
});

// A session through the trusted proxy on loopback, as from `client`; the
// close code it ends with (0 while it is open after its first screen).
async function sessionFrom(server, client) {
  const WebSocket = h.webRequire("ws");
  const session = new h.SocketSession(new WebSocket(`ws://127.0.0.1:${server.port}/`, {
    origin: `http://127.0.0.1:${server.port}`, headers: { "X-Forwarded-For": client } }));
  await session.opened;
  await h.waitFor(() => session.closeCode !== null || session.output().includes("Maximum BPS Rate"));
  return session;
}

test("the limits per client count an IPv4 address by itself and an IPv6 visitor by its /64", async () => {
  await h.withServer({ args: ["--trust-proxy", "127.0.0.1", "--per-client", "2"] }, async ({ server }) => {
    const open = [];
    for (const client of ["2001:db8:1:2::a", "2001:db8:1:2:ffff::b"]) open.push(await sessionFrom(server, client));
    const third = await sessionFrom(server, "2001:db8:1:2::c");
    await third.closed;
    assert.equal(third.closeCode, 4429, "a third address of the same /64 was let in");
    for (const client of ["2001:db8:1:3::a", "192.0.2.1", "192.0.2.2", "192.0.2.1"]) {
      const session = await sessionFrom(server, client);
      assert.equal(session.closeCode, null, `${client} was refused`);
      open.push(session);
    }
    const fourth = await sessionFrom(server, "192.0.2.1");
    await fourth.closed;
    assert.equal(fourth.closeCode, 4429);
    assert.match(server.log, /refused: client 2001:db8:1:2::c, too many sessions from this address/);
    for (const session of open) await session.close();
  });
});

test("--per-client-rate: sessions begun a minute from one client, others unhindered", async () => {
  await h.withServer({ args: ["--trust-proxy", "127.0.0.1", "--per-client-rate", "3"] }, async ({ server }) => {
    for (let i = 0; i < 3; i++) {
      const session = await sessionFrom(server, "192.0.2.9");
      assert.equal(session.closeCode, null, `session ${i + 1} was refused`);
      await session.close();
    }
    const fourth = await sessionFrom(server, "192.0.2.9");
    await fourth.closed;
    assert.equal(fourth.closeCode, 4429);
    assert.equal(fourth.output().length, 0);
    assert.match(server.log, /refused: client 192\.0\.2\.9, too many sessions begun from this address \(--per-client-rate\)/);
    const other = await sessionFrom(server, "192.0.2.10");
    assert.equal(other.closeCode, null);
    await other.close();
  });
});

test("--per-client-requests: one address's unfinished requests past the count are closed, others served", async () => {
  await h.withServer({ args: ["--per-client-requests", "5"] }, async ({ server }) => {
    // From an address of its own on loopback.
    const held = [];
    const closedAt = [];
    const connect = (i) => {
      const socket = net.connect({ port: server.port, host: "127.0.0.1", localAddress: "127.0.0.3" });
      socket.on("error", () => {});
      socket.on("close", () => closedAt.push(i));
      socket.write("GET / HTTP/1.1\r\nHost: 127.0.0.1\r\nX-Slow: ");
      held.push(socket);
    };
    for (let i = 0; i < 5; i++) connect(i);
    await h.sleep(300);
    connect(5);
    assert.ok(await h.waitFor(() => closedAt.includes(5)), "the sixth was kept");
    assert.deepEqual(closedAt, [5]);
    const answer = await fetch(server.url);
    assert.equal(answer.status, 200);
    assert.match(server.log, /refused: client 127\.0\.0\.3, too many unfinished requests \(--per-client-requests\)/);
    for (const socket of held) socket.destroy();
  });
});

test("pings count against the input rate: a flood of them closes the session with 1008", async () => {
  await h.withServer({}, async ({ server }) => {
    const session = await openAtFirstScreen(server);
    for (let i = 0; i < 3000; i++) session.socket.ping();
    await Promise.race([session.closed, h.sleep(20000)]);
    assert.equal(session.closeCode, 1008);
    assert.match(server.log, /control frames beyond the input rate, closed \(1008\)/);
    assert.ok(await h.waitFor(() => server.sessions().length === 0), "the session's program was left");
  });
});

test("the page's files: each with its type and the page's security headers, and nothing else", async (t) => {
  await h.withServer({}, async ({ server }) => {
    const cases = [
      { name: "the page", path: "/", status: 200, type: "text/html; charset=utf-8" },
      { name: "its script", path: "/fernapp-page.js", status: 200, type: "text/javascript; charset=utf-8" },
      { name: "its style", path: "/fernapp-page.css", status: 200, type: "text/css; charset=utf-8" },
      { name: "the font", path: "/DejaVuSansMono.ttf", status: 200, type: "font/ttf" },
      { name: "the icon", path: "/favicon.svg", status: 200, type: "image/svg+xml" },
      { name: "a file that is not the page's", path: "/etc/passwd", status: 404 },
      { name: "a POST", path: "/", method: "POST", status: 405 },
    ];
    for (const c of cases) {
      await t.test(c.name, async () => {
        const answer = await fetch(new URL(c.path, server.url), { method: c.method || "GET" });
        await answer.arrayBuffer();
        assert.equal(answer.status, c.status);
        if (c.type) assert.equal(answer.headers.get("content-type"), c.type);
        assert.match(answer.headers.get("content-security-policy") || "", /default-src 'self'/);
        assert.equal(answer.headers.get("x-content-type-options"), "nosniff");
      });
    }
  });
});

test("every HTTP error Beast reports is logged: a request that is no HTTP, a header too long", async (t) => {
  await h.withServer({}, async ({ server }) => {
    const cases = [
      { name: "no HTTP", bytes: "\x16\x03\x01 not a request\r\n\r\n", logged: /client 127\.0\.0\.1: request not read: bad method/ },
      { name: "a header over 8 KiB", bytes: `GET / HTTP/1.1\r\nHost: 127.0.0.1\r\nX-Long: ${"a".repeat(9000)}\r\n\r\n`,
        logged: /client 127\.0\.0\.1: request not read: header limit exceeded/ },
    ];
    for (const c of cases) {
      await t.test(c.name, async () => {
        const socket = net.connect(server.port, "127.0.0.1");
        socket.on("error", () => {});
        const closed = new Promise((resolve) => socket.on("close", resolve));
        socket.write(c.bytes);
        await closed;
        assert.ok(await h.waitFor(() => c.logged.test(server.log)), server.log);
      });
    }
  });
});
