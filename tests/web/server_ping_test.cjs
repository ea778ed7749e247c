// fernapp-web pings a socket that has said nothing for the ping time, and
// closes one that leaves the ping unanswered as long again; a visitor's page
// that answers (as browsers do) keeps its session. The ping time is 3 s here
// (`--ping-seconds`; 60 by default).
"use strict";

const { test } = require("node:test");
const h = require("./harness.cjs");
const { assert } = h;

test("a socket that answers pings stays; one that does not is closed after the ping time more", async () => {
  const WebSocket = h.webRequire("ws");
  await h.withServer({ args: ["--ping-seconds", "3"] }, async ({ server }) => {
    const open = (autoPong) =>
      new Promise((resolve, reject) => {
        const socket = new WebSocket(`ws://127.0.0.1:${server.port}/`, { autoPong });
        const state = { socket, pings: 0, closedAt: null };
        socket.on("ping", () => state.pings++);
        socket.on("close", () => (state.closedAt = Date.now()));
        socket.on("open", () => resolve(state));
        socket.on("error", reject);
      });
    const started = Date.now();
    const answering = await open(true);
    const silent = await open(false);
    assert.ok(await h.waitFor(() => silent.closedAt !== null, { timeout: 30000, interval: 100 }),
              "the silent socket was never closed");
    const seconds = (silent.closedAt - started) / 1000;
    assert.ok(seconds >= 5.9 && seconds < 9, `closed after ${seconds} s`);
    assert.ok(silent.pings >= 1 && answering.pings >= 1, "no ping came");
    assert.equal(answering.socket.readyState, WebSocket.OPEN, "the answering socket was closed");
    // Beast closes the socket first and then tells the session, which logs.
    assert.ok(await h.waitFor(() => /no answer to a ping for 3 s/.test(server.log)), server.log);
    answering.socket.close();
  });
});
