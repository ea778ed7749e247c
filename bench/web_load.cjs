// `make bench`, the hosted mode under load: fernapp-web on a loopback port
// and many visitors at once over the WebSocket protocol (npm ws), each typing
// a whole application key by key. Rounds:
//   - 200 at a person's pace, and 200 flooding (each key on the last echo);
//   - 1,000 and 2,000 at a person's pace;
//   - 200 at a person's pace beside 10 flooding;
//   - churn: visitors coming and going for a while;
//   - the floor: the same 200 against the server relaying `cat` (a copy of
//     fernapp-web with a `fernapp` beside it that is `cat`).
// Prints the sessions completed, the files landed (distinct and
// byte-correct), the key echo latency, each session's private memory, the
// server's own memory per session and its processor time per key, each
// with its target. Every round runs; a miss makes the exit status 1.
//   node bench/web_load.cjs [BUILD_DIR] [--round TEXT]   (only the rounds whose name has TEXT)
"use strict";

const fs = require("node:fs");
const os = require("node:os");
const path = require("node:path");
const { Worker, isMainThread, parentPort, workerData } = require("node:worker_threads");
const h = require("../tests/web/harness.cjs");

const args = process.argv.slice(2);
const roundArg = args.indexOf("--round");
const onlyRound = roundArg >= 0 ? args[roundArg + 1] : null;
const buildDir = path.resolve(args.find((a, i) => !a.startsWith("--") && args[i - 1] !== "--round") || h.buildDir);
// The visitors are spread over a few threads, so that the client's own event
// loop does not add to the latency it measures.
const threads = Math.max(1, Math.min(8, Math.floor(os.cpus().length / 3)));
const clockTicks = 100;  // of /proc/PID/stat's times (USER_HZ)

const paces = {
  // A person's pace: 80 to 200 ms between keys.
  human: () => 80 + Math.random() * 120,
  // Flood: every key as soon as the last one's echo came.
  flood: () => 0,
};

// The answers of visitor `i`: its own first name, so that its file can be
// told apart; every tenth is a Morrison, so that names are claimed at once.
function answersOf(i) {
  const answers = h.sampleAnswers.slice();
  answers[3] = `V${i}`;
  answers[4] = i % 10 === 0 ? "Morrison" : `L${String(i).padStart(4, "0")}x`;
  return answers;
}

function expectedFile(i) {
  const answers = answersOf(i);
  return h.sampleFile(answers[4]).toString("latin1").split("Pat").join(answers[3]);
}

// Sends the keys one at a time and times each key's echo: the first message
// after it. `pace` gives the pause before the next key (in ms) after the
// echo; 0 sends it at once. Against `cat` there is no first screen and no
// end: the visitor closes after its keys.
async function visit(port, i, pace, latencies, echoOnly, keyLimit = 0) {
  const session = await h.SocketSession.open({ port });
  let keys = [];
  for (const text of answersOf(i)) keys.push(...text, "\r");
  // A visitor who types only the first keys, then leaves.
  if (keyLimit > 0) keys = keys.slice(0, keyLimit);
  let echoed = 0;
  if (!echoOnly)
    await h.waitFor(() => session.output().includes("Maximum BPS Rate"), { timeout: 30000, interval: 5 });
  for (const key of keys) {
    const echo = session.nextMessage(10000);
    const sent = process.hrtime.bigint();
    session.send(key);
    if (await echo) {
      latencies.push(Number(process.hrtime.bigint() - sent) / 1e6);
      echoed++;
    }
    const pause = pace();
    if (pause > 0) await h.sleep(pause);
  }
  if (echoOnly || keyLimit > 0) await session.close();
  else await Promise.race([session.closed, h.sleep(30000)]);
  const offered = session.offeredFile();
  return { i, echoed, keys: keys.length, offered, closed: session.socket.readyState === 3 };
}

// Comes and goes until the deadline: opens, waits for the first screen,
// types a few keys, leaves. The number of sessions it made.
async function churn(port, until) {
  let made = 0;
  while (Date.now() < until) {
    try {
      const session = await h.SocketSession.open({ port });
      await h.waitFor(() => session.output().includes("Maximum BPS Rate"), { timeout: 10000, interval: 5 });
      session.send("Churn");
      await h.sleep(50);
      if (made % 2) session.socket.terminate();
      else await session.close();
      made++;
    } catch (e) {
      await h.sleep(50);
    }
  }
  return made;
}

function percentile(sorted, p) {
  if (sorted.length === 0) return NaN;
  return sorted[Math.min(sorted.length - 1, Math.floor((p / 100) * sorted.length))];
}

// A worker thread: its share of the visitors, each started after its delay.
async function runWorker() {
  const { port, visitors, churnUntil, churners } = workerData;
  if (churners) {
    const made = await Promise.all(Array.from({ length: churners }, () => churn(port, churnUntil)));
    parentPort.postMessage({ made: made.reduce((a, b) => a + b, 0) });
    return;
  }
  const latencies = { human: [], flood: [] };
  const results = await Promise.all(
    visitors.map(([i, delay, pace]) =>
      h.sleep(delay).then(() =>
        visit(port, i, paces[pace], latencies[pace], workerData.echoOnly, workerData.keyLimit).catch((e) => ({
          i,
          error: e.message,
        })),
      ),
    ),
  );
  for (const r of results) if (r.offered) r.offered.bytes = r.offered.bytes.toString("latin1");
  parentPort.postMessage({ results, latencies });
}

function inWorkers(shares, data) {
  return Promise.all(
    shares.map(
      (share) =>
        new Promise((resolve, reject) => {
          const worker = new Worker(__filename, { workerData: { ...data, ...share }, argv: process.argv.slice(2) });
          worker.on("message", resolve);
          worker.on("error", reject);
        }),
    ),
  );
}

// The server's processor time so far, in microseconds.
function cpuMicroseconds(pid) {
  const stat = fs.readFileSync(`/proc/${pid}/stat`, "utf8");
  const fields = stat.slice(stat.lastIndexOf(")") + 2).split(" ");
  return ((Number(fields[11]) + Number(fields[12])) * 1e6) / clockTicks;
}

// A copy of fernapp-web whose `fernapp` is `cat`, beside the page.
function catServer(root) {
  const dir = path.join(root, "cat-bin");
  fs.mkdirSync(dir);
  fs.copyFileSync(path.join(buildDir, "fernapp-web"), path.join(dir, "fernapp-web"));
  fs.chmodSync(path.join(dir, "fernapp-web"), 0o755);
  fs.writeFileSync(path.join(dir, "fernapp"), "#!/bin/sh\nexec cat\n", { mode: 0o755 });
  fs.symlinkSync(path.join(buildDir, "web-page"), path.join(dir, "web-page"));
  for (const d of [root, dir]) fs.chmodSync(d, 0o755);
  return path.join(dir, "fernapp-web");
}

// One round: `human` visitors at a person's pace and `flood` flooding ones,
// or with `churnSeconds` visitors coming and going.
async function round({ name, human = 0, flood = 0, cat = false, churners = 0, churnSeconds = 0 }) {
  const root = h.scratchDir("fernapp-bench-");
  const spool = path.join(root.path, "spool");
  fs.mkdirSync(spool);
  const total = human + flood;
  const server = await h.WebServer.start({
    spool,
    maxforks: Math.max(total, churners) + 16,
    script: cat ? catServer(root.path) : path.join(buildDir, "fernapp-web"),
    args: ["--per-client", String(Math.max(total, churners) + 16), "--per-client-files", "100000000",
           "--spool-max", "100000000"],
  });
  // The sessions' and the server's private memory, sampled every 100 ms.
  const most = new Map();
  const mostDirty = new Map();
  const serverBase = h.privateKiB(server.pid);
  let serverMost = serverBase;
  let openMost = 0;
  let sampling = true;
  const sampler = (async () => {
    while (sampling) {
      const sessions = server.sessions();
      const kib = h.privateKiB(server.pid) || 0;
      if (kib > serverMost) serverMost = kib;
      if (sessions.length > openMost) openMost = sessions.length;
      if (!cat && !churners) {
        for (const pid of sessions) {
          let comm = "";
          try {
            comm = fs.readFileSync(`/proc/${pid}/comm`, "utf8").trim();
          } catch (e) {
            continue;
          }
          if (comm !== "fernapp") continue;
          const all = h.privateKiB(pid);
          if (all !== null) most.set(pid, Math.max(all, most.get(pid) || 0));
          const dirty = h.privateKiB(pid, true);
          if (dirty !== null) mostDirty.set(pid, Math.max(dirty, mostDirty.get(pid) || 0));
        }
      }
      await h.sleep(100);
    }
  })();
  const cpuBefore = cpuMicroseconds(server.pid);
  const started = Date.now();
  let results = [];
  const latencies = { human: [], flood: [] };
  let made = 0;
  if (churners) {
    const shares = Array.from({ length: threads }, (_, t) => ({
      churners: Math.floor(churners / threads) + (t < churners % threads ? 1 : 0),
    })).filter((s) => s.churners > 0);
    const parts = await inWorkers(shares, { port: server.port, churnUntil: Date.now() + churnSeconds * 1000 });
    made = parts.reduce((a, p) => a + p.made, 0);
  } else {
    const shares = Array.from({ length: threads }, () => ({ visitors: [] }));
    for (let i = 0; i < total; i++)
      shares[i % threads].visitors.push([i, Math.floor((i * 1000) / total), i < human ? "human" : "flood"]);
    const parts = await inWorkers(shares, { port: server.port, echoOnly: cat });
    results = parts.flatMap((p) =>
      p.results.map((r) =>
        r.offered ? { ...r, offered: { ...r.offered, bytes: Buffer.from(r.offered.bytes, "latin1") } } : r,
      ),
    );
    for (const p of parts) for (const k of ["human", "flood"]) latencies[k].push(...p.latencies[k]);
  }
  const seconds = (Date.now() - started) / 1000;
  const cpu = cpuMicroseconds(server.pid) - cpuBefore;
  sampling = false;
  await sampler;
  const serverAfter = h.privateKiB(server.pid);
  await server.stop();

  const completed = results.filter((r) => (cat || r.offered) && r.closed && r.echoed === r.keys).length;
  const files = fs.readdirSync(spool);
  let correct = 0;
  for (const r of results) {
    if (!r.offered) continue;
    const file = path.join(spool, r.offered.name);
    if (!fs.existsSync(file)) continue;
    const bytes = fs.readFileSync(file);
    if (bytes.toString("latin1") === expectedFile(r.i) && bytes.equals(r.offered.bytes)) correct++;
  }
  const distinct = new Set(files).size === files.length && files.length === results.filter((r) => r.offered).length;
  root.remove();

  const sorted = (list) => list.slice().sort((a, b) => a - b);
  const memSorted = sorted([...most.values()]);
  const dirtySorted = sorted([...mostDirty.values()]);
  const keys = latencies.human.length + latencies.flood.length;
  return {
    name, human, flood, total, cat, churners, made, seconds, completed, files: files.length, distinct, correct,
    keys,
    human50: percentile(sorted(latencies.human), 50),
    human99: percentile(sorted(latencies.human), 99),
    flood50: percentile(sorted(latencies.flood), 50),
    flood99: percentile(sorted(latencies.flood), 99),
    memoryMedian: percentile(memSorted, 50),
    memoryMost: memSorted[memSorted.length - 1],
    memorySampled: memSorted.length,
    dirtyMedian: percentile(dirtySorted, 50),
    dirtyMost: dirtySorted[dirtySorted.length - 1],
    serverBase, serverMost, serverAfter, openMost,
    serverPerSession: openMost ? (serverMost - serverBase) / openMost : NaN,
    cpuPerKey: keys ? cpu / keys : NaN,
    errors: results.filter((r) => r.error).map((r) => r.error),
  };
}

let missed = 0;
function row(figure, measured, target = "", ok = undefined) {
  if (ok === false) missed++;
  console.log(`${figure.padEnd(50)} ${String(measured).padStart(26)}   ${target.padEnd(18)} ${ok === undefined ? "" : ok ? "ok" : "MISSED"}`);
}

function report(r, targets = {}) {
  console.log(`\n${r.name}: ${r.seconds.toFixed(1)} s`);
  if (r.churners) {
    row("sessions come and gone", `${r.made}, at most ${r.openMost} at once`);
    row("server private memory (KiB): start, most, end", `${r.serverBase}, ${r.serverMost}, ${r.serverAfter}`);
    row("  server memory per session open at once (KiB)", r.serverPerSession.toFixed(1), "at most 256",
        r.serverPerSession <= 256);
    return;
  }
  row("sessions completed", `${r.completed} of ${r.total}`, `all ${r.total}`, r.completed === r.total);
  if (!r.cat) {
    row("files landed, distinct", `${r.files}${r.distinct ? ", distinct" : ", NOT distinct"}`, `${r.total}, distinct`,
        r.files === r.total && r.distinct);
    row("files byte-correct", r.correct, String(r.total), r.correct === r.total);
  }
  if (r.human) {
    row("person-paced key echo (ms), median", r.human50.toFixed(2));
    const p99 = r.human99.toFixed(2);
    if (targets.p99) row("person-paced key echo (ms), 99th percentile", p99, `under ${targets.p99}`, r.human99 < targets.p99);
    else row("person-paced key echo (ms), 99th percentile", p99);
  }
  if (r.flood) {
    row("flooding key echo (ms), median", r.flood50.toFixed(2));
    row("flooding key echo (ms), 99th percentile", r.flood99.toFixed(2));
  }
  if (!r.cat && r.memorySampled) {
    row(`fernapp private memory per session, of ${r.memorySampled} (KiB)`,
        `median ${r.memoryMedian}, most ${r.memoryMost}`, "under 1024", r.memoryMost < 1024);
    // The clean private pages are the program's own, counted private while a
    // session is the only one mapping them; the dirty ones are what each
    // session costs.
    row("  of which dirty (KiB)", `median ${r.dirtyMedian}, most ${r.dirtyMost}`);
  }
  row("server private memory (KiB): start, most", `${r.serverBase}, ${r.serverMost}`);
  const perSession = `${r.serverPerSession.toFixed(1)} (${r.openMost} open)`;
  if (targets.memory) row("  server memory per open session (KiB)", perSession, `at most ${targets.memory}`,
                          r.serverPerSession <= targets.memory);
  else row("  server memory per open session (KiB)", perSession);
  if (targets.cpu) row(`server processor time per key (µs), of ${r.keys}`, r.cpuPerKey.toFixed(1), `at most ${targets.cpu}`,
                       r.cpuPerKey <= targets.cpu);
  else row(`server processor time per key (µs), of ${r.keys}`, r.cpuPerKey.toFixed(1));
  if (r.errors.length) console.log(`  errors: ${[...new Set(r.errors)].join("; ")}`);
}

async function main() {
  console.log("fernapp-web under load: fernapp --hosted behind fernapp-web (Boost.Beast), a client of npm ws");
  console.log(`${"figure".padEnd(50)} ${"measured".padStart(26)}   ${"target".padEnd(18)}`);
  console.log(`(the visitors in ${threads} client threads)`);
  const rounds = [
    [{ name: "200 at a person's pace (80-200 ms a key)", human: 200 }, { p99: 20, memory: 128, cpu: 100 }],
    [{ name: "200 flooding (each key on the last one's echo)", flood: 200 }, {}],
    [{ name: "1,000 at a person's pace", human: 1000 }, { p99: 20, memory: 128 }],
    [{ name: "2,000 at a person's pace", human: 2000 }, { memory: 128 }],
    [{ name: "200 at a person's pace beside 10 flooding", human: 200, flood: 10 }, { p99: 20 }],
    [{ name: "churn: 100 visitors coming and going for 20 s", churners: 100, churnSeconds: 20 }, {}],
    [{ name: "the floor: 200 at a person's pace, the server relaying cat", human: 200, cat: true }, {}],
  ];
  for (const [options, targets] of rounds) {
    if (onlyRound && !options.name.includes(onlyRound)) continue;
    try {
      report(await round(options), targets);
    } catch (e) {
      console.log(`\n${options.name}: FAILED: ${e.message}`);
      missed++;
    }
  }
  if (missed) {
    console.error(`bench: ${missed} web figure(s) missed their targets`);
    process.exit(1);
  }
}

// The pieces the side-by-side comparison (web_compare.cjs) runs too; its
// visitors run in this file's worker threads.
module.exports = { inWorkers, cpuMicroseconds, catServer, percentile, threads, buildDir };

if (!isMainThread) {
  runWorker();
} else if (require.main === module) {
  main().catch((e) => {
    console.error(e);
    process.exit(1);
  });
}
