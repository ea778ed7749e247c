// fernapp-web pings a socket that has said nothing for 60 s, and closes one
// that leaves the ping unanswered for 60 s more; a visitor's page that
// answers (as browsers do) keeps its session. About two minutes long.
"use strict";

const { test } = require("node:test");
const h = require("./harness.cjs");
const { assert } = h;

test("a socket that answers pings stays; one that does not is closed after 60 s more", async () => {
  const WebSocket = h.webRequire("ws");
  await h.withServer({}, async ({ server }) => {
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
    assert.ok(await h.waitFor(() => silent.closedAt !== null, { timeout: 150000, interval: 500 }),
              "the silent socket was never closed");
    const seconds = (silent.closedAt - started) / 1000;
    assert.ok(seconds >= 119 && seconds < 140, `closed after ${seconds} s`);
    assert.ok(silent.pings >= 1 && answering.pings >= 1, "no ping came");
    assert.equal(answering.socket.readyState, WebSocket.OPEN, "the answering socket was closed");
    assert.match(server.log, /no answer to a ping for 60 s/);
    answering.socket.close();
  });
});
