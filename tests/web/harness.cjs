// What the browser tests and the load benchmark share: fernapp-web started
// on a free loopback port with a spool of its own, Debian's chromium driven
// by playwright-core, the program run in a real terminal (tmux) to compare
// with, and the sample application's answers.
"use strict";

const assert = require("node:assert/strict");
const childProcess = require("node:child_process");
const { before, after } = require("node:test");
const fs = require("node:fs");
const net = require("node:net");
const os = require("node:os");
const path = require("node:path");
const { createRequire } = require("node:module");

const sourceDir = path.resolve(__dirname, "..", "..");
const buildDir = process.env.FERNAPP_BUILD_DIR || path.join(sourceDir, "build");
// playwright-core and ws are the page's development packages (npm ci in web/).
const webRequire = createRequire(path.join(sourceDir, "web", "package.json"));

const sleep = (ms) => new Promise((resolve) => setTimeout(resolve, ms));

// Polls `probe` until it gives something truthy; the last value otherwise.
async function waitFor(probe, { timeout = 20000, interval = 50 } = {}) {
  const deadline = Date.now() + timeout;
  let value;
  for (;;) {
    value = await probe();
    if (value) return value;
    if (Date.now() > deadline) return value;
    await sleep(interval);
  }
}

// A fresh directory, removed with everything in it by `remove`.
function scratchDir(prefix = "fernapp-web-") {
  const dir = fs.mkdtempSync(path.join(os.tmpdir(), prefix));
  return {
    path: dir,
    remove: () => fs.rmSync(dir, { recursive: true, force: true }),
  };
}

function findOnPath(program) {
  for (const dir of (process.env.PATH || "").split(":")) {
    const candidate = path.join(dir || ".", program);
    try {
      fs.accessSync(candidate, fs.constants.X_OK);
      return candidate;
    } catch (e) {
      // not here
    }
  }
  return null;
}

async function freePort() {
  const server = net.createServer();
  await new Promise((resolve) => server.listen(0, "127.0.0.1", resolve));
  const { port } = server.address();
  await new Promise((resolve) => server.close(resolve));
  return port;
}

// The pids of the processes whose parent is `pid`.
function childrenOf(pid) {
  const out = [];
  for (const entry of fs.readdirSync("/proc")) {
    if (!/^\d+$/.test(entry)) continue;
    try {
      const stat = fs.readFileSync(`/proc/${entry}/stat`, "utf8");
      const fields = stat.slice(stat.lastIndexOf(")") + 2).split(" ");
      if (Number(fields[1]) === pid) out.push(Number(entry));
    } catch (e) {
      // gone meanwhile
    }
  }
  return out;
}

// The user the server runs as when the tests run as root (as CI does): it
// refuses to run every visitor's session as root.
const serviceUser = { name: "nobody", uid: 65534, gid: 65534 };

// As root the server runs as the service user, who must reach the build's
// program and page: where a directory above the build is closed to others
// (root's home, a mktemp -d), a test file skips whole, in one line saying
// why and what to do, rather than wait on sessions that cannot start.
function skipUnlessServiceUserReachesBuild() {
  if (process.getuid() !== 0) return;
  const needs = [
    ["-x", path.join(buildDir, "fernapp")],
    ["-r", path.join(buildDir, "web-page", "index.html")],
  ];
  for (const [test, file] of needs) {
    const asked = childProcess.spawnSync("test", [test, file], {
      uid: serviceUser.uid,
      gid: serviceUser.gid,
    });
    if (asked.status === 0) continue;
    process.stdout.write(
      `1..0 # SKIP user ${serviceUser.name} cannot reach ${file} (a directory above it is ` +
        "closed to others): build in a directory others can enter (e.g. a clone under /srv " +
        "or /tmp), or chmod o+x each directory above the tree\n",
    );
    process.exit(0);
  }
}
if (require.main && /_test\.cjs$/.test(require.main.filename)) skipUnlessServiceUserReachesBuild();

// As root: the spool made the service user's, and the way to it open to it.
function prepareSpool(spool) {
  if (process.getuid() !== 0) return [];
  fs.chownSync(spool, serviceUser.uid, serviceUser.gid);
  for (let dir = path.dirname(spool); dir !== os.tmpdir() && dir !== "/"; dir = path.dirname(dir))
    fs.chmodSync(dir, fs.statSync(dir).mode | 0o111);
  return ["--user", serviceUser.name];
}

// fernapp-web on a free loopback port, or on `port` (a server started again
// where one was stopped). `stop` ends it by its pid. `args` are more
// options for it.
class WebServer {
  static async start({ spool, maxforks, port: fixedPort, env = {}, args: more = [], script = path.join(buildDir, "fernapp-web") }) {
    const asUser = prepareSpool(spool);
    for (let attempt = 0; attempt < 5; attempt++) {
      const port = fixedPort || (await freePort());
      const args = ["--spool", spool, "--port", String(port), ...asUser, ...more];
      // Every visitor of the tests comes from one loopback address: the
      // limits per address are raised unless a test sets them.
      if (!more.includes("--per-client")) args.push("--per-client", "64");
      if (!more.includes("--per-client-rate")) args.push("--per-client-rate", "100000000");
      if (!more.includes("--per-client-requests")) args.push("--per-client-requests", "100000");
      if (maxforks !== undefined) args.push("--maxforks", String(maxforks));
      const server = new WebServer(script, args, port, env);
      if (await server.ready()) return server;
      await server.stop();
      // The port may still be held for a moment by the server before.
      if (fixedPort) await sleep(500);
    }
    throw new Error("fernapp-web did not start");
  }

  constructor(script, args, port, env) {
    this.port = port;
    // With --listen unix:PATH it answers there alone.
    const listen = args.indexOf("--listen");
    this.socketPath = listen >= 0 ? args[listen + 1].replace(/^unix:/, "") : null;
    this.url = `http://127.0.0.1:${port}/`;
    this.log = "";
    this.exited = false;
    this.process = childProcess.spawn(script, args, {
      env: { ...process.env, ...env },
      stdio: ["ignore", "pipe", "pipe"],
    });
    this.pid = this.process.pid;
    for (const stream of [this.process.stdout, this.process.stderr])
      stream.on("data", (chunk) => (this.log += chunk));
    this.exit = new Promise((resolve) =>
      this.process.on("exit", (code) => {
        this.exited = true;
        resolve(code);
      }),
    );
  }

  async ready() {
    return waitFor(
      async () => {
        if (this.exited) return "gone";
        try {
          // The health answer, which every Host gets: 503 is a server
          // that is up but takes no visitor or no file just now.
          const status = this.socketPath
            ? (await this.get("/healthz")).status
            : (await fetch(new URL("/healthz", this.url))).status;
          return status === 200 || status === 503;
        } catch (e) {
          return false;
        }
      },
      { timeout: 15000 },
    ).then(async (v) => {
      // Answered, and by this server: one that lost the port to another
      // program has ended by now.
      await sleep(100);
      return v === true && !this.exited;
    });
  }

  // A GET of `target` over the Unix socket: its status and body.
  get(target, headers = {}) {
    return new Promise((resolve, reject) => {
      const request = require("node:http").get({ socketPath: this.socketPath, path: target, headers }, (response) => {
        let body = "";
        response.on("data", (c) => (body += c));
        response.on("end", () => resolve({ status: response.statusCode, body }));
      });
      request.on("error", reject);
    });
  }

  // The sessions running now: the server's children.
  sessions() {
    return this.exited ? [] : childrenOf(this.pid);
  }

  // Ends the server; a session that a sanitizer caught (its report comes
  // through the server's standard error, which the sessions share) fails
  // the test here.
  async stop() {
    if (!this.exited) {
      this.process.kill("SIGTERM");
      const killer = setTimeout(() => this.process.kill("SIGKILL"), 5000);
      await this.exit;
      clearTimeout(killer);
    }
    if (/ERROR: AddressSanitizer|runtime error:|ERROR: LeakSanitizer/.test(this.log))
      throw new Error("a session failed under a sanitizer:\n" + this.log);
  }
}

// Debian's chromium, found on the PATH; playwright downloads no browser.
async function launchBrowser() {
  const executablePath = findOnPath("chromium");
  if (!executablePath) return null;
  const { chromium } = webRequire("playwright-core");
  return chromium.launch({ executablePath, headless: true });
}

// The terminal of the page as text rows (trailing blanks dropped) and its
// cursor, from 0.
async function pageScreen(page) {
  return page.evaluate(() => {
    const buffer = window.fernappTerminal.buffer.active;
    const rows = [];
    for (let y = 0; y < 25; y++)
      rows.push(buffer.getLine(buffer.viewportY + y).translateToString(true).replace(/ +$/, ""));
    return { rows, cursor: [buffer.cursorX, buffer.cursorY] };
  });
}

// The first screen, waiting for the board name.
async function firstScreen(page) {
  return waitFor(async () => {
    const s = await pageScreen(page).catch(() => null);
    return s && s.rows[4].startsWith("BBS Name") && s.cursor[0] === 29 && s.cursor[1] === 4 && s;
  });
}

// A visitor: a page of its own (in a browser context with `options` beside
// the usual ones), once its socket is open and the first screen waits for the
// board name.
async function openVisitor(browser, server, options = {}) {
  const context = await browser.newContext({
    acceptDownloads: true,
    viewport: { width: 1000, height: 640 },
    ...options,
  });
  const page = await context.newPage();
  const errors = [];
  const requests = [];
  page.on("pageerror", (e) => errors.push(e.message));
  page.on("request", (r) => requests.push(r.url()));
  await page.goto(server.url);
  const first = await firstScreen(page);
  assert.ok(first, "the first screen did not come:\n" + server.log);
  return { context, page, errors, requests, close: () => context.close() };
}

// Types one answer into the page and ends it with Enter.
async function answer(page, text) {
  if (text.length > 0) await page.keyboard.type(text);
  await page.keyboard.press("Enter");
}

async function sessionState(page) {
  return page.evaluate(() => document.body.dataset.session || "");
}

// The program in a real 80x25 terminal: a tmux server of its own, fernapp
// started in `dir` and the pane kept once it has ended.
class TmuxRun {
  constructor(dir, program = path.join(buildDir, "fernapp")) {
    this.socket = `fernapp-web-test-${process.pid}-${Math.random().toString(36).slice(2, 8)}`;
    const script = `cd "$1" && "$2"; exec sleep 3600`;
    this.tmux([
      "new-session", "-d", "-s", "f", "-x", "80", "-y", "25", "--",
      "env", "-u", "TMUX", "-u", "LC_ALL", "TERM=xterm-256color", "LANG=C.UTF-8",
      "ALSA_CONFIG_PATH=/dev/null", "sh", "-c", script, "sh", dir, program,
    ]);
  }
  tmux(args) {
    return childProcess.execFileSync("tmux", ["-L", this.socket, "-f", "/dev/null", ...args], {
      encoding: "utf8",
    });
  }
  type(text) {
    if (text.length > 0) this.tmux(["send-keys", "-t", "f", "-l", "--", text]);
  }
  press(key) {
    this.tmux(["send-keys", "-t", "f", key]);
  }
  answer(text) {
    this.type(text);
    this.press("Enter");
  }
  screen() {
    const rows = this.tmux(["capture-pane", "-p", "-t", "f"]).split("\n").slice(0, 25);
    while (rows.length < 25) rows.push("");
    const [x, y] = this.tmux(["display-message", "-p", "-t", "f", "#{cursor_x},#{cursor_y}"])
      .trim()
      .split(",")
      .map(Number);
    return { rows: rows.map((r) => r.replace(/\s+$/, "")), cursor: [x, y] };
  }
  stop() {
    try {
      this.tmux(["kill-server"]);
    } catch (e) {
      // gone already
    }
  }
}

// The sample board's answers, one per question, in the order the form asks.
const sampleAnswers = [
  // identification, then 7 on the review screen
  "The Sample Board", "Twin Oaks", "OH", "Pat", "Morrison", "1-555-555-0123", "28800", "7",
  // node status, mailer, protocols (V.32 y, V.32b empty, V.42 "no", V.42b n, MNP5 y)
  "y", "n", "y", "y", "", "no", "n", "y",
  // board details and their confirmation
  "SampleBBS 1.0", "SampleToss 2.0", "24 hours", "",
  // personal details and their confirmation
  "1-555-555-0199", "M", "04/12/61", "none", "y", "", "none", "n", "none", "", "",
];
const lastNameIndex = 4;

// The sample application with another last name (and so another file).
function answersWithLastName(lastName) {
  const answers = sampleAnswers.slice();
  answers[lastNameIndex] = lastName;
  return answers;
}

// The sample file the form writes for these answers, as the stream tests know it.
function sampleFile(lastName = "Morrison") {
  return Buffer.from(
    `,999,The_Sample_Board,Twin_Oaks_OH,Pat_${lastName},1-555-555-0123,28800,CM,XA,V32b,V42,MNP` +
      "\r\n\r\r\n\r\n" +
      `Name:  --    : Pat ${lastName}\r\n` +
      "Voice #      : 1-555-555-0199\r\n" +
      "Sex          : M\r\n" +
      "Birthday     : 04/12/61\r\r\n" +
      "BBS Software : SampleBBS 1.0\r\r\n" +
      "Mail tosser  : SampleToss 2.0\r\n" +
      "BBS Hours    : 24 hours\r\n" +
      "FIDO Node    : none\r\n" +
      "Call LD?     : y\r\n" +
      "Areamgr PW   : \r\n" +
      "Transx addr  : none\r\n" +
      "Desires FTP? : n\r\n" +
      "Email addr   : none\r\n" +
      "BBS Url addr : \r\n",
    "latin1",
  );
}

// The regular files beneath `dir`, as paths relative to it.
function filesUnder(dir) {
  const out = [];
  const walk = (d) => {
    for (const e of fs.readdirSync(d, { withFileTypes: true })) {
      const p = path.join(d, e.name);
      if (e.isDirectory()) walk(p);
      else out.push(path.relative(dir, p));
    }
  };
  walk(dir);
  return out.sort();
}

// One visitor over the WebSocket protocol itself (npm ws), as the page
// would be: binary frames both ways, the page's own origin.
class SocketSession {
  static open(server, { origin = `http://127.0.0.1:${server.port}` } = {}) {
    const WebSocket = webRequire("ws");
    const session = new SocketSession(new WebSocket(`ws://127.0.0.1:${server.port}/`, { origin }));
    return session.opened;
  }

  constructor(socket) {
    this.socket = socket;
    this.chunks = [];
    this.listeners = [];
    this.closeCode = null;
    this.closed = new Promise((resolve) =>
      socket.on("close", (code) => {
        this.closeCode = code;
        resolve();
      }),
    );
    this.opened = new Promise((resolve, reject) => {
      socket.on("open", () => resolve(this));
      socket.on("error", reject);
      socket.on("unexpected-response", (request, response) =>
        reject(new Error(`refused with HTTP ${response.statusCode}`)),
      );
    });
    socket.on("message", (data) => {
      this.chunks.push(Buffer.from(data));
      for (const listener of this.listeners.splice(0)) listener();
    });
  }

  send(text) {
    this.socket.send(Buffer.from(text, "utf8"));
  }

  // Resolves at the next message, or after `ms` without one (false then).
  nextMessage(ms = 5000) {
    return new Promise((resolve) => {
      const timer = setTimeout(() => resolve(false), ms);
      this.listeners.push(() => {
        clearTimeout(timer);
        resolve(true);
      });
    });
  }

  output() {
    return Buffer.concat(this.chunks);
  }

  // The file the program sent for download, from its private sequence.
  offeredFile() {
    const text = this.output().toString("latin1");
    const match = /\x1b\]7707;file;([0-9a-f]*);([0-9a-f]*)\x1b\\/.exec(text);
    if (!match) return null;
    return { name: Buffer.from(match[1], "hex").toString("utf8"), bytes: Buffer.from(match[2], "hex") };
  }

  close() {
    this.socket.close();
    return this.closed;
  }
}

// A process's private memory in KiB, from /proc/PID/smaps_rollup: clean and
// dirty (with `dirtyOnly`, the dirty pages alone).
function privateKiB(pid, dirtyOnly = false) {
  try {
    const text = fs.readFileSync(`/proc/${pid}/smaps_rollup`, "utf8");
    const field = (name) => Number((new RegExp(`^${name}:\\s+(\\d+) kB`, "m").exec(text) || [0, 0])[1]);
    return (dirtyOnly ? 0 : field("Private_Clean")) + field("Private_Dirty");
  } catch (e) {
    return null;
  }
}

// A spool in a scratch directory of its own, and fernapp-web serving it for
// the length of `body`.
async function withServer(options, body) {
  const root = scratchDir();
  const spool = path.join(root.path, "spool");
  fs.mkdirSync(spool);
  const server = await WebServer.start({ spool, ...options });
  try {
    await body({ root: root.path, spool, server });
  } finally {
    await server.stop();
    root.remove();
  }
}

// One browser for all the tests of a file: launched before the first, closed
// after the last; `browser` stays empty where chromium is not installed.
function useBrowser() {
  const held = { browser: undefined };
  before(async () => {
    held.browser = await launchBrowser();
  });
  after(async () => {
    if (held.browser) await held.browser.close();
  });
  return held;
}

// axe-core's findings of WCAG 2.x levels A and AA on the page as it is now,
// its experimental rule for labels in names included (a context with
// bypassCSP: true lets its script in).
async function accessibilityFaults(page) {
  if (!(await page.evaluate(() => Boolean(window.axe))))
    await page.addScriptTag({ path: webRequire.resolve("axe-core/axe.min.js") });
  return page.evaluate(async () => {
    const result = await window.axe.run(document, {
      runOnly: { type: "tag", values: ["wcag2a", "wcag2aa", "wcag21a", "wcag21aa", "wcag22a", "wcag22aa"] },
      // An experimental rule of WCAG 2.5.3 (a visible label in the name), on.
      rules: { "label-content-name-mismatch": { enabled: true } },
    });
    return result.violations.map((v) => `${v.id}: ${v.help} (${v.nodes.map((n) => n.target.join(" ")).join(", ")})`);
  });
}

module.exports = {
  accessibilityFaults,
  freePort,
  serviceUser,
  prepareSpool,
  SocketSession,
  privateKiB,
  assert,
  buildDir,
  sourceDir,
  webRequire,
  sleep,
  waitFor,
  scratchDir,
  findOnPath,
  WebServer,
  withServer,
  launchBrowser,
  useBrowser,
  pageScreen,
  firstScreen,
  openVisitor,
  answer,
  sessionState,
  TmuxRun,
  sampleAnswers,
  answersWithLastName,
  sampleFile,
  filesUnder,
  childrenOf,
};
