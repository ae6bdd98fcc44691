// xterm-replay: feeds a byte stream to xterm.js (headless) and prints its screen in the
// same form as brisvale-replay, so the differential harness can compare line by line.
//
//   node xterm_replay.mjs [--rows R] [--cols C] FILE
//
// Output: one line per screen row (UTF-8, a wide character once, blank cells as spaces,
// trailing blanks removed), then "cursor ROW COL" (0-based). A cursor that waits to wrap
// after the last column is reported on the last column, as every engine shows it.
// xterm.js reads the bytes as UTF-8.

import { readFileSync } from 'node:fs';
import { createRequire } from 'node:module';

const require = createRequire(import.meta.url);
const { Terminal } = require('@xterm/headless');

function usage(message) {
  if (message) process.stderr.write(`xterm-replay: ${message}\n`);
  process.stderr.write('usage: node xterm_replay.mjs [--rows R] [--cols C] FILE\n');
  process.exit(2);
}

function parseSize(name, text) {
  if (!/^[0-9]+$/.test(text ?? '')) usage(`bad ${name} value '${text}'`);
  const value = Number(text);
  if (value < 1 || value > 1000) usage(`bad ${name} value '${text}'`);
  return value;
}

let rows = 24;
let cols = 80;
let path = null;
const args = process.argv.slice(2);
for (let i = 0; i < args.length; ++i) {
  const arg = args[i];
  if (arg === '--rows') rows = parseSize(arg, args[++i]);
  else if (arg === '--cols') cols = parseSize(arg, args[++i]);
  else if (!arg.startsWith('-') && path === null) path = arg;
  else usage();
}
if (path === null) usage();

let bytes;
try {
  bytes = readFileSync(path);
} catch (err) {
  process.stderr.write(`xterm-replay: cannot read ${path}: ${err.message}\n`);
  process.exit(1);
}

// windowOptions.setWinLines lets DECCOLM (CSI ? 3 h / l) switch between 80 and 132
// columns, as a VT100 or VT220 does.
const term = new Terminal({ rows, cols, scrollback: 0, allowProposedApi: true,
                            windowOptions: { setWinLines: true } });
term.write(new Uint8Array(bytes), () => {
  const buffer = term.buffer.active;
  const lines = [];
  for (let r = 0; r < term.rows; ++r) {
    const line = buffer.getLine(buffer.baseY + r);
    lines.push(line ? line.translateToString(false).replace(/ +$/, '') : '');
  }
  const row = Math.min(buffer.cursorY, term.rows - 1);
  const col = Math.min(buffer.cursorX, term.cols - 1);
  lines.push(`cursor ${row} ${col}`);
  process.stdout.write(lines.join('\n') + '\n');
  term.dispose();
});
