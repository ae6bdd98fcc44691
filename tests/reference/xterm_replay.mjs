// xterm-replay: feeds a byte stream to xterm.js (headless) and prints its screen in the
// same form as brisvale-replay, so the differential harness can compare line by line.
//
//   node xterm_replay.mjs [--rows R] [--cols C] [--replies] [--attrs] FILE
//   node xterm_replay.mjs --batch  < JSON list of {rows, cols, path, replies, attrs}   (see batch())
//
// Output: one line per screen row (UTF-8, a wide character once, blank cells as spaces,
// trailing blanks removed), then "cursor ROW COL" (0-based). A cursor that waits to wrap
// after the last column is reported on the last column, as every engine shows it.
// --replies and --attrs add the lines vterm-replay adds (see vterm_replay.cpp). xterm.js
// headless has no keyboard, so there is no --keys.
// xterm.js reads the bytes as UTF-8.

import { readFileSync } from 'node:fs';
import { createRequire } from 'node:module';

const require = createRequire(import.meta.url);
const { Terminal } = require('@xterm/headless');

function usage(message) {
  if (message) process.stderr.write(`xterm-replay: ${message}\n`);
  process.stderr.write('usage: node xterm_replay.mjs [--rows R] [--cols C] [--replies] [--attrs] FILE\n');
  process.exit(2);
}

function parseSize(name, text) {
  if (!/^[0-9]+$/.test(text ?? '')) usage(`bad ${name} value '${text}'`);
  const value = Number(text);
  if (value < 1 || value > 1000) usage(`bad ${name} value '${text}'`);
  return value;
}

function escapeBytes(text) {
  let out = '';
  for (const ch of text) {
    const c = ch.codePointAt(0);
    if (c === 0x5c) out += '\\\\';
    else if (c >= 32 && c < 127) out += ch;
    else for (const b of Buffer.from(ch, c < 256 ? 'latin1' : 'utf8')) out += `\\x${b.toString(16).padStart(2, '0')}`;
  }
  return out;
}

// Renditions of a cell as vterm-replay prints them: b bold, u underline, k blink,
// r reverse, s foreground and background the same colour (both given, neither default).
function flagsOf(cell) {
  let f = '';
  if (cell.isBold()) f += 'b';
  if (cell.isUnderline()) f += 'u';
  if (cell.isBlink()) f += 'k';
  if (cell.isInverse()) f += 'r';
  if (!cell.isFgDefault() && !cell.isBgDefault() && cell.getFgColorMode() === cell.getBgColorMode() &&
      cell.getFgColor() === cell.getBgColor()) f += 's';
  return f;
}

function attrLine(line, row, cols) {
  let out = `attrs ${row}`;
  let previous = '';
  let start = 0;
  const close = (end) => { if (previous) out += ` ${start}-${end}:${previous}`; };
  for (let c = 0; c < cols; ++c) {
    const cell = line ? line.getCell(c) : undefined;
    const flags = cell ? flagsOf(cell) : '';
    if (flags !== previous) {
      close(c - 1);
      previous = flags;
      start = c;
    }
  }
  close(cols - 1);
  return out;
}

// A row as the printed form has it. A cell holding a combining mark alone (one the
// terminal could join to no character: it takes the cell but no column) prints as a
// space with the mark on it, so that the mark does not read as joined to the character
// of the cell before it; the second half of a wide character prints nothing.
function rowText(line, cols) {
  if (!line) return '';
  let text = '';
  for (let c = 0; c < cols; ++c) {
    const cell = line.getCell(c);
    const chars = cell ? cell.getChars() : '';
    if (cell && cell.getWidth() === 0) text += chars === '' ? '' : ` ${chars}`;
    else text += chars === '' ? ' ' : chars;
  }
  return text.replace(/ +$/, '');
}

// Replays one file; resolves to the printed screen.
function replay(bytes, rows, cols, { replies = false, attrs = false } = {}) {
  // windowOptions.setWinLines lets DECCOLM (CSI ? 3 h / l) switch between 80 and 132
  // columns, as a VT100 or VT220 does.
  const term = new Terminal({ rows, cols, scrollback: 0, allowProposedApi: true,
                              windowOptions: { setWinLines: true } });
  let sent = '';
  term.onData((data) => { sent += data; });
  term.onBinary((data) => { sent += data; });
  return new Promise((resolve) => {
    term.write(new Uint8Array(bytes), () => {
      const buffer = term.buffer.active;
      const lines = [];
      for (let r = 0; r < term.rows; ++r) {
        lines.push(rowText(buffer.getLine(buffer.baseY + r), term.cols));
      }
      const row = Math.min(buffer.cursorY, term.rows - 1);
      const col = Math.min(buffer.cursorX, term.cols - 1);
      lines.push(`cursor ${row} ${col}`);
      if (replies) lines.push(`replies ${escapeBytes(sent)}`);
      if (attrs) {
        for (let r = 0; r < term.rows; ++r) lines.push(attrLine(buffer.getLine(buffer.baseY + r), r, term.cols));
      }
      term.dispose();
      resolve(lines.join('\n') + '\n');
    });
  });
}

function readInput(path) {
  try {
    return readFileSync(path);
  } catch (err) {
    process.stderr.write(`xterm-replay: cannot read ${path}: ${err.message}\n`);
    process.exit(1);
  }
}

// --batch: many replays in one process (the harness's corpus), saving a start of Node per
// file. Standard input: a JSON array of {"rows", "cols", "path"}; standard output: a JSON
// array of the printed screens, or {"error": text} for a file that cannot be read.
async function batch() {
  const jobs = JSON.parse(readFileSync(0, 'utf8'));
  const out = [];
  for (const job of jobs) {
    let bytes;
    try {
      bytes = readFileSync(job.path);
    } catch (err) {
      out.push({ error: `cannot read ${job.path}: ${err.message}` });
      continue;
    }
    out.push(await replay(bytes, job.rows, job.cols, job));
  }
  process.stdout.write(JSON.stringify(out));
}

const args = process.argv.slice(2);
if (args.length === 1 && args[0] === '--batch') {
  await batch();
} else {
  let rows = 24;
  let cols = 80;
  let path = null;
  const extra = {};
  for (let i = 0; i < args.length; ++i) {
    const arg = args[i];
    if (arg === '--rows') rows = parseSize(arg, args[++i]);
    else if (arg === '--cols') cols = parseSize(arg, args[++i]);
    else if (arg === '--replies') extra.replies = true;
    else if (arg === '--attrs') extra.attrs = true;
    else if (!arg.startsWith('-') && path === null) path = arg;
    else usage();
  }
  if (path === null) usage();
  process.stdout.write(await replay(readInput(path), rows, cols, extra));
}
