// `make bench`, the web server side by side: in one run, each figure taken
// of three servers by turns, on loopback ports, with the same visitors
// (npm ws, in web_load.cjs's client threads):
//   - fernapp-web serving `fernapp --hosted` (the server measured),
//   - websocketd serving the same `fernapp --hosted` (the one to beat),
//   - fernapp-web relaying `cat` (the floor: the server's own cost alone).
// Figures: the key echo's 99th percentile at two numbers of person-paced
// sessions; keys a second under a flood of 200; the server's processor time
// per key; the server's memory per session; the most sessions served at
// once before a refusal. Each is printed with its ratio to websocketd's and
// the machine's load average while it was taken; every part runs, and each
// miss is reported without stopping (exit status 1 at the end).
//   node bench/web_compare.cjs [BUILD_DIR] [--full]
// Quick (the default, a few minutes): 1,000 and 5,000 person-paced sessions
// of 10 keys each (after the first screen), up to 2,000 sessions at once. --full: 1,000 and 5,000
// whole applications, up to 10,000 sessions at once (raise the descriptor
// limit first: run.sh does, as root).
"use strict";

const childProcess = require("node:child_process");
const fs = require("node:fs");
const path = require("node:path");
const h = require("../tests/web/harness.cjs");
const load = require("./web_load.cjs");

const full = process.argv.includes("--full");
const buildDir = load.buildDir;
const asRoot = process.getuid() === 0;
// --try: a few sessions, to check the bench itself.
const settings = full
  ? { paced: [1000, 5000], keyLimit: 0, most: 10000 }
  : process.argv.includes("--try")
    ? { paced: [50, 100], keyLimit: 10, most: 100 }
    : { paced: [1000, 5000], keyLimit: 10, most: 2000 };

function loadAverage() {
  return fs.readFileSync("/proc/loadavg", "utf8").split(" ").slice(0, 3).join(" ");
}

// websocketd on a free port serving `fernapp --hosted SPOOL` in binary
// frames, in a process group of its own; as root it runs as the user the
// tests' fernapp-web runs as.
async function startWebsocketd(spool) {
  const port = await h.freePort();
  const command = ["websocketd", "--port", String(port), "--address", "127.0.0.1", "--binary=true",
                   "--loglevel=error", path.join(buildDir, "fernapp"), "--hosted", spool];
  const [program, ...args] = asRoot
    ? ["setpriv", "--reuid", String(h.serviceUser.uid), "--regid", String(h.serviceUser.gid), "--clear-groups",
       ...command]
    : command;
  const child = childProcess.spawn(program, args, { stdio: ["ignore", "ignore", "pipe"], detached: true });
  let log = "";
  child.stderr.on("data", (d) => (log += d));
  const exited = new Promise((resolve) => child.on("exit", resolve));
  const up = await h.waitFor(async () => {
    try {
      await fetch(`http://127.0.0.1:${port}/`);
      return true;
    } catch (e) {
      return false;
    }
  }, { timeout: 15000 });
  const server = {
    port,
    pid: child.pid,
    log: () => log,
    sessions: () => h.childrenOf(child.pid),
    stop: async () => {
      try {
        process.kill(-child.pid, "SIGTERM");
      } catch (e) {
        // gone
      }
      const killer = setTimeout(() => {
        try {
          process.kill(-child.pid, "SIGKILL");
        } catch (e) {
          // gone
        }
      }, 5000);
      await exited;
      clearTimeout(killer);
    },
  };
  if (!up) {
    await server.stop();
    throw new Error("websocketd did not start: " + log);
  }
  return server;
}

// The three servers, each on a spool of its own.
const kinds = [
  { name: "fernapp-web", short: "fernapp-web" },
  { name: "websocketd", short: "websocketd" },
  { name: "fernapp-web relaying cat", short: "floor", cat: true },
];

async function startServer(kind, root, places) {
  const spool = path.join(root, `spool-${kind.short}`);
  fs.mkdirSync(spool);
  if (kind.name === "websocketd") {
    h.prepareSpool(spool);
    return startWebsocketd(spool);
  }
  const server = await h.WebServer.start({
    spool,
    maxforks: places,
    script: kind.cat ? load.catServer(fs.mkdtempSync(path.join(root, "cat-"))) : path.join(buildDir, "fernapp-web"),
    args: ["--per-client", String(places), "--per-client-files", "100000000", "--spool-max", "100000000",
           "--metrics-allow", "none"],
  });
  return { port: server.port, pid: server.pid, log: () => server.log, sessions: () => server.sessions(),
           stop: () => server.stop() };
}

// Visitors against one server: `human` person-paced, `flood` flooding; the
// server's processor time, its most memory above its start and the most
// sessions open meanwhile.
async function visitors(kind, server, { human = 0, flood = 0, spreadMs }) {
  const total = human + flood;
  const shares = Array.from({ length: load.threads }, () => ({ visitors: [] }));
  for (let i = 0; i < total; i++)
    shares[i % load.threads].visitors.push([i, Math.floor((i * spreadMs) / total), i < human ? "human" : "flood"]);
  const base = h.privateKiB(server.pid) || 0;
  let most = base;
  let openMost = 0;
  let sampling = true;
  const sampler = (async () => {
    while (sampling) {
      const kib = h.privateKiB(server.pid) || 0;
      if (kib > most) most = kib;
      const open = server.sessions().length;
      if (open > openMost) openMost = open;
      await h.sleep(200);
    }
  })();
  const cpuBefore = load.cpuMicroseconds(server.pid);
  const started = process.hrtime.bigint();
  const parts = await load.inWorkers(shares, {
    port: server.port,
    echoOnly: Boolean(kind.cat),
    keyLimit: human ? settings.keyLimit : 0,
  });
  const seconds = Number(process.hrtime.bigint() - started) / 1e9;
  const cpu = load.cpuMicroseconds(server.pid) - cpuBefore;
  sampling = false;
  await sampler;
  const latencies = parts.flatMap((p) => [...p.latencies.human, ...p.latencies.flood]).sort((a, b) => a - b);
  const results = parts.flatMap((p) => p.results);
  return {
    p50: load.percentile(latencies, 50),
    p99: load.percentile(latencies, 99),
    keys: latencies.length,
    keysPerSecond: latencies.length / seconds,
    cpuPerKey: latencies.length ? cpu / latencies.length : NaN,
    memoryPerSession: openMost ? (most - base) / openMost : NaN,
    openMost,
    errors: results.filter((r) => r.error).length,
  };
}

// Opens sessions in batches until one is refused or fails, or `most` are
// open; how many were served at once, and what stopped it.
async function capacity(kind, server, most) {
  const open = [];
  let stopped = `none refused up to ${most}`;
  const batch = 100;
  outer: while (open.length < most) {
    const tries = Array.from({ length: Math.min(batch, most - open.length) }, async () => {
      const session = await h.SocketSession.open({ port: server.port });
      if (kind.cat) {
        session.send("x");
        if (!(await session.nextMessage(20000))) throw new Error("no echo");
      } else if (!(await h.waitFor(() => session.output().includes("Maximum BPS Rate") || session.closeCode !== null,
                                   { timeout: 30000, interval: 20 })) || session.closeCode !== null) {
        const code = session.closeCode;
        session.socket.terminate();
        throw new Error(code !== null ? `closed with ${code}` : "no first screen");
      }
      return session;
    });
    const settled = await Promise.allSettled(tries);
    for (const s of settled) if (s.status === "fulfilled") open.push(s.value);
    const failed = settled.find((s) => s.status === "rejected");
    if (failed) {
      stopped = failed.reason.message;
      break outer;
    }
  }
  const served = open.length;
  await Promise.all(open.map((s) => s.close()));
  return { served, stopped };
}

let missed = 0;
function row(figure, values, ratio, target, ok, loadText) {
  if (ok === false) missed++;
  const cells = kinds.map((k) => String(values[k.short] ?? "-").padStart(12)).join(" ");
  console.log(`${figure.padEnd(40)} ${cells} ${String(ratio).padStart(7)}   ${target.padEnd(24)} ${
    ok === undefined ? "" : ok ? "ok" : "MISSED"}   load ${loadText}`);
}

const fixed = (v, digits = 2) => (Number.isFinite(v) ? v.toFixed(digits) : "-");
const ratioOf = (a, b) => (Number.isFinite(a) && Number.isFinite(b) && b > 0 ? (a / b).toFixed(2) : "-");

// One figure: `measure` run for each server by turns (a fresh server each),
// each kind's failure reported and the rest run on.
async function eachServer(measure, places) {
  const out = {};
  const loads = [];
  for (const kind of kinds) {
    const root = h.scratchDir("fernapp-compare-");
    fs.chmodSync(root.path, 0o755);
    let server;
    try {
      server = await startServer(kind, root.path, places);
      out[kind.short] = await measure(kind, server);
    } catch (e) {
      out[kind.short] = { error: e.message };
    } finally {
      loads.push(loadAverage().split(" ")[0]);
      if (server) await server.stop();
      root.remove();
    }
  }
  return { out, load: loads.join("/") };
}

function failures(out) {
  for (const kind of kinds) {
    const r = out[kind.short];
    if (r && r.error) {
      console.log(`  ${kind.name}: FAILED: ${r.error}`);
      missed++;
    } else if (r && r.errors) {
      // Visitors who got no session, or lost it: a miss of its own.
      console.log(`  ${kind.name}: ${r.errors} visitor(s) failed (refused, or no first screen)`);
      missed++;
    }
  }
}

async function main() {
  console.log(`fernapp-web side by side (${full ? "full" : "quick: --full for the whole figures"}), ` +
              `the visitors in ${load.threads} client threads, load average ${loadAverage()} at the start`);
  console.log(`${"figure".padEnd(40)} ${kinds.map((k) => k.short.padStart(12)).join(" ")} ${"fw/wsd".padStart(7)}   ${
    "target".padEnd(24)}`);

  const paced = [];
  for (const [index, n] of settings.paced.entries()) {
    const { out, load: l } = await eachServer(
      (kind, server) => visitors(kind, server, { human: n, spreadMs: Math.max(1000, n) }), n + 64);
    failures(out);
    const values = Object.fromEntries(kinds.map((k) => [k.short, fixed(out[k.short]?.p99)]));
    const fw = out["fernapp-web"]?.p99;
    const wsd = out.websocketd?.p99;
    const keys = settings.keyLimit ? `${settings.keyLimit} keys each` : "whole forms";
    if (index === 0)
      row(`p99 key echo (ms), ${n} paced, ${keys}`, values, ratioOf(fw, wsd), "at most websocketd's",
          Number.isFinite(fw) && Number.isFinite(wsd) ? fw <= wsd : false, l);
    else
      row(`p99 key echo (ms), ${n} paced, ${keys}`, values, ratioOf(fw, wsd), "under 20 ms",
          Number.isFinite(fw) ? fw < 20 : false, l);
    paced.push(out);
  }
  // Memory per session, from the first paced round.
  {
    const out = paced[0];
    const values = Object.fromEntries(kinds.map((k) => [k.short, fixed(out[k.short]?.memoryPerSession, 1)]));
    const fw = out["fernapp-web"]?.memoryPerSession;
    row(`server memory per session (KiB), ${settings.paced[0]}`, values, ratioOf(fw, out.websocketd?.memoryPerSession),
        "at most 32 KiB", Number.isFinite(fw) ? fw <= 32 : false, "(as above)");
  }

  {
    const { out, load: l } = await eachServer(
      (kind, server) => visitors(kind, server, { flood: 200, spreadMs: 1000 }), 264);
    failures(out);
    const kps = Object.fromEntries(kinds.map((k) => [k.short, fixed(out[k.short]?.keysPerSecond, 0)]));
    const fw = out["fernapp-web"]?.keysPerSecond;
    const wsd = out.websocketd?.keysPerSecond;
    row("keys a second, 200 flooding", kps, ratioOf(fw, wsd), "at least websocketd's",
        Number.isFinite(fw) && Number.isFinite(wsd) ? fw >= wsd : false, l);
    const cpu = Object.fromEntries(kinds.map((k) => [k.short, fixed(out[k.short]?.cpuPerKey, 1)]));
    const fc = out["fernapp-web"]?.cpuPerKey;
    const wc = out.websocketd?.cpuPerKey;
    row("server CPU per key (µs), flooding", cpu, ratioOf(fc, wc), "at most 0.5 x websocketd's",
        Number.isFinite(fc) && Number.isFinite(wc) ? fc <= 0.5 * wc : false, l);
  }

  {
    const { out, load: l } = await eachServer((kind, server) => capacity(kind, server, settings.most),
                                              settings.most + 64);
    failures(out);
    const values = Object.fromEntries(kinds.map((k) => [k.short, out[k.short]?.served ?? "-"]));
    const fw = out["fernapp-web"]?.served;
    row("sessions served at once", values, ratioOf(fw, out.websocketd?.served), `${settings.most} (${full ? "target" : "quick"})`,
        fw >= settings.most, l);
    for (const k of kinds) if (out[k.short]?.stopped) console.log(`  ${k.name}: stopped by: ${out[k.short].stopped}`);
    let limit = "?";
    try {
      limit = /Max open files\s+(\d+)\s+(\d+)/.exec(fs.readFileSync("/proc/self/limits", "utf8")).slice(1).join("/");
    } catch (e) {
      // no /proc
    }
    console.log(`  (descriptor limit of the run, soft/hard: ${limit})`);
  }
  if (missed) {
    console.error(`bench: ${missed} side-by-side figure(s) missed their targets`);
    process.exit(1);
  }
}

main().catch((e) => {
  console.error(e);
  process.exit(1);
});
