// The page of fernapp's hosted mode: one xterm.js terminal of 80x25 on a
// WebSocket, over which the server runs one fernapp for this visitor. The page
// is a pipe: the socket's bytes go to the terminal, the terminal's keys go to
// the socket. All behaviour stays in the program; the page only consumes the
// program's private sequences (OSC 7707): a tone, the written file, the idle
// warning and the end. Around the screen it offers what a browser's visitor
// needs: a font that fits the window, a key row for touch screens, paste, a
// live region for screen readers and plain words at the end.
import { Terminal } from "./xterm.module.js";
import { answeredWord, endOutcome, keyBytes, questionAt, pastedKeys, screenName, spokenScreen } from "./fernapp-page-parts.js";
import { blinkCells } from "./fernapp-page-screen.js";
import { screenView } from "./fernapp-page-view.js";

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
const outcomeLine = document.getElementById("outcome");
const downloadLine = document.getElementById("download");
const againLine = document.getElementById("again");
const idleWarningLine = document.getElementById("idle-warning");
const spoken = document.getElementById("spoken");
const frame = document.getElementById("frame");

// The page's switches, remembered by the browser.
function remembered(name, fallback) {
  try {
    const value = localStorage.getItem("fernapp-" + name);
    return value === null ? fallback : value === "on";
  } catch (e) {
    return fallback;
  }
}
function remember(name, on) {
  try {
    localStorage.setItem("fernapp-" + name, on ? "on" : "off");
  } catch (e) {
    // a browser that keeps nothing
  }
}
// WCAG AA's contrast for text, unless the visitor asks for the exact DOS palette.
const readableContrast = 4.5;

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
  minimumContrastRatio: remembered("dos-colours", false) ? 1 : readableContrast,
  screenReaderMode: remembered("screen-reader", false),
});
window.fernappTerminal = term;
const blinking = blinkCells(term, palette, dosTheme.background);
// The screen's view in the window, once the terminal is open.
let view = null;
const fitSoon = () => view && view.fitSoon();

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

// ---- Seen as well as heard: each tone and bell flashes the frame (or, for
// a visitor who asked for less motion, changes its border's colour) and is
// said in the live region.

let flashes = 0;
let flashTimer = null;
function signal() {
  flashes++;
  frame.dataset.flashes = String(flashes);
  frame.classList.remove("signal");
  void frame.offsetWidth; // the animation starts again for a second signal
  frame.classList.add("signal");
  clearTimeout(flashTimer);
  flashTimer = setTimeout(() => frame.classList.remove("signal"), 600);
  say("error tone");
}

term.onBell(() => {
  window.fernappSounds.push({ kind: "bell", hertz: 800, ms: 250 });
  playTone(800, 250);
  signal();
});

// ---- The program's private sequences.

function bytesOfHex(hex) {
  if (!/^([0-9a-f]{2})*$/.test(hex)) return null;
  const bytes = new Uint8Array(hex.length / 2);
  for (let i = 0; i < bytes.length; i++) bytes[i] = parseInt(hex.substr(i * 2, 2), 16);
  return bytes;
}

let idleMs = null;
let programEnded = false;
let fileName = null;
let fileStored = true;

// The written application file, offered as a download made in the page: the
// bytes came with the screen, nothing of the spool is ever asked for. A file
// the server could not store is the visitor's only copy, and the page says so.
function offerFile(name, bytes, stored = true) {
  fileName = name;
  const link = document.createElement("a");
  link.id = "download-link";
  link.href = URL.createObjectURL(new Blob([bytes], { type: "application/octet-stream" }));
  link.download = name;
  link.textContent = "Download " + name;
  downloadLine.replaceChildren(stored ? "Keep a copy of your application file: " : "Your only copy: ", link);
  downloadLine.hidden = false;
  fileStored = stored;
}

function showOutcome(text) {
  outcomeLine.textContent = text;
  outcomeLine.hidden = !text;
}

// The program's warning that the idle limit is near; gone at the next key.
function warnIdle(ms) {
  const seconds = Math.max(1, Math.round(ms / 1000));
  const left = seconds >= 60 && seconds % 60 === 0
    ? `${seconds / 60} minute${seconds === 60 ? "" : "s"}`
    : `${seconds} second${seconds === 1 ? "" : "s"}`;
  idleWarningLine.textContent =
    `No key has come for a while: the session ends in ${left} unless you type, and your answers would be discarded.`;
  idleWarningLine.hidden = false;
}
function clearIdleWarning() {
  if (!idleWarningLine.hidden) {
    idleWarningLine.hidden = true;
    idleWarningLine.textContent = "";
  }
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
        signal();
      }
      break;
    }
    case "tone-stop":
      stopTone();
      break;
    case "file":
    case "file-kept": {
      const name = bytesOfHex(fields[1] || "");
      const bytes = bytesOfHex(fields[2] || "");
      if (name && name.length > 0 && bytes) offerFile(new TextDecoder().decode(name), bytes, fields[0] === "file");
      break;
    }
    case "idle-warning": {
      const ms = whole(fields[1]);
      if (ms !== null) warnIdle(ms);
      break;
    }
    case "end":
      programEnded = true;
      if (fields[1] === "idle") idleMs = whole(fields[2]);
      break;
  }
  return true; // consumed: nothing of it reaches the screen
});

// ---- The live region and the page's title: what the form shows, in words.

const spokenLimit = 40;
function say(text) {
  const line = document.createElement("p");
  line.textContent = text;
  spoken.append(line);
  while (spoken.childElementCount > spokenLimit) spoken.firstElementChild.remove();
}

const siteTitle = "Fernwire application";
function nameTitle(name) {
  document.title = name ? `${name} - ${siteTitle}` : siteTitle;
}

let shownBefore = null;
let watchTimer = null;
// The answer last ended with Enter, until the screen has been looked at
// after it: { row, x, text }.
let entered = null;

function terminalRows() {
  const buffer = term.buffer.active;
  const rows = [];
  for (let y = 0; y < term.rows; y++) {
    const line = buffer.getLine(buffer.viewportY + y);
    rows.push(line ? line.translateToString(true) : "");
  }
  return { rows, cursor: [buffer.cursorX, buffer.cursorY] };
}

// Where the cursor came to its row: the start of the field it waits in,
// before any key typed there is echoed.
let arrival = null;
// Whether a key has been typed since the cursor came to its row: until one
// is, the program may still be drawing the question there.
let typedOnRow = false;
function noteArrival() {
  const buffer = term.buffer.active;
  if (arrival && arrival.row === buffer.cursorY && (typedOnRow || buffer.cursorX <= arrival.x)) return;
  if (!arrival || arrival.row !== buffer.cursorY) typedOnRow = false;
  const line = buffer.getLine(buffer.viewportY + buffer.cursorY);
  arrival = { row: buffer.cursorY, x: buffer.cursorX, text: line ? line.translateToString(true) : "" };
}

// The keys typed since the last Enter, while they are plain typing (text,
// Backspace, Esc); `plain` false once an editing key has moved the cursor.
let typed = { text: "", plain: true };
function noteTyped(data) {
  if (data === "\x7f" || data === "\b") typed.text = typed.text.slice(0, -1);
  else if (data === "\x1b") typed.text = "";
  else if (/^[^\x00-\x1f\x7f]+$/.test(data)) typed.text += data;
  else if (data !== "\r") typed.plain = false;
}

// The answer in the field when Enter is typed: what was typed, where it
// was plain typing, else the field's text from where the cursor came to it.
function noteEntered() {
  const { rows, cursor } = terminalRows();
  const squeezed = (text) => text.replace(/\s+/g, " ").trim();
  if (typed.plain && typed.text.length <= cursor[0]) {
    entered = { row: cursor[1], x: cursor[0] - typed.text.length, text: squeezed(typed.text) };
  } else {
    const x = arrival && arrival.row === cursor[1] ? arrival.x : cursor[0];
    entered = { row: cursor[1], x, text: squeezed((rows[cursor[1]] || "").slice(x)) };
  }
  typed = { text: "", plain: true };
}

// The words of the question the cursor waits at: its row before the field.
function questionAtCursor() {
  const { rows, cursor } = terminalRows();
  const x = arrival && arrival.row === cursor[1] ? arrival.x : cursor[0];
  return questionAt(rows, x, cursor[1]);
}

function watchScreen() {
  const now = terminalRows();
  if (arrival && arrival.row === now.cursor[1]) now.arrival = arrival;
  if (!now.rows.some((r) => r.trim())) return;
  now.name = screenName(now.rows) || (shownBefore && shownBefore.name) || null;
  if (!sessionOver) {
    nameTitle(now.name);
    if (now.name === "Form stopped")
      statusLine.textContent =
        "The form has stopped and your answers were not saved: press any key to end the session.";
  }
  const words = spokenScreen(shownBefore, now);
  // An answer the screen does not say itself (a y/n answer asked in the
  // same place as the next, a review choice refused) is said first.
  const answered = answeredWord(shownBefore, now, entered, words);
  if (answered.words) words.unshift(answered.words);
  if (answered.settled) entered = null;
  for (const text of words) say(text);
  shownBefore = now;
}

// The screen said now, if a look at it is pending (before the end's words).
function watchNow() {
  if (watchTimer === null) return;
  clearTimeout(watchTimer);
  watchTimer = null;
  watchScreen();
}

// Looked at shortly after the first write that changed it: a screen drawn in
// a few writes is said once, and typing fast does not hold the words back.
term.onWriteParsed(() => {
  noteArrival();
  if (watchTimer !== null) return;
  watchTimer = setTimeout(() => {
    watchTimer = null;
    watchScreen();
  }, 120);
});

// ---- The switches: the key row, screen reader mode and the DOS colours.

const keyRow = document.getElementById("key-row");
let wholeScreen = false;

// Screen reader mode gives xterm.js's rows to screen readers, and with them
// an assertive live region of its own that reads the raw rows run together:
// it is silenced, and the page's log alone speaks.
function silenceTerminalRegion() {
  if (!term.element) return;
  for (const region of term.element.querySelectorAll(".live-region"))
    if (region.getAttribute("aria-live") !== "off") {
      region.setAttribute("aria-live", "off");
      region.setAttribute("aria-hidden", "true");
    }
}
const touchScreen = matchMedia("(pointer: coarse)").matches || navigator.maxTouchPoints > 0;

function setSwitch(button, on) {
  button.setAttribute("aria-pressed", on ? "true" : "false");
}

function showKeyRow(on) {
  keyRow.hidden = !on;
  setSwitch(document.getElementById("key-row-switch"), on);
  fitSoon();
}

const switches = [
  {
    id: "key-row-switch",
    name: "key-row",
    fallback: touchScreen,
    apply: showKeyRow,
  },
  {
    id: "reader-switch",
    name: "screen-reader",
    fallback: false,
    apply: (on) => {
      term.options.screenReaderMode = on;
      silenceTerminalRegion();
    },
  },
  {
    id: "view-switch",
    name: "whole-screen",
    fallback: false,
    apply: (on) => {
      wholeScreen = on;
      if (view) view.setWhole(on);
    },
  },
  {
    id: "colour-switch",
    name: "dos-colours",
    fallback: false,
    apply: (on) => {
      term.options.minimumContrastRatio = on ? 1 : readableContrast;
    },
  },
];

for (const s of switches) {
  const button = document.getElementById(s.id);
  let on = remembered(s.name, s.fallback);
  setSwitch(button, on);
  s.apply(on);
  button.addEventListener("click", () => {
    on = !on;
    setSwitch(button, on);
    remember(s.name, on);
    s.apply(on);
  });
}

// The key row types into the form as the real keys do. A tap keeps the focus
// (and a phone's keyboard) where it was.
let typingInTerminal = false;
for (const button of keyRow.querySelectorAll("button[data-key]")) {
  button.addEventListener("pointerdown", () => {
    typingInTerminal = document.activeElement === term.textarea;
  });
  button.addEventListener("mousedown", (event) => event.preventDefault());
  button.addEventListener("click", () => {
    const bytes = keyBytes(button.dataset.key, term.modes.applicationCursorKeysMode);
    if (bytes) term.input(bytes, true);
    if (typingInTerminal) term.focus();
    typingInTerminal = false;
  });
}

// ---- Keys and paste.

let sessionOver = false;

term.attachCustomKeyEventHandler((event) => {
  // After the end the keys are the page's: Tab moves on, Enter follows a link.
  if (sessionOver) return false;
  const plain = !event.ctrlKey && !event.altKey && !event.metaKey;
  // Shift+Tab is no key of the form: it leaves the terminal.
  if (event.key === "Tab" && event.shiftKey && plain) return false;
  // Ctrl+V and Cmd+V paste, as in any page, rather than type byte 22.
  if ((event.ctrlKey || event.metaKey) && !event.altKey && (event.key === "v" || event.key === "V")) return false;
  return true;
});

// The room the answer at the cursor has on its row: the columns from the
// end of what its row holds (or the cursor) to the last but one, so that a
// paste never wraps onto the next question's row.
function pasteRoom() {
  const buffer = term.buffer.active;
  const line = buffer.getLine(buffer.viewportY + buffer.cursorY);
  const used = Math.max(buffer.cursorX, line ? line.translateToString(true).length : 0);
  return Math.max(0, term.cols - 1 - used);
}

// A paste is typed as keys up to its first line break, control bytes
// dropped, as much as the answer's room on its row holds.
document.getElementById("terminal").addEventListener(
  "paste",
  (event) => {
    event.preventDefault();
    event.stopImmediatePropagation();
    if (sessionOver) return;
    const paste = pastedKeys(event.clipboardData ? event.clipboardData.getData("text/plain") : "", pasteRoom());
    if (paste.keys) term.input(paste.keys, true);
    if (paste.dropped > 0)
      say(`Pasted ${paste.keys.length} of ${paste.keys.length + paste.dropped} characters: the rest did not fit in the answer.`);
  },
  true,
);

// ---- The session.

const encoder = new TextEncoder();
let socket = null;
let opened = false;

term.onData((data) => {
  if (sessionOver || !socket || socket.readyState !== WebSocket.OPEN) return;
  if (data === "\x16") return; // Ctrl+V by any other way: never byte 22
  clearIdleWarning();
  for (const part of data.split(/(\r)/)) if (part && part !== "\r") noteTyped(part);
  if (data.includes("\r")) {
    noteEntered();
    // The next question may be drawn on this row: where the cursor comes
    // to rest before the next key is the start of its field.
    typedOnRow = false;
  } else {
    typedOnRow = true;
  }
  socket.send(encoder.encode(data));
});

window.addEventListener("beforeunload", (event) => {
  if (document.body.dataset.session !== "open") return;
  event.preventDefault();
  event.returnValue = "";
});

function endedLine() {
  let line = `The session ended at ${new Date().toLocaleTimeString()}.`;
  if (idleMs !== null) {
    const minutes = Math.round((idleMs / 60000) * 100) / 100;
    line += ` No key was typed for ${minutes} minute${minutes === 1 ? "" : "s"}.`;
  }
  return line;
}

// Why the server turned this visitor away, by the status it closed with.
const refusals = {
  4503: "All places are taken just now: please try again in a few minutes.",
  4429: "Too many sessions from your address just now: please finish or close one first.",
  4507: "No more applications can be taken just now: please try again tomorrow.",
};

// A socket closed before it opened: the server refused this visitor (every
// place taken) when the page itself can still be fetched, or it is gone.
async function refusedLine() {
  // The server's own count of places tells a full server from one that did
  // not take this page's connection at all (an address it does not serve).
  try {
    const answer = await fetch(new URL("healthz", location.href), { cache: "no-store" });
    // 503: the server is there but takes no visitor (or no file) just now.
    if (answer.ok || answer.status === 503) {
      const places = await answer.json();
      if (places.free === 0) return refusals[4503];
      return "The server did not take this page's connection: please open the form at the server's own address.";
    }
  } catch (e) {
    // unreachable, or not the form's server
  }
  return "The server cannot be reached: please try again later.";
}

// What the page says once the socket has closed, and where the focus goes.
async function sessionEnded(code) {
  // The last screen is said first, the end's words after it.
  watchNow();
  let state;
  let title;
  if (refusals[code]) {
    state = "refused";
    title = "No place";
    statusLine.textContent = refusals[code];
  } else if (!opened) {
    state = "refused";
    title = "No place";
    statusLine.textContent = await refusedLine();
  } else if (programEnded) {
    state = "ended";
    title = fileName ? (fileStored ? "Application completed" : "Application not stored") : "Session ended";
    statusLine.textContent = endedLine();
    showOutcome(endOutcome({ idle: idleMs !== null, fileName, stored: fileStored, rows: terminalRows().rows }));
  } else {
    state = "lost";
    title = "Connection lost";
    statusLine.textContent = "The connection was lost; your answers were not saved.";
  }
  nameTitle(title);
  endedAt = performance.now();
  document.body.dataset.session = state;
  againLine.hidden = false;
  const link = document.getElementById("download-link");
  const target = link && !downloadLine.hidden ? link : document.getElementById("start-again");
  // As little scrolling as shows it: the last screen stays in view.
  target.focus({ preventScroll: true });
  target.scrollIntoView({ block: "nearest" });
}

function connect() {
  const url = new URL(location.href);
  url.protocol = url.protocol === "https:" ? "wss:" : "ws:";
  url.hash = "";
  url.search = "";
  const current = new WebSocket(url.href);
  socket = current;
  current.binaryType = "arraybuffer";

  let heard = false;
  current.onopen = () => {
    opened = true;
    document.body.dataset.session = "open";
    term.focus();
  };
  current.onmessage = (event) => {
    // Connected once the form speaks: a full server opens the socket only
    // to close it with its reason.
    if (!heard) {
      heard = true;
      statusLine.textContent = "Connected: type your answers above, Enter ends each one.";
    }
    if (event.data instanceof ArrayBuffer) term.write(new Uint8Array(event.data));
    else term.write(String(event.data));
  };
  current.onclose = (event) => {
    sessionOver = true;
    term.options.disableStdin = true;
    term.options.cursorBlink = false;
    stopTone();
    clearIdleWarning();
    // What the program wrote last is drawn before the line says it ended;
    // the cursor goes with the session.
    term.write("\x1b[?25l", () => sessionEnded(event.code));
  };
}

// A new session in the same page, as a reload would start it.
function startAgain() {
  blinking.clear();
  term.reset();
  idleMs = null;
  programEnded = false;
  fileName = null;
  entered = null;
  typed = { text: "", plain: true };
  opened = false;
  sessionOver = false;
  shownBefore = null;
  arrival = null;
  term.options.disableStdin = false;
  term.options.cursorBlink = true;
  showOutcome("");
  downloadLine.hidden = true;
  downloadLine.replaceChildren();
  againLine.hidden = true;
  delete document.body.dataset.session;
  statusLine.textContent = "Connecting...";
  nameTitle(null);
  term.focus();
  connect();
}
// A key meant for the form that comes just after the end lands on the
// button the focus moved to: it starts nothing.
const againPause = 1000;
let endedAt = 0;
document.getElementById("start-again").addEventListener("click", (event) => {
  const byKey = event.detail === 0;
  if (!byKey || performance.now() - endedAt >= againPause) startAgain();
});

async function start() {
  // The font must be there before the terminal measures its cells.
  try {
    await document.fonts.load('18px "FernappMono"');
  } catch (e) {
    // a fallback monospace font then
  }
  term.open(document.getElementById("terminal"));
  // Enter ends each answer and moves on: a phone's keyboard says so.
  term.textarea.setAttribute("enterkeyhint", "next");
  silenceTerminalRegion();
  new MutationObserver(silenceTerminalRegion).observe(term.element, { childList: true, subtree: true });
  view = screenView(term, {
    frame,
    statusLine,
    keyRow,
    label: document.getElementById("typing-label"),
    wholeSwitch: document.getElementById("view-switch"),
    touchScreen,
    labelOf: questionAtCursor,
    whole: wholeScreen,
  });
  window.fernappView = view.state;
  connect();
}

start();
