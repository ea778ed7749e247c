// One visitor of fernapp-web over its WebSocket, as the page would be (npm
// ws, binary frames, the page's own origin): types the answers given as
// JSON and waits for the session to end. Writes what the session showed,
// as text, to standard output. Usage: node web_visitor.js PORT ANSWERS_JSON
"use strict";

const path = require("node:path");
const { createRequire } = require("node:module");

const sourceDir = path.resolve(__dirname, "..", "..");
const WebSocket = createRequire(path.join(sourceDir, "web", "package.json"))("ws");

const [port, answersJson] = process.argv.slice(2);
const answers = JSON.parse(answersJson);
const origin = `http://127.0.0.1:${port}`;
const socket = new WebSocket(`ws://127.0.0.1:${port}/`, { origin });
const chunks = [];
const giveUp = setTimeout(() => {
  process.stderr.write("the session did not end\n");
  process.exit(2);
}, 60000);

socket.on("open", () => socket.send(Buffer.from(answers.join("\r") + "\r", "utf8")));
socket.on("message", (data) => chunks.push(Buffer.from(data)));
socket.on("error", (error) => {
  process.stderr.write(String(error) + "\n");
  process.exit(1);
});
socket.on("close", () => {
  clearTimeout(giveUp);
  process.stdout.write(Buffer.concat(chunks).toString("utf8"));
});
