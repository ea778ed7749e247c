// `make bench`, the hosted mode under load: fernapp-web on a loopback port
// and 200 visitors at once over the WebSocket protocol (npm ws), each typing
// a whole application, first at a person's pace, then as fast as the echo
// allows. Prints the sessions completed, the files landed (distinct and
// byte-correct), the key echo latency and the private memory per session.
//   node bench/web_load.cjs [BUILD_DIR] [--sessions N]
"use strict";

const fs = require("node:fs");
const os = require("node:os");
const path = require("node:path");
const { Worker, isMainThread, parentPort, workerData } = require("node:worker_threads");
const h = require("../tests/web/harness.cjs");

const args = process.argv.slice(2);
const sessionsArg = args.indexOf("--sessions");
const sessionCount = sessionsArg >= 0 ? Number(args[sessionsArg + 1]) : 200;
const buildDir = args.find((a, i) => !a.startsWith("--") && args[i - 1] !== "--sessions") || h.buildDir;
// The visitors are spread over a few threads, so that the client's own event
// loop does not add to the latency it measures.
const threads = Math.max(1, Math.min(8, Math.floor(os.cpus().length / 3)));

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
// echo; 0 sends it at once.
async function visit(server, i, pace, latencies, onOpen) {
  if (!isMainThread) server = { port: workerData.port };
  const session = await h.SocketSession.open(server);
  onOpen();
  const keys = [];
  for (const text of answersOf(i)) keys.push(...text, "\r");
  let echoed = 0;
  // The first screen first.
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
  await Promise.race([session.closed, h.sleep(30000)]);
  const offered = session.offeredFile();
  return { i, echoed, keys: keys.length, offered, closed: session.socket.readyState === 3 };
}

function percentile(sorted, p) {
  if (sorted.length === 0) return NaN;
  return sorted[Math.min(sorted.length - 1, Math.floor((p / 100) * sorted.length))];
}

// A worker thread: its share of the visitors, started `workerData.delays` ms
// apart; it reports each opening and, at the end, its results.
async function runWorker() {
  const pace = paces[workerData.pace];
  const latencies = [];
  const results = await Promise.all(
    workerData.visitors.map(([i, delay]) =>
      h.sleep(delay).then(() =>
        visit(null, i, pace, latencies, () => parentPort.postMessage({ opened: true })).catch((e) => ({
          i,
          error: e.message,
        })),
      ),
    ),
  );
  for (const r of results) if (r.offered) r.offered.bytes = r.offered.bytes.toString("latin1");
  parentPort.postMessage({ results, latencies });
}

// Runs the visitors in the worker threads; gives their results and latencies.
function runVisitors(server, pace, onOpen) {
  const shares = Array.from({ length: threads }, () => []);
  for (let i = 0; i < sessionCount; i++)
    shares[i % threads].push([i, Math.floor((i * 1000) / sessionCount)]);
  return Promise.all(
    shares.map(
      (visitors) =>
        new Promise((resolve, reject) => {
          const worker = new Worker(__filename, {
            workerData: { port: server.port, pace, visitors },
            argv: process.argv.slice(2),
          });
          worker.on("message", (m) => (m.opened ? onOpen() : resolve(m)));
          worker.on("error", reject);
        }),
    ),
  ).then((parts) => ({
    results: parts.flatMap((p) =>
      p.results.map((r) => (r.offered ? { ...r, offered: { ...r.offered, bytes: Buffer.from(r.offered.bytes, "latin1") } } : r)),
    ),
    latencies: parts.flatMap((p) => p.latencies),
  }));
}

async function round(name, pace) {
  const root = h.scratchDir("fernapp-bench-");
  const spool = path.join(root.path, "spool");
  fs.mkdirSync(spool);
  const server = await h.WebServer.start({
    spool,
    maxforks: sessionCount + 16,
    script: path.join(buildDir, "fernapp-web"),
  });
  // The private memory of every session, the most each one had, sampled
  // every 100 ms while the visitors type.
  const most = new Map();
  const mostDirty = new Map();
  let sampling = true;
  const sampler = (async () => {
    while (sampling) {
      for (const pid of server.sessions()) {
        // Only once the fork has become fernapp.
        let comm = "";
        try {
          comm = fs.readFileSync(`/proc/${pid}/comm`, "utf8").trim();
        } catch (e) {
          continue;
        }
        if (comm !== "fernapp") continue;
        const kib = h.privateKiB(pid);
        if (kib !== null) most.set(pid, Math.max(kib, most.get(pid) || 0));
        const dirty = h.privateKiB(pid, true);
        if (dirty !== null) mostDirty.set(pid, Math.max(dirty, mostDirty.get(pid) || 0));
      }
      await h.sleep(100);
    }
  })();
  const started = Date.now();
  const { results, latencies } = await runVisitors(server, pace, () => {});
  const seconds = (Date.now() - started) / 1000;
  sampling = false;
  await sampler;
  const memory = [...most.values()];
  const dirtySorted = [...mostDirty.values()].sort((a, b) => a - b);
  await server.stop();

  const completed = results.filter((r) => r.offered && r.closed && r.echoed === r.keys).length;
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

  const sorted = latencies.slice().sort((a, b) => a - b);
  const memSorted = memory.slice().sort((a, b) => a - b);
  const errors = results.filter((r) => r.error).map((r) => r.error);
  return {
    name,
    seconds,
    completed,
    files: files.length,
    distinct,
    correct,
    keys: latencies.length,
    median: percentile(sorted, 50),
    p99: percentile(sorted, 99),
    memoryMedian: percentile(memSorted, 50),
    memoryMost: memSorted[memSorted.length - 1],
    memorySampled: memSorted.length,
    dirtyMedian: percentile(dirtySorted, 50),
    dirtyMost: dirtySorted[dirtySorted.length - 1],
    errors,
  };
}

function report(r) {
  const row = (figure, measured, target, ok) =>
    console.log(`${figure.padEnd(44)} ${String(measured).padStart(24)}   ${target.padEnd(24)} ${ok === undefined ? "" : ok ? "ok" : "MISSED"}`);
  console.log(`\n${r.name}: ${sessionCount} sessions at once over WebSocket, ${r.seconds.toFixed(1)} s`);
  row("sessions completed", `${r.completed} of ${sessionCount}`, `all ${sessionCount}`, r.completed === sessionCount);
  row("files landed, distinct", `${r.files}${r.distinct ? ", distinct" : ", NOT distinct"}`, `${sessionCount}, distinct`,
      r.files === sessionCount && r.distinct);
  row("files byte-correct", r.correct, String(sessionCount), r.correct === sessionCount);
  row(`key echo latency, median of ${r.keys} (ms)`, r.median.toFixed(2), "", undefined);
  row("key echo latency, 99th percentile (ms)", r.p99.toFixed(2), "under 20", r.p99 < 20);
  row(`private memory per session, of ${r.memorySampled} (KiB)`, `median ${r.memoryMedian}, most ${r.memoryMost}`,
      "under 1024", r.memoryMost < 1024);
  // The clean private pages are the program's own, counted private while a
  // session is the only one mapping them (the first and the last); the dirty
  // ones are what each session costs.
  row("  of which dirty (KiB)", `median ${r.dirtyMedian}, most ${r.dirtyMost}`, "", undefined);
  if (r.errors.length) console.log(`  errors: ${[...new Set(r.errors)].join("; ")}`);
}

async function main() {
  console.log("fernapp-web under load: fernapp --hosted behind websocketd, a client of npm ws");
  console.log(`${"figure".padEnd(44)} ${"measured".padStart(24)}   ${"target".padEnd(24)}`);
  console.log(`(the visitors in ${threads} client threads)`);
  report(await round("human pace (80-200 ms a key)", "human"));
  report(await round("flood (each key on the last one's echo)", "flood"));
}

if (isMainThread) {
  main().catch((e) => {
    console.error(e);
    process.exit(1);
  });
} else {
  runWorker();
}
