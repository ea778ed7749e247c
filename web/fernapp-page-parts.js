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
// answer), without control characters (C0, DEL and C1).
export function pastedKeys(text) {
  const firstLine = String(text).split(/\r|\n/, 1)[0];
  return firstLine.replace(/[\u0000-\u001f\u007f-\u009f]/g, "");
}

// The screens of the form and what tells each apart, the later screens
// first: a screen keeps the text of the one before it until it is cleared,
// and the stop message comes over any screen.
const screens = [
  { name: "Form stopped", shows: (text) => text.includes("Press any key to return to system") },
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
  const text = rows.join("\n");
  for (const screen of screens) if (screen.shows(text)) return screen.name;
  return null;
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
  const fresh = !before || now.name !== before.name || changed > 8;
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
  const question = squeeze(row.slice(0, asked.x));
  const answer = squeeze(asked.text.slice(asked.x));
  const words = answer ? `${question} (answer so far: ${answer})` : question;
  // A fresh screen's text ends with its question already.
  if (movedRow && question && !(fresh && said.length && said[said.length - 1].endsWith(squeeze(row))))
    said.push(words);
  return said;
}
