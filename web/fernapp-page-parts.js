// The page's parts that are plain functions of what it is given: the bytes of
// the key row's keys, what a paste types, which screen the form shows, and
// what the live region says of a new screen.

// The bytes each key of the key row sends: those that xterm.js sends for the
// real key, with the cursor keys in the form they take in application
// cursor mode (which the program turns on).
const keyTable = {
  escape: () => "\x1b",
  tab: () => "\t",
  insert: () => "\x1b[2~",
  delete: () => "\x1b[3~",
  home: (app) => (app ? "\x1bOH" : "\x1b[H"),
  end: (app) => (app ? "\x1bOF" : "\x1b[F"),
  left: (app) => (app ? "\x1bOD" : "\x1b[D"),
  right: (app) => (app ? "\x1bOC" : "\x1b[C"),
  backspace: () => "\x7f",
  enter: () => "\r",
  "ctrl-c": () => "\x03",
};

export function keyBytes(name, applicationCursor) {
  const bytes = keyTable[name];
  return bytes ? bytes(applicationCursor) : null;
}

// A paste as keys: the text up to its first line break (one paste fills one
// answer), without control characters (C0, DEL and C1), and no more of it
// than `room` characters (what the answer's row has left); `dropped` counts
// the characters of the line left out for want of room.
export function pastedKeys(text, room = Infinity) {
  const firstLine = String(text).split(/\r|\n/, 1)[0];
  const chars = [...firstLine.replace(/[\u0000-\u001f\u007f-\u009f]/g, "")];
  const kept = chars.slice(0, Math.max(0, room));
  return { keys: kept.join(""), dropped: chars.length - kept.length };
}

// The screens of the form and what tells each apart, the later screens
// first: a screen keeps the text of the one before it until it is cleared,
// and the stop message comes over any screen.
// A screen that is a message `over` the one before it is said by its new
// rows alone.
const screens = [
  { name: "Form stopped", over: true, shows: (text) => text.includes("Press any key to return to system") },
  { name: "Application completed", shows: (text) => /\S+ completed!/.test(text) },
  { name: "Personal details", shows: (text) => text.includes("really almost done") },
  { name: "Board details", shows: (text) => text.includes("almost done") },
  { name: "Protocols", shows: (text) => text.includes("CCITT protocols") },
  { name: "Mailer", shows: (text) => text.includes("Mailer Type") },
  { name: "Node status", shows: (text) => text.includes("Node Status") },
  { name: "Review", shows: (text) => text.includes("Enter 1-6 to correct") },
  { name: "Identification", shows: (text) => /^BBS Name/m.test(text) },
];

// The name of the screen that `rows` (its text, row by row) shows; null for
// one the page does not know.
export function screenName(rows) {
  const screen = screenOf(rows);
  return screen ? screen.name : null;
}

function screenOf(rows) {
  const text = rows.join("\n");
  return screens.find((screen) => screen.shows(text)) || null;
}

const squeeze = (row) => row.replace(/\s+/g, " ").trim();

// What the live region says when the terminal goes from `before` to `now`
// (each { rows, cursor: [x, y], name, arrival }, `before` null at the
// start; arrival, if known, is { x, text }: the column where the cursor came
// to its row and the row's text then): a new screen's whole text; otherwise
// the rows that changed other than the one being typed in (a message, the
// next question of a screen, an answer just entered); and the question at
// the cursor when the cursor has come to a new row, with the answer that
// was in its field when it was asked.
export function spokenScreen(before, now) {
  const said = [];
  const [x, y] = now.cursor;
  const changed = before
    ? now.rows.filter((row, i) => squeeze(row) !== squeeze(before.rows[i] || "")).length
    : now.rows.length;
  const screen = screenOf(now.rows);
  const over = before && screen && screen.over && now.name !== before.name;
  const fresh = !over && (!before || now.name !== before.name || changed > 8);
  if (fresh) {
    const text = now.rows.map(squeeze).filter((r) => r).join("\n");
    if (text) said.push(text);
  } else {
    for (const [i, row] of now.rows.entries())
      if (i !== y && squeeze(row) && squeeze(row) !== squeeze(before.rows[i] || "")) said.push(squeeze(row));
  }
  const movedRow = fresh || !before || before.cursor[1] !== y;
  const row = now.rows[y] || "";
  const asked = now.arrival || { x, text: row };
  const question = questionAt(now.rows, asked.x, y);
  // A prompt with its words on the row above is said once, with them.
  if (question !== squeeze(row.slice(0, asked.x))) {
    const above = squeeze(now.rows[y - 1] || "");
    if (!fresh && said[said.length - 1] === above) said.pop();
    if (fresh && said.length) said[said.length - 1] = said[said.length - 1].replace(/\n([^\n]*)$/, " $1");
  }
  const answer = squeeze(asked.text.slice(asked.x));
  const words = answer ? `${question} (answer so far: ${answer})` : question;
  // A fresh screen's text ends with its question already.
  if (movedRow && question && !(fresh && said.length && said[said.length - 1].endsWith(question)))
    said.push(words);
  return said;
}

// The words of the question asked at column `x` of row `y`: the row before
// the field; a prompt that is punctuation alone (":", "?") has its words on
// the row above, and they are said together.
export function questionAt(rows, x, y) {
  const question = squeeze((rows[y] || "").slice(0, x));
  if (question && !/[A-Za-z0-9]/.test(question) && y > 0) {
    const above = squeeze(rows[y - 1] || "");
    if (above) return `${above} ${question}`;
  }
  return question;
}

// An answer ended with Enter that the screen does not say: `entered` is
// { row, x, text }, the field's text on its row when Enter was typed, and
// `said` what the screen's change says. Gives the words to say first (null
// for none) and whether the answer is settled (else it is looked for at the
// next change). An answer the screen moved on from is said as answered
// (the protocol screens' y/n questions are asked one after another in one
// place); one the screen came back from as it was, the answer gone, was not
// taken, and the question is said again.
export function answeredWord(before, now, entered, said = []) {
  if (!before || !entered || !entered.text) return { words: null, settled: true };
  const [, y] = now.cursor;
  const row = now.rows[y] || "";
  if (y === entered.row && squeeze(row.slice(entered.x)) === entered.text) return { words: null, settled: false };
  if (said.some((line) => line === entered.text || line.endsWith(` ${entered.text}`))) return { words: null, settled: true };
  const others = now.rows.some((r, i) => i !== y && squeeze(r) !== squeeze(before.rows[i] || ""));
  if (y !== entered.row || others || now.name !== before.name)
    return { words: `Answered: ${entered.text}`, settled: true };
  return { words: `${entered.text} was not taken. ${questionAt(now.rows, entered.x, y)}`, settled: true };
}

// The end's sentence, from what the page learnt: the first case that holds.
// `end` is { idle, fileName (the offered file's name, or null), stored
// (false when the server could not keep the file), rows (the
// last screen's text) }; the delivery lines below the completion screen are
// the program's own words for what became of the file.
const delivered = (name) => new RegExp(`^${escaped(name)} (queued for \\S+|mailed to \\S+)\\.`);
const notDelivered = (name) => new RegExp(`^${escaped(name)} not (queued|mailed)\\b`);
function escaped(text) {
  return text.replace(/[.*+?^${}()|[\]\\]/g, "\\$&");
}
const endOutcomes = [
  {
    holds: (end) => end.idle,
    says: () => "Your answers were discarded.",
  },
  {
    holds: (end) => !end.fileName,
    says: () => "The form ended before the application was complete: your answers were not saved.",
  },
  {
    holds: (end) => end.stored === false,
    says: () =>
      "Your application file could not be stored on the server: download it and send it to the coordinator yourself.",
  },
  {
    holds: (end) => end.rows.some((row) => notDelivered(end.fileName).test(row.trim())),
    says: (end) =>
      `Your application has been received as ${end.fileName}, but it could not be passed on to the coordinator: ` +
      "download your copy below and send it to the coordinator yourself.",
  },
  {
    holds: (end) => end.rows.some((row) => delivered(end.fileName).test(row.trim())),
    says: (end) => `Your application has reached the coordinator as ${end.fileName}.`,
  },
  {
    holds: () => true,
    says: (end) => `Your application has been received as ${end.fileName}.`,
  },
];

export function endOutcome(end) {
  return endOutcomes.find((outcome) => outcome.holds(end)).says(end);
}
