// fernapp-web as an operator runs it: it will not start on a spool its user
// cannot write, nor as root without a user to become; landed files get the
// coordinator's group; --notify hears of each file; the log tells each
// session's start, end and file; the delivery lines name no server path.
"use strict";

const { test } = require("node:test");
const childProcess = require("node:child_process");
const fs = require("node:fs");
const path = require("node:path");
const h = require("./harness.cjs");
const { assert } = h;

const keys = h.sampleAnswers.map((a) => a + "\r").join("");
const script = path.join(h.buildDir, "fernapp-web");
const asRoot = process.getuid() === 0;

// fernapp-web run to its refusal: its exit status and what it said.
function refusal(args) {
  const run = childProcess.spawnSync(script, ["--port", "1", ...args], { encoding: "utf8", timeout: 60000 });
  return { status: run.status, stderr: run.stderr };
}

// One whole application through a session; the server's answer to it.
async function applyOnce(server) {
  const session = await h.SocketSession.open(server);
  session.send(keys);
  await session.closed;
  return session;
}

test("a spool the server's user cannot write: it does not start, and says why", () => {
  const root = h.scratchDir();
  try {
    const spool = path.join(root.path, "spool");
    fs.mkdirSync(spool, { mode: 0o755 });
    fs.chmodSync(root.path, 0o755);
    // As root, the spool stays root's and the server runs as nobody; as
    // anyone else, the spool is made read-only.
    const args = ["--spool", spool];
    if (asRoot) args.push("--user", h.serviceUser.name);
    else fs.chmodSync(spool, 0o555);
    const run = refusal(args);
    assert.equal(run.status, 2, run.stderr);
    assert.match(run.stderr, /spool: cannot create a file there as user \S+: Permission denied/);
    assert.deepEqual(fs.readdirSync(spool), []);
  } finally {
    root.remove();
  }
});

test("started as root, it refuses unless --user names whom to run as", (t) => {
  if (!asRoot) return t.skip("not run as root");
  const root = h.scratchDir();
  try {
    const cases = [
      { name: "no --user", args: [], message: /started as root: .* give --user NAME/ },
      { name: "a user that does not exist", args: ["--user", "no-such-user-here"], message: /no such user/ },
      { name: "root itself", args: ["--user", "root"], message: /that user is root/ },
    ];
    for (const c of cases) {
      const run = refusal(["--spool", root.path, ...c.args]);
      assert.equal(run.status, 2, `${c.name}: ${run.stderr}`);
      assert.match(run.stderr, c.message, c.name);
    }
  } finally {
    root.remove();
  }
});

test("landed files: 0600, or 0640 of --group or of a setgid spool's group", async (t) => {
  if (!asRoot) return t.skip("the groups need root to set up");
  const nogroup = h.serviceUser.gid;
  const cases = [
    { name: "no group: the owner's alone", args: [], mode: 0o600 },
    { name: "--group nogroup", args: ["--group", "nogroup"], mode: 0o640, gid: nogroup },
    { name: "a setgid spool of nogroup", setgid: true, args: [], mode: 0o640, gid: nogroup },
  ];
  for (const c of cases) {
    await t.test(c.name, async () => {
      const root = h.scratchDir();
      const spool = path.join(root.path, "spool");
      fs.mkdirSync(spool);
      // The spool's group is taken when the server starts.
      if (c.setgid) {
        h.prepareSpool(spool);
        fs.chmodSync(spool, 0o2770);
      }
      const server = await h.WebServer.start({ spool, args: c.args });
      try {
        await applyOnce(server);
        const st = fs.statSync(path.join(spool, "Morris.app"));
        assert.equal(st.mode & 0o7777, c.mode);
        if (c.gid !== undefined) assert.equal(st.gid, c.gid);
      } finally {
        await server.stop();
        root.remove();
      }
    });
  }
});

test("a --group its user is not in: the server does not start", (t) => {
  if (!asRoot) return t.skip("needs root to run as another user");
  const root = h.scratchDir();
  try {
    const spool = path.join(root.path, "spool");
    fs.mkdirSync(spool);
    const args = [...h.prepareSpool(spool), "--spool", spool, "--group", "root"];
    const run = refusal(args);
    assert.equal(run.status, 2, run.stderr);
    assert.match(run.stderr, /cannot give a file the group 0 as user nobody: Operation not permitted/);
    assert.deepEqual(fs.readdirSync(spool), []);
  } finally {
    root.remove();
  }
});

test("--notify runs with each landed file's path; its failure is logged, the visitor never sees it", async () => {
  const root = h.scratchDir("fernapp-notify-");
  try {
    const heard = path.join(root.path, "heard");
    fs.mkdirSync(heard, { mode: 0o777 });
    fs.chmodSync(heard, 0o777);
    fs.chmodSync(root.path, 0o755);
    const notify = path.join(root.path, "notify");
    fs.writeFileSync(notify, `#!/bin/sh\nprintf '%s\\n' "$#" "$1" >>${heard}/args\nexit 3\n`, { mode: 0o755 });
    await h.withServer({ args: ["--notify", notify] }, async ({ spool, server }) => {
      const session = await applyOnce(server);
      // Both lines written: the file is there as soon as the script opens it.
      const args = path.join(heard, "args");
      assert.ok(await h.waitFor(() => fs.existsSync(args) && fs.readFileSync(args, "utf8").split("\n").length > 2));
      assert.equal(fs.readFileSync(args, "utf8"), `1\n${fs.realpathSync(spool)}/Morris.app\n`);
      assert.ok(await h.waitFor(() => /notify failed: .*notify exited 3, for .*Morris\.app/.test(server.log)),
                server.log);
      assert.doesNotMatch(session.output().toString("latin1"), /notify/);
    });
  } finally {
    root.remove();
  }
});

test("one log line for each session's start, its file and its end; never an answer", async () => {
  await h.withServer({}, async ({ server }) => {
    await applyOnce(server);
    const left = await h.SocketSession.open(server);
    await left.close();
    assert.ok(await h.waitFor(() => (server.log.match(/ end: /g) || []).length === 2), server.log);
    // Each line begins with its time (standard error is no journal here).
    const stamp = /^\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d\.\d{3}Z /;
    for (const line of server.log.split("\n").filter((l) => l.includes("fernapp-web: ")))
      assert.match(line, stamp);
    const lines = server.log
      .split("\n")
      .filter((l) => / session \d+ /.test(l))
      .map((l) => l.replace(stamp, ""));
    assert.match(lines[0], /^fernapp-web: session 1 start: client 127\.0\.0\.1, pid \d+$/);
    assert.ok(lines.includes("fernapp-web: session 1 landed: Morris.app, client 127.0.0.1"), server.log);
    assert.ok(lines.some((l) => /^fernapp-web: session 1 end: completed \(exit 0\), client 127\.0\.0\.1$/.test(l)));
    assert.ok(lines.some((l) => /^fernapp-web: session 2 end: left /.test(l)), server.log);
    for (const answer of ["The Sample Board", "Morrison", "1-555-555-0199", "SampleBBS"])
      assert.ok(!server.log.includes(answer), answer);
  });
});

test("in a hosted session the delivery lines name no path of the server", async () => {
  const root = h.scratchDir("fernapp-outbound-");
  try {
    const outbound = path.join(root.path, "outbound");
    fs.mkdirSync(outbound, { mode: 0o777 });
    fs.chmodSync(outbound, 0o777);
    fs.chmodSync(root.path, 0o755);
    // The outbound's group is the mailer's, which the server's user is in;
    // as root the server runs as nobody.
    if (process.getuid() === 0) fs.chownSync(outbound, 65534, 65534);
    await h.withServer({ env: { FERNAPP_OUTBOUND: outbound } }, async ({ server }) => {
      const text = (await applyOnce(server)).output().toString("latin1");
      assert.match(text, /Morris\.app queued for \d+:\d+\/\d+\./);
      assert.ok(!text.includes(root.path), "the outbound's path reached the page");
    });
    await h.withServer({ env: { FERNAPP_OUTBOUND: path.join(root.path, "none", "outbound") } }, async ({ server }) => {
      const text = (await applyOnce(server)).output().toString("latin1");
      assert.match(text, /Morris\.app not queued: /);
      assert.ok(!text.includes(root.path), "the outbound's path reached the page");
      assert.ok(server.log.includes("Morris.app not queued: "), server.log);
    });
  } finally {
    root.remove();
  }
});

test("where standard error is the journal (JOURNAL_STREAM names it), the lines carry no time", async (t) => {
  const root = h.scratchDir("fernapp-journal-");
  try {
    const spool = path.join(root.path, "spool");
    fs.mkdirSync(spool);
    const asUser = h.prepareSpool(spool);
    const cases = [
      { name: "the journal's stream", journal: true, stamped: false },
      { name: "another file named", journal: false, stamped: true },
    ];
    for (const c of cases) {
      await t.test(c.name, async () => {
        const logPath = path.join(root.path, `log-${c.journal}`);
        const log = fs.openSync(logPath, "w+");
        const other = fs.statSync(root.path);
        const named = c.journal ? fs.fstatSync(log) : other;
        const port = await h.freePort();
        const server = childProcess.spawn(script, ["--spool", spool, "--port", String(port), ...asUser], {
          env: { ...process.env, JOURNAL_STREAM: `${named.dev}:${named.ino}` },
          stdio: ["ignore", "ignore", log],
          detached: true,
        });
        try {
          assert.ok(await h.waitFor(() => fs.readFileSync(logPath, "utf8").includes("listening on")));
          const line = fs.readFileSync(logPath, "utf8").split("\n")[0];
          if (c.stamped) assert.match(line, /^\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d\.\d{3}Z fernapp-web: listening on /);
          else assert.match(line, /^fernapp-web: listening on /);
        } finally {
          process.kill(-server.pid, "SIGTERM");
          await new Promise((resolve) => (server.exitCode !== null ? resolve() : server.on("exit", resolve)));
          fs.closeSync(log);
        }
      });
    }
  } finally {
    root.remove();
  }
});

// /metrics read back by Prometheus's own parser (python3-prometheus-client):
// the families and their samples.
function parsedMetrics(text) {
  const script = [
    "import json, sys",
    "from prometheus_client.parser import text_string_to_metric_families",
    "out = {}",
    "for family in text_string_to_metric_families(sys.stdin.read()):",
    "    for s in family.samples:",
    "        key = s.name + ''.join('{%s=%s}' % kv for kv in sorted(s.labels.items()))",
    "        out[key] = [family.type, s.value]",
    "print(json.dumps(out))",
  ].join("\n");
  const run = childProcess.spawnSync("/usr/bin/python3", ["-c", script], { input: text, encoding: "utf8" });
  if (run.status !== 0) throw new Error(run.stderr);
  return JSON.parse(run.stdout);
}

const havePrometheusParser =
  childProcess.spawnSync("/usr/bin/python3", ["-c", "import prometheus_client"]).status === 0;

test("/metrics: the counters in Prometheus's text format, from the allowed addresses alone", async (t) => {
  if (!havePrometheusParser) return t.skip("python3-prometheus-client is not installed (make setup-test)");
  await h.withServer({ maxforks: 1 }, async ({ server }) => {
    await applyOnce(server);
    const held = await h.SocketSession.open(server);
    assert.ok(await h.waitFor(() => held.output().includes("Maximum BPS Rate")));
    const refused = await h.SocketSession.open(server);
    await refused.closed;
    await held.close();
    assert.ok(await h.waitFor(() => (server.log.match(/ end: /g) || []).length === 2), server.log);

    const answer = await fetch(new URL("/metrics", server.url));
    assert.equal(answer.status, 200);
    assert.match(answer.headers.get("content-type"), /^text\/plain; version=0\.0\.4/);
    const m = parsedMetrics(await answer.text());
    assert.deepEqual(m["fernapp_web_sessions_started_total"], ["counter", 2]);
    assert.deepEqual(m["fernapp_web_sessions_ended_total{reason=completed}"], ["counter", 1]);
    assert.deepEqual(m["fernapp_web_sessions_ended_total{reason=left}"], ["counter", 1]);
    assert.deepEqual(m["fernapp_web_files_landed_total"], ["counter", 1]);
    assert.deepEqual(m["fernapp_web_write_failures_total"], ["counter", 0]);
    assert.deepEqual(m["fernapp_web_refusals_total{limit=maxforks}"], ["counter", 1]);
    assert.deepEqual(m["fernapp_web_refusals_total{limit=per_client}"], ["counter", 0]);
    assert.deepEqual(m["fernapp_web_sessions_open"], ["gauge", 0]);
    assert.deepEqual(m["fernapp_web_places"], ["gauge", 1]);
    assert.deepEqual(m["fernapp_web_spool_takes_files"], ["gauge", 1]);

    // A request a proxy passed on is a visitor's, whatever address it came from.
    for (const header of [{ "X-Forwarded-For": "127.0.0.1" }, { Forwarded: "for=127.0.0.1" }]) {
      const proxied = await fetch(new URL("/metrics", server.url), { headers: header });
      assert.equal(proxied.status, 404, JSON.stringify(header));
    }
  });
  const others = [
    { name: "--metrics-allow none", args: ["--metrics-allow", "none"] },
    { name: "another address only", args: ["--metrics-allow", "192.0.2.1,2001:db8::1"] },
  ];
  for (const c of others) {
    await t.test(c.name, async () => {
      await h.withServer({ args: c.args }, async ({ server }) => {
        assert.equal((await fetch(new URL("/metrics", server.url))).status, 404);
      });
    });
  }
  await t.test("an address list with a name in it is refused at start", () => {
    const run = refusal(["--spool", "/tmp", "--metrics-allow", "127.0.0.1,localhost"]);
    assert.equal(run.status, 2);
    assert.match(run.stderr, /--metrics-allow must be addresses joined by ",", or none/);
  });
});

test("a last name with a directory part lands nothing below the spool's top level, even where that directory is", async () => {
  await h.withServer({ args: [] }, async ({ spool, server }) => {
    fs.mkdirSync(path.join(spool, "d"));
    if (asRoot) fs.chownSync(path.join(spool, "d"), h.serviceUser.uid, h.serviceUser.gid);
    const session = await h.SocketSession.open(server);
    session.send(h.answersWithLastName("d/Mor").map((a) => a + "\r").join(""));
    assert.ok(await h.waitFor(() => session.output().toString("latin1").includes("Path not found")),
              session.output().toString("latin1").slice(-400));
    session.send("\r");
    await session.close();
    assert.deepEqual(h.filesUnder(spool), []);
    assert.doesNotMatch(server.log, /landed/);
  });
});
