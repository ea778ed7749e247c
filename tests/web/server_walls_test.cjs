// Each visitor walled off from the others: a session's program and a
// --notify command hold their own descriptors and no other, never the
// listening socket nor another visitor's connection or pipes, so that a
// slow --notify keeps no port from a server started again after SIGTERM.
"use strict";

const { test } = require("node:test");
const fs = require("node:fs");
const path = require("node:path");
const h = require("./harness.cjs");
const { assert } = h;

const keys = h.sampleAnswers.map((a) => a + "\r").join("");

// A process's open descriptors: number to what it is open on.
function descriptors(pid) {
  const out = {};
  for (const fd of fs.readdirSync(`/proc/${pid}/fd`)) {
    try {
      out[fd] = fs.readlinkSync(`/proc/${pid}/fd/${fd}`);
    } catch (e) {
      // closed meanwhile
    }
  }
  return out;
}

function commandLine(pid) {
  try {
    return fs.readFileSync(`/proc/${pid}/cmdline`, "utf8").split("\0").filter(Boolean);
  } catch (e) {
    return [];
  }
}

async function openAtFirstScreen(server) {
  const session = await h.SocketSession.open(server);
  assert.ok(await h.waitFor(() => session.output().includes("Maximum BPS Rate")), "no first screen");
  return session;
}

// A --notify that sleeps (as one that mails slowly would), its pid where it
// can be found.
function slowNotify(dir) {
  const notify = path.join(dir, "notify");
  fs.writeFileSync(notify, "#!/bin/sh\nexec sleep 60\n", { mode: 0o755 });
  fs.chmodSync(dir, 0o755);
  return notify;
}

function kill(pid) {
  try {
    process.kill(pid, "SIGKILL");
  } catch (e) {
    // gone already
  }
}

test("a session's program and a --notify command hold only their own descriptors while others are connected", async () => {
  const root = h.scratchDir("fernapp-walls-");
  let sleeper = null;
  try {
    const notify = slowNotify(root.path);
    await h.withServer({ args: ["--notify", notify] }, async ({ server }) => {
      const others = [];
      for (let i = 0; i < 3; i++) others.push(await openAtFirstScreen(server));
      const applicant = await h.SocketSession.open(server);
      applicant.send(keys);
      await applicant.closed;
      sleeper = await h.waitFor(() => h.childrenOf(server.pid).find((pid) => commandLine(pid)[0] === "sleep"));
      assert.ok(sleeper, "--notify did not run");

      const own = descriptors(server.pid);
      const log = own["2"];
      // The server holds the listening socket and one per visitor.
      assert.ok(Object.values(own).filter((t) => t.startsWith("socket:")).length >= 4, JSON.stringify(own));

      const sessions = h.childrenOf(server.pid).filter((pid) => commandLine(pid).includes("--hosted"));
      assert.equal(sessions.length, 3);
      const held = Object.fromEntries(sessions.map((pid) => [pid, descriptors(pid)]));
      for (const pid of sessions) {
        const mine = held[pid];
        assert.deepEqual(Object.keys(mine).sort(), ["0", "1", "2", "3"], `session ${pid}: ${JSON.stringify(mine)}`);
        for (const fd of ["0", "1", "3"]) assert.match(mine[fd], /^pipe:/, `session ${pid} fd ${fd}`);
        assert.equal(mine["2"], log);
        // Its three pipes are its own: no other session holds one of them.
        for (const other of sessions)
          if (other !== pid)
            for (const fd of ["0", "1", "3"])
              assert.ok(!Object.values(held[other]).includes(mine[fd]), `sessions ${pid} and ${other} share ${mine[fd]}`);
      }

      const notified = descriptors(sleeper);
      assert.deepEqual(Object.keys(notified).sort(), ["0", "1", "2"], JSON.stringify(notified));
      assert.equal(notified["0"], "/dev/null");
      assert.equal(notified["1"], log);
      assert.equal(notified["2"], log);

      for (const session of others) {
        const echo = session.nextMessage();
        session.send("x");
        assert.ok(await echo, "a visitor's session stopped answering");
        await session.close();
      }
    });
  } finally {
    if (sleeper) kill(sleeper);
    root.remove();
  }
});

test("started again right after SIGTERM while a slow --notify still runs, the server listens on its port", async () => {
  const root = h.scratchDir("fernapp-walls-");
  const spool = path.join(root.path, "spool");
  fs.mkdirSync(spool);
  let sleeper = null;
  try {
    const notify = slowNotify(root.path);
    const first = await h.WebServer.start({ spool, args: ["--notify", notify] });
    const applicant = await h.SocketSession.open(first);
    applicant.send(keys);
    await applicant.closed;
    sleeper = await h.waitFor(() => h.childrenOf(first.pid).find((pid) => commandLine(pid)[0] === "sleep"));
    assert.ok(sleeper, "--notify did not run");
    first.process.kill("SIGTERM");
    assert.equal(await first.exit, 0, first.log);
    assert.ok(fs.existsSync(`/proc/${sleeper}`), "the --notify command ended with the server");

    // Started once, on the same port: no second try.
    const again = new h.WebServer(path.join(h.buildDir, "fernapp-web"),
      ["--spool", spool, "--port", String(first.port), ...h.prepareSpool(spool)], first.port, {});
    try {
      assert.ok(await again.ready(), again.log);
      assert.match(again.log, /listening on/);
      assert.doesNotMatch(again.log, /Address already in use/);
      const session = await openAtFirstScreen(again);
      await session.close();
    } finally {
      await again.stop();
    }
  } finally {
    if (sleeper) kill(sleeper);
    root.remove();
  }
});
