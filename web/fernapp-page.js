// The page of fernapp's hosted mode: one xterm.js terminal of 80x25 on a
// WebSocket, over which websocketd runs one fernapp for this visitor. The page
// is a pipe: the socket's bytes go to the terminal, the terminal's keys go to
// the socket. All behaviour stays in the program; the page only consumes the
// program's private sequences (OSC 7707): a tone, the written file, and why
// the session ended.
import { Terminal } from "./xterm.module.js";

// The 16 colours of the DOS text palette, in xterm's ANSI order.
const dosTheme = {
  background: "#000000",
  foreground: "#aaaaaa",
  cursor: "#aaaaaa",
  cursorAccent: "#000000",
  black: "#000000",
  red: "#aa0000",
  green: "#00aa00",
  yellow: "#aa5500",
  blue: "#0000aa",
  magenta: "#aa00aa",
  cyan: "#00aaaa",
  white: "#aaaaaa",
  brightBlack: "#555555",
  brightRed: "#ff5555",
  brightGreen: "#55ff55",
  brightYellow: "#ffff55",
  brightBlue: "#5555ff",
  brightMagenta: "#ff55ff",
  brightCyan: "#55ffff",
  brightWhite: "#ffffff",
};
const palette = [
  dosTheme.black, dosTheme.red, dosTheme.green, dosTheme.yellow,
  dosTheme.blue, dosTheme.magenta, dosTheme.cyan, dosTheme.white,
  dosTheme.brightBlack, dosTheme.brightRed, dosTheme.brightGreen, dosTheme.brightYellow,
  dosTheme.brightBlue, dosTheme.brightMagenta, dosTheme.brightCyan, dosTheme.brightWhite,
];

const statusLine = document.getElementById("status");
const downloadLine = document.getElementById("download");

const term = new Terminal({
  cols: 80,
  rows: 25,
  scrollback: 0,
  allowProposedApi: true, // decorations, for blinking text
  cursorBlink: true,
  cursorStyle: "underline",
  fontFamily: '"FernappMono", monospace',
  fontSize: 18,
  theme: dosTheme,
  drawBoldTextInBrightColors: false,
  minimumContrastRatio: 1,
});
window.fernappTerminal = term;

// ---- Sound: the error tone and the bell through Web Audio.

// Every sound the page was asked for, in order, for whoever wants to know.
window.fernappSounds = [];
let audio = null;
let sounding = null;

// Browsers let a page sound only after a key or a click: the audio context
// is made at the first one.
function wakeAudio() {
  if (!audio && typeof AudioContext === "function") audio = new AudioContext();
  if (audio && audio.state === "suspended") audio.resume();
}
window.addEventListener("keydown", wakeAudio, true);
window.addEventListener("pointerdown", wakeAudio, true);

function stopTone() {
  if (sounding) {
    try {
      sounding.stop();
    } catch (e) {
      // it had ended already
    }
    sounding = null;
  }
}

// A square wave, as a PC speaker gives.
function playTone(hertz, ms) {
  stopTone();
  if (!audio) return;
  const oscillator = audio.createOscillator();
  const gain = audio.createGain();
  oscillator.type = "square";
  oscillator.frequency.value = hertz;
  gain.gain.value = 0.06;
  oscillator.connect(gain).connect(audio.destination);
  oscillator.start();
  oscillator.stop(audio.currentTime + ms / 1000);
  sounding = oscillator;
}

term.onBell(() => {
  window.fernappSounds.push({ kind: "bell", hertz: 800, ms: 250 });
  playTone(800, 250);
});

// ---- The program's private sequences.

function bytesOfHex(hex) {
  if (!/^([0-9a-f]{2})*$/.test(hex)) return null;
  const bytes = new Uint8Array(hex.length / 2);
  for (let i = 0; i < bytes.length; i++) bytes[i] = parseInt(hex.substr(i * 2, 2), 16);
  return bytes;
}

let idleMs = null;

// The written application file, offered as a download made in the page: the
// bytes came with the screen, nothing of the spool is ever asked for.
function offerFile(name, bytes) {
  const link = document.createElement("a");
  link.id = "download-link";
  link.href = URL.createObjectURL(new Blob([bytes], { type: "application/octet-stream" }));
  link.download = name;
  link.textContent = "Download " + name;
  downloadLine.replaceChildren("Keep a copy of your application file: ", link);
  downloadLine.hidden = false;
}

term.parser.registerOscHandler(7707, (data) => {
  const fields = data.split(";");
  const whole = (text) => (/^[0-9]{1,9}$/.test(text) ? Number(text) : null);
  switch (fields[0]) {
    case "tone": {
      const hertz = whole(fields[1]);
      const ms = whole(fields[2]);
      if (hertz !== null && ms !== null) {
        window.fernappSounds.push({ kind: "tone", hertz, ms });
        playTone(hertz, ms);
      }
      break;
    }
    case "tone-stop":
      stopTone();
      break;
    case "file": {
      const name = bytesOfHex(fields[1] || "");
      const bytes = bytesOfHex(fields[2] || "");
      if (name && name.length > 0 && bytes) offerFile(new TextDecoder().decode(name), bytes);
      break;
    }
    case "end":
      if (fields[1] === "idle") idleMs = whole(fields[2]);
      break;
  }
  return true; // consumed: nothing of it reaches the screen
});

// ---- Blinking text: xterm.js keeps the attribute but draws it steadily, so
// each run of blinking cells gets a cover in its background that blinks.

const covers = new Map();

function cssColour(cell) {
  if (cell.isBgPalette()) return palette[cell.getBgColor()] || dosTheme.background;
  if (cell.isBgRGB()) return "#" + cell.getBgColor().toString(16).padStart(6, "0");
  return dosTheme.background;
}

function blinkingRuns() {
  const buffer = term.buffer.active;
  const cell = buffer.getNullCell();
  const runs = new Map();
  for (let y = 0; y < term.rows; y++) {
    const line = buffer.getLine(buffer.viewportY + y);
    if (!line) continue;
    for (let x = 0; x < term.cols; ) {
      line.getCell(x, cell);
      if (!cell.isBlink()) {
        x++;
        continue;
      }
      const bg = cssColour(cell);
      let end = x + 1;
      for (; end < term.cols; end++) {
        line.getCell(end, cell);
        if (!cell.isBlink() || cssColour(cell) !== bg) break;
      }
      runs.set(`${y}:${x}:${end - x}:${bg}`, { y, x, width: end - x, bg });
      x = end;
    }
  }
  return runs;
}

function updateBlinking() {
  const runs = blinkingRuns();
  for (const [key, cover] of covers) {
    if (runs.has(key)) continue;
    cover.marker.dispose();
    covers.delete(key);
  }
  const buffer = term.buffer.active;
  for (const [key, run] of runs) {
    if (covers.has(key)) continue;
    const marker = term.registerMarker(run.y - buffer.cursorY);
    const decoration = term.registerDecoration({ marker, x: run.x, width: run.width, layer: "top" });
    if (!decoration) {
      marker.dispose();
      continue;
    }
    decoration.onRender((element) => {
      element.classList.add("fernapp-blink");
      element.style.backgroundColor = run.bg;
    });
    covers.set(key, { marker, decoration });
  }
}

let blinkPending = false;
term.onWriteParsed(() => {
  if (blinkPending) return;
  blinkPending = true;
  requestAnimationFrame(() => {
    blinkPending = false;
    updateBlinking();
  });
});

// ---- The session.

function endedLine() {
  let line = `The session ended at ${new Date().toLocaleTimeString()}.`;
  if (idleMs !== null) {
    const minutes = Math.round((idleMs / 60000) * 100) / 100;
    line += ` No key was typed for ${minutes} minute${minutes === 1 ? "" : "s"}.`;
  }
  return line;
}

// A socket closed before it opened: the server refused this visitor (every
// place taken) when the page itself can still be fetched, or it is gone.
async function refusedLine() {
  try {
    const answer = await fetch(location.href, { cache: "no-store" });
    if (answer.ok) {
      return "All places are taken just now: please try again in a few minutes.";
    }
  } catch (e) {
    // unreachable
  }
  return "The server cannot be reached: please try again later.";
}

// The server completes the handshake and closes at once with one of these
// when it takes no session for this visitor; no program was started.
const refusals = {
  4503: "All places are taken just now: please try again in a few minutes.",
  4429: "Too many sessions from your address just now: please finish or close one first.",
  4507: "No more applications can be taken just now: please try again tomorrow.",
};

function connect() {
  const url = new URL(location.href);
  url.protocol = url.protocol === "https:" ? "wss:" : "ws:";
  url.hash = "";
  url.search = "";
  const socket = new WebSocket(url.href);
  socket.binaryType = "arraybuffer";
  let opened = false;
  const encoder = new TextEncoder();

  socket.onopen = () => {
    opened = true;
    document.body.dataset.session = "open";
    statusLine.textContent = "Connected: type your answers above, Enter ends each one.";
    term.focus();
  };
  socket.onmessage = (event) => {
    if (event.data instanceof ArrayBuffer) term.write(new Uint8Array(event.data));
    else term.write(String(event.data));
  };
  socket.onclose = (event) => {
    term.options.disableStdin = true;
    term.options.cursorBlink = false;
    stopTone();
    const refusal = refusals[event.code];
    // What the program wrote last is drawn before the line says it ended.
    term.write("", async () => {
      if (refusal) statusLine.textContent = refusal;
      else statusLine.textContent = opened ? endedLine() : await refusedLine();
      document.body.dataset.session = opened && !refusal ? "ended" : "refused";
    });
  };
  term.onData((data) => {
    if (socket.readyState === WebSocket.OPEN) socket.send(encoder.encode(data));
  });
}

async function start() {
  // The font must be there before the terminal measures its cells.
  try {
    await document.fonts.load('18px "FernappMono"');
  } catch (e) {
    // a fallback monospace font then
  }
  term.open(document.getElementById("terminal"));
  connect();
}

start();
