// The end's sentence says what really became of the file, in a real browser
// (Debian's chromium through playwright-core, fernapp-web on a loopback
// port): with no delivery set up the file has been received (it lies in the
// spool); mailed through Debian's msmtp to an SMTP server on loopback it has
// reached the coordinator; a mail that fails leaves the applicant told to
// send the file by hand. The sentence is a status, said last.
"use strict";

const { test } = require("node:test");
const childProcess = require("node:child_process");
const fs = require("node:fs");
const path = require("node:path");
const h = require("./harness.cjs");
const { assert } = h;

const chromium = h.useBrowser();

// An SMTP server on loopback (tests/peers/smtp_sink.py) storing into `dir`,
// in a process group of its own; `stop` ends it by its pid.
async function mailSink(dir) {
  const sink = childProcess.spawn("/usr/bin/python3", [path.join(h.sourceDir, "tests", "peers", "smtp_sink.py"), dir], {
    stdio: "ignore",
    detached: true,
  });
  const portFile = path.join(dir, "port");
  const ready = await h.waitFor(() => fs.existsSync(portFile) && fs.readFileSync(portFile, "utf8").trim());
  return {
    port: ready ? Number(fs.readFileSync(portFile, "utf8")) : null,
    stop: () => {
      try {
        process.kill(-sink.pid, "SIGTERM");
      } catch (e) {
        // gone already
      }
    },
  };
}

// msmtp as the sessions' sendmail, handing mail to `port` on loopback: a
// script that names its configuration (the sessions get no HOME).
function msmtpSendmail(root, port) {
  const rc = path.join(root, "msmtprc");
  fs.writeFileSync(rc, `defaults\nauth off\ntls off\naccount default\nhost 127.0.0.1\nport ${port}\nfrom fernapp@localhost\n`, { mode: 0o644 });
  const script = path.join(root, "sendmail");
  fs.writeFileSync(script, `#!/bin/sh\nexec /usr/bin/msmtp -C '${rc}' "$@"\n`, { mode: 0o755 });
  return script;
}

// Each delivery set-up, and the end's sentence for it.
const endings = [
  {
    name: "no delivery set up: the file has been received, in the spool",
    mail: null,
    says: "Your application has been received as Morris.app.",
  },
  {
    name: "a mail that msmtp delivered: it has reached the coordinator",
    mail: "delivered",
    says: "Your application has reached the coordinator as Morris.app.",
  },
  {
    name: "a mail that failed (no server listens): the applicant sends the file",
    mail: "failed",
    says:
      "Your application has been received as Morris.app, but it could not be passed on to the coordinator: " +
      "download your copy below and send it to the coordinator yourself.",
  },
];

for (const ending of endings) {
  test(`the end's sentence for ${ending.name}`, async (t) => {
    if (!chromium.browser) return t.skip("chromium is not installed");
    if (ending.mail && !fs.existsSync("/usr/bin/msmtp")) return t.skip("msmtp is not installed: run scripts/setup.sh --test");
    const root = h.scratchDir();
    fs.chmodSync(root.path, 0o755);
    const mailDir = path.join(root.path, "mail");
    fs.mkdirSync(mailDir);
    let sink = null;
    const env = {};
    try {
      if (ending.mail === "delivered") {
        sink = await mailSink(mailDir);
        assert.ok(sink.port, "the SMTP server did not start");
      }
      if (ending.mail) {
        env.FERNAPP_SENDMAIL = msmtpSendmail(root.path, sink ? sink.port : await h.freePort());
        env.FERNAPP_COORDINATOR_EMAIL = "coordinator@example.org";
      }
      const spool = path.join(root.path, "spool");
      fs.mkdirSync(spool);
      const server = await h.WebServer.start({ spool, env });
      try {
        const visitor = await h.openVisitor(chromium.browser, server);
        const { page } = visitor;
        try {
          await page.evaluate(() => {
            window.ends = [];
            new MutationObserver(() => window.ends.push(document.getElementById("outcome").textContent)).observe(
              document.getElementById("outcome"),
              { childList: true, characterData: true, subtree: true },
            );
          });
          for (const text of h.sampleAnswers) await h.answer(page, text);
          assert.ok(await h.waitFor(async () => (await h.sessionState(page)) === "ended", { timeout: 30000 }), server.log);
          assert.equal(await page.getAttribute("#outcome", "role"), "status");
          assert.equal(await page.textContent("#outcome"), ending.says, (await h.pageScreen(page)).rows.join("\n"));
          // Said once, and not changed after.
          assert.deepEqual(await page.evaluate(() => window.ends), [ending.says]);
          if (ending.mail === "delivered") assert.ok(fs.existsSync(path.join(mailDir, "1.eml")), "no mail arrived");
          assert.deepEqual(visitor.errors, []);
        } finally {
          await visitor.close();
        }
      } finally {
        await server.stop();
      }
    } finally {
      if (sink) sink.stop();
      root.remove();
    }
  });
}
