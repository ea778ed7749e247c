// fernapp-web on every core: a thread for each core it may run on, or
// --threads; visitors served on all of them at once; and a server short of
// descriptors refuses a visitor before answering, as a full one does, and
// says so once.
"use strict";

const { test } = require("node:test");
const fs = require("node:fs");
const os = require("node:os");
const path = require("node:path");
const h = require("./harness.cjs");
const { assert } = h;

const keys = h.sampleAnswers.map((a) => a + "\r").join("");

function threadsOf(pid) {
  return fs.readdirSync(`/proc/${pid}/task`).length;
}

// fernapp-web started by `prefix` (a command that then runs it), from a
// script of its own in `dir`.
function wrapped(dir, prefix) {
  const script = path.join(dir, "fernapp-web-wrapped");
  fs.writeFileSync(script, `#!/bin/sh\nexec ${prefix} ${path.join(h.buildDir, "fernapp-web")} "$@"\n`, { mode: 0o755 });
  fs.chmodSync(dir, 0o755);
  return script;
}

test("one thread for each core the process may use, or --threads", async (t) => {
  const root = h.scratchDir("fernapp-threads-");
  try {
    const cores = os.availableParallelism ? os.availableParallelism() : os.cpus().length;
    const cases = [
      { name: "--threads 3", args: ["--threads", "3"], threads: 3 },
      { name: "the two cores taskset allows", script: cores >= 2 ? wrapped(root.path, "taskset -c 0,1") : null,
        args: [], threads: 2 },
    ];
    for (const c of cases) {
      await t.test(c.name, async (st) => {
        if (c.script === null) return st.skip("fewer than two cores");
        await h.withServer({ args: c.args, ...(c.script ? { script: c.script } : {}) }, async ({ server }) => {
          assert.equal(threadsOf(server.pid), c.threads);
          assert.match(server.log, new RegExp(`, ${c.threads} thread\\(s\\)`));
        });
      });
    }
  } finally {
    root.remove();
  }
});

test("twelve applications at once over four threads: each lands, each session its own", async () => {
  await h.withServer({ args: ["--threads", "4"] }, async ({ spool, server }) => {
    const sessions = await Promise.all(Array.from({ length: 12 }, () => h.SocketSession.open(server)));
    for (const session of sessions) session.send(keys);
    await Promise.all(sessions.map((s) => s.closed));
    // Eight characters before the dot, as DOS names them.
    const numbered = (n) => `${"Morris".slice(0, 7 - String(n).length)}~${n}.app`;
    const names = ["Morris.app", ...Array.from({ length: 11 }, (_, i) => numbered(i + 1))];
    assert.deepEqual(h.filesUnder(spool).sort(), names.sort());
    for (const name of names) assert.deepEqual(fs.readFileSync(path.join(spool, name)), h.sampleFile());
    const offered = sessions.map((s) => s.offeredFile().name).sort();
    assert.deepEqual(offered, names.sort());
    assert.ok(await h.waitFor(() => (server.log.match(/ end: completed/g) || []).length === 12), server.log);
    assert.ok(await h.waitFor(async () => (await (await fetch(new URL("/healthz", server.url))).json()).open === 0));
  });
});

test("short of descriptors: the visitor is refused before the handshake's answer as by a full server, logged once", async () => {
  const root = h.scratchDir("fernapp-threads-");
  try {
    const script = wrapped(root.path, "prlimit --nofile=48:48");
    await h.withServer({ script, args: ["--threads", "1"] }, async ({ server }) => {
      const open = [];
      const refused = [];
      for (let i = 0; i < 20 && refused.length < 3; i++) {
        const session = await h.SocketSession.open(server);
        await h.waitFor(() => session.closeCode !== null || session.output().includes("Maximum BPS Rate"));
        if (session.closeCode === null) open.push(session);
        else refused.push(session);
      }
      assert.ok(open.length > 0, "no visitor was served");
      assert.equal(refused.length, 3, `${open.length} served, none refused`);
      for (const session of refused) {
        assert.equal(session.closeCode, 4503);
        assert.equal(session.output().length, 0);
      }
      assert.equal((server.log.match(/no descriptor free/g) || []).length, 1, server.log);
      assert.doesNotMatch(server.log, /cannot start a session/);
      // A place given back is taken again.
      await open.pop().close();
      assert.ok(await h.waitFor(() => server.sessions().length === open.length));
      const again = await h.SocketSession.open(server);
      assert.ok(await h.waitFor(() => again.output().includes("Maximum BPS Rate")), server.log);
      for (const session of [...open, again]) await session.close();
    });
  } finally {
    root.remove();
  }
});
