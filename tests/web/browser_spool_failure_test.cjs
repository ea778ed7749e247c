// A spool that fails after the server has started, in a real browser: the
// visitor who typed the whole form keeps the application all the same. The
// completion screen comes as for a file landed, the page offers the file
// from the bytes that came with it and says plainly that it must be sent by
// hand; the log names the reason, /healthz answers 503 with it, /metrics
// counts the write failure. The spool is a small tmpfs of its own (mounted
// as root in a scratch directory, unmounted after), filled, made read-only,
// or the spool directory removed, once the visitor's session has begun.
"use strict";

const { test } = require("node:test");
const childProcess = require("node:child_process");
const fs = require("node:fs");
const path = require("node:path");
const h = require("./harness.cjs");
const { assert } = h;

const chromium = h.useBrowser();
const asRoot = process.getuid() === 0;

// Fills the file system under `dir` to its last byte.
function fill(dir) {
  const run = childProcess.spawnSync("dd", ["if=/dev/zero", `of=${path.join(dir, "filler")}`, "bs=64k"], {
    encoding: "utf8",
  });
  assert.match(run.stderr, /No space left on device/, run.stderr);
}

const failures = [
  { name: "the tmpfs filled", reason: "No space left on device", breakSpool: (spool) => fill(spool) },
  {
    name: "the spool made read-only",
    reason: "Read-only file system",
    breakSpool: (spool) => childProcess.execFileSync("mount", ["-o", "remount,ro", spool]),
  },
  {
    name: "the spool directory removed",
    reason: "No such file or directory",
    inner: true,
    breakSpool: (spool) => fs.rmSync(spool, { recursive: true }),
  },
];

// Unmounts `dir` once nothing holds it (a session's program that is still
// ending keeps it busy a moment), lazily as the last resort; true once it is
// no mount any more, so that the scratch directory can go.
async function unmount(dir) {
  const mounted = () => fs.readFileSync("/proc/mounts", "utf8").split("\n").some((l) => l.split(" ")[1] === dir);
  await h.waitFor(() => childProcess.spawnSync("umount", [dir]).status === 0 || !mounted(), { timeout: 10000 });
  if (mounted()) childProcess.spawnSync("umount", ["-l", dir]);
  return !mounted();
}

const kept =
  "Your application file could not be stored on the server: download it and send it to the coordinator yourself.";

test("a spool that fails after start: the visitor keeps the file, the operator hears why", async (t) => {
  if (!chromium.browser) return t.skip("chromium is not installed");
  if (!asRoot) return t.skip("mounting the small tmpfs needs root (run the suite as root, as CI does)");
  for (const c of failures) {
    await t.test(c.name, async () => {
      const root = h.scratchDir("fernapp-spool-fail-");
      const mount = path.join(root.path, "mnt");
      fs.mkdirSync(mount);
      childProcess.execFileSync("mount", ["-t", "tmpfs", "-o", "size=2m,mode=0755", `fernapp-test-${process.pid}`, mount]);
      // The spool is the mount itself, or a directory on it that can go.
      const spool = c.inner ? path.join(mount, "spool") : mount;
      if (c.inner) fs.mkdirSync(spool);
      let server;
      let visitor;
      try {
        server = await h.WebServer.start({ spool });
        const healthAt = async () => {
          const answer = await fetch(new URL("/healthz", server.url));
          return { status: answer.status, body: await answer.json() };
        };
        assert.equal((await healthAt()).status, 200);
        visitor = await h.openVisitor(chromium.browser, server);
        const { page } = visitor;
        c.breakSpool(spool);
        // The spool is looked at again at most once a second.
        let health;
        await h.waitFor(async () => (health = await healthAt()).status !== 200, { timeout: 5000 });
        assert.equal(health.status, 503, JSON.stringify(health.body));
        assert.equal(health.body.ok, false);
        assert.equal(health.body.reason, `the spool cannot take a file: ${c.reason}`);

        for (const text of h.sampleAnswers) await h.answer(page, text);
        assert.ok(await h.waitFor(async () => (await h.sessionState(page)) === "ended"), server.log);
        // The completion screen as for a file written.
        const screen = await h.pageScreen(page);
        assert.equal(screen.rows[4], " ".repeat(29) + "Morris.app completed!");
        assert.equal(await page.textContent("#outcome"), kept);
        assert.equal(await page.title(), "Application not stored - Fernwire application");
        const link = page.locator("#download-link");
        assert.equal(await link.textContent(), "Download Morris.app");
        const [download] = await Promise.all([page.waitForEvent("download"), link.click()]);
        assert.equal(download.suggestedFilename(), "Morris.app");
        assert.deepEqual(fs.readFileSync(await download.path()), h.sampleFile());
        assert.deepEqual(visitor.errors, []);

        assert.ok(await h.waitFor(() => / session 1 end: /.test(server.log)), server.log);
        assert.match(server.log, new RegExp(` session 1 not landed: ${c.reason}, client 127\\.0\\.0\\.1\\n`));
        assert.match(server.log, / session 1 end: not landed \(exit 0\), client 127\.0\.0\.1\n/);
        assert.doesNotMatch(server.log, / landed: Morris/);
        if (fs.existsSync(spool)) assert.ok(!fs.readdirSync(spool).some((n) => n.endsWith(".app")));
        const metrics = await (await fetch(new URL("/metrics", server.url))).text();
        assert.match(metrics, /^fernapp_web_write_failures_total 1$/m);
        assert.match(metrics, /^fernapp_web_files_landed_total 0$/m);
        assert.match(metrics, /^fernapp_web_sessions_ended_total\{reason="not_landed"\} 1$/m);
        assert.match(metrics, /^fernapp_web_spool_takes_files 0$/m);
      } finally {
        if (visitor) await visitor.close();
        if (server) await server.stop();
        if (await unmount(mount)) root.remove();
      }
    });
  }
});

test("the terminal program's full disk is unchanged: the failure report, no completion screen", async (t) => {
  if (!asRoot) return t.skip("mounting the small tmpfs needs root (run the suite as root, as CI does)");
  const root = h.scratchDir("fernapp-disk-full-");
  const dir = path.join(root.path, "mnt");
  fs.mkdirSync(dir);
  childProcess.execFileSync("mount", ["-t", "tmpfs", "-o", "size=1m", `fernapp-test-${process.pid}`, dir]);
  const tmux = new h.TmuxRun(dir);
  try {
    assert.ok(await h.waitFor(() => tmux.screen().rows[4].startsWith("BBS Name")), tmux.screen().rows.join("\n"));
    fill(dir);
    for (const text of h.sampleAnswers) {
      tmux.answer(text);
      await h.sleep(30);
    }
    assert.ok(
      await h.waitFor(() => tmux.screen().rows.some((r) => r.startsWith("Disk full in line"))),
      tmux.screen().rows.join("\n"),
    );
    assert.ok(!tmux.screen().rows.some((r) => r.includes("completed!")));
  } finally {
    tmux.stop();
    if (await unmount(dir)) root.remove();
  }
});
