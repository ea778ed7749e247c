// fernapp-web behind nginx with TLS, as the README's example sets it up (its
// nginx block and its command line, with a self-signed certificate and
// loopback ports put in): a whole application through https:// in the
// browser, and a page of another origin refused through the proxy.
"use strict";

const { test } = require("node:test");
const childProcess = require("node:child_process");
const fs = require("node:fs");
const path = require("node:path");
const h = require("./harness.cjs");
const { assert } = h;

const chromium = h.useBrowser();
const readme = fs.readFileSync(path.join(h.sourceDir, "README.md"), "utf8");
const section = readme.slice(readme.indexOf("### Behind a reverse proxy with TLS"));
const nginxExample = /```nginx\n([\s\S]*?)```/.exec(section)[1];
const commandExample = /^fernapp-web --spool \S+ (.*)$/m.exec(section)[1].trim().split(/\s+/);
const publicName = /server_name (\S+);/.exec(nginxExample)[1];
// The Unix socket between them, as the example names it.
const socketExample = /proxy_pass http:\/\/unix:([^:]+):/.exec(nginxExample)[1];

// nginx on a free loopback port, in front of `server`, with the README's
// block as `edit` leaves it; `stop` ends it by its pid.
async function startNginx(dir, server, edit = (site) => site) {
  const certificate = path.join(dir, "cert.pem");
  const key = path.join(dir, "key.pem");
  childProcess.execFileSync("openssl", ["req", "-x509", "-newkey", "rsa:2048", "-nodes", "-days", "1",
    "-subj", "/CN=127.0.0.1", "-keyout", key, "-out", certificate], { stdio: "ignore" });
  for (let attempt = 0; attempt < 5; attempt++) {
    const port = await h.freePort();
    const site = edit(nginxExample)
      .replace(/listen 443 ssl;/, `listen 127.0.0.1:${port} ssl;`)
      .split(publicName).join("127.0.0.1")
      .replace(/ssl_certificate\s+\S+;/, `ssl_certificate ${certificate};`)
      .replace(/ssl_certificate_key\s+\S+;/, `ssl_certificate_key ${key};`)
      .split(socketExample).join(server.socketPath);
    const temp = (name) => `${name}_temp_path ${path.join(dir, name)};`;
    const config = path.join(dir, "nginx.conf");
    fs.writeFileSync(config, [
      "daemon off;", "master_process off;", "worker_processes 1;",
      `pid ${path.join(dir, "nginx.pid")};`, `error_log ${path.join(dir, "error.log")} warn;`,
      "events { worker_connections 256; }",
      "http {", "access_log off;", temp("client_body"), temp("proxy"), temp("fastcgi"), temp("uwsgi"), temp("scgi"),
      site, "}", ""].join("\n"));
    const nginx = childProcess.spawn("nginx", ["-p", dir, "-c", config], { stdio: ["ignore", "ignore", "pipe"] });
    let log = "";
    nginx.stderr.on("data", (c) => (log += c));
    const exit = new Promise((resolve) => nginx.on("exit", resolve));
    let exited = false;
    exit.then(() => (exited = true));
    const url = `https://127.0.0.1:${port}/`;
    const up = await h.waitFor(async () => {
      if (exited) return "gone";
      try {
        const { execFileSync } = childProcess;
        execFileSync("openssl", ["s_client", "-connect", `127.0.0.1:${port}`], { input: "", stdio: ["pipe", "ignore", "ignore"] });
        return true;
      } catch (e) {
        return false;
      }
    }, { timeout: 10000, interval: 100 });
    const stop = async () => {
      if (!exited) {
        nginx.kill("SIGTERM");
        await exit;
      }
    };
    if (up === true) return { url, port, stop, log: () => log };
    await stop();
  }
  throw new Error("nginx did not start");
}

// fernapp-web with the README's options and nginx before it, for `body`.
async function withProxy(body, edit) {
  const root = h.scratchDir("fernapp-proxy-");
  const spool = path.join(root.path, "spool");
  fs.mkdirSync(spool);
  const socket = path.join(root.path, "socket");
  const args = commandExample.map((a) => (a === publicName ? "127.0.0.1" : a.split(socketExample).join(socket)));
  assert.ok(args.includes(`unix:${socket}`), "the example listens on no Unix socket");
  const server = await h.WebServer.start({ spool, args });
  let proxy = null;
  try {
    proxy = await startNginx(root.path, server, edit);
    await body({ server, proxy, spool, socket });
  } finally {
    if (proxy) await proxy.stop();
    await server.stop();
    root.remove();
  }
}

test("the README's nginx example: a whole application through https://", async (t) => {
  if (!chromium.browser) return t.skip("chromium is not installed");
  await withProxy(async ({ server, proxy, spool }) => {
    const context = await chromium.browser.newContext({ ignoreHTTPSErrors: true, acceptDownloads: true,
      viewport: { width: 1000, height: 640 } });
    try {
      const page = await context.newPage();
      await page.goto(proxy.url);
      assert.ok(await h.waitFor(async () => {
        const s = await h.pageScreen(page).catch(() => null);
        return s && s.rows[4].startsWith("BBS Name");
      }), "the first screen did not come through the proxy:\n" + server.log + proxy.log());
      for (const text of h.sampleAnswers) await h.answer(page, text);
      assert.ok(await h.waitFor(async () => (await h.sessionState(page)) === "ended", { timeout: 30000 }));
      assert.deepEqual(fs.readFileSync(path.join(spool, "Morris.app")), h.sampleFile());
      assert.equal(await page.locator("#download-link").count(), 1);
      // The visitor's address came through the proxy.
      assert.match(server.log, /session 1 start: client 127\.0\.0\.1,/);
    } finally {
      await context.close();
    }
  });
});

test("through the proxy, a page of another origin is refused and its own gets a session", async () => {
  const WebSocket = h.webRequire("ws");
  await withProxy(async ({ server, proxy }) => {
    const open = (origin) =>
      new Promise((resolve) => {
        const socket = new WebSocket(proxy.url.replace("https:", "wss:"), { origin, rejectUnauthorized: false });
        socket.on("open", () => {
          socket.close();
          resolve("open");
        });
        socket.on("unexpected-response", (request, response) => resolve(response.statusCode));
        socket.on("error", (e) => resolve(e.message));
      });
    assert.equal(await open("https://evil.example"), 403);
    assert.equal(await open(`http://127.0.0.1:${proxy.port}`), 403);
    assert.deepEqual(server.sessions(), []);
    assert.equal(await open(`https://127.0.0.1:${proxy.port}`), "open");
  });
});

test("the Unix socket is the proxy's alone: 0660, and no port of the server's is open", async () => {
  await withProxy(async ({ server, socket }) => {
    assert.equal(fs.statSync(socket).mode & 0o777, 0o660);
    assert.ok(fs.statSync(socket).isSocket());
    await assert.rejects(fetch(server.url), "the server answered on a port as well");
    // A peer on the socket is the trusted proxy: its X-Forwarded-For counts.
    const answer = await server.get("/healthz");
    assert.equal(answer.status, 200);
  });
});

test("a proxy that does not pass the scheme on: the page says its connection was not taken", async (t) => {
  if (!chromium.browser) return t.skip("chromium is not installed");
  const withoutScheme = (site) => site.split("\n").filter((l) => !l.includes("X-Forwarded-Proto")).join("\n");
  await withProxy(async ({ server, proxy }) => {
    const context = await chromium.browser.newContext({ ignoreHTTPSErrors: true });
    try {
      const page = await context.newPage();
      await page.goto(proxy.url);
      assert.ok(await h.waitFor(async () => (await h.sessionState(page)) === "refused"));
      const status = await page.locator("#status").textContent();
      assert.equal(status,
        "The server did not take this page's connection: please open the form at the server's own address.");
      assert.deepEqual(server.sessions(), []);
    } finally {
      await context.close();
    }
  }, withoutScheme);
});
