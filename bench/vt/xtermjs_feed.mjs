// The xterm.js column of bench_vt_throughput: a long-lived node process that feeds
// workload files to a fresh headless xterm.js terminal on request and says how long
// the feed took, so the benchmark can interleave it with the in-process engines.
//
//   node xtermjs_feed.mjs MODULES_DIR ROWS COLS
//   stdin:  one file path per line
//   stdout: one line per request: the processor seconds of the node process from the
//           first write to the callback of the last (every byte parsed), or "error TEXT"
//
// The file is written in pieces of 1024 bytes, as the session's receive loop reads.

import { readFileSync } from 'node:fs';
import { createRequire } from 'node:module';
import { join } from 'node:path';
import { createInterface } from 'node:readline';

const [modules, rowsText, colsText] = process.argv.slice(2);
const require = createRequire(join(modules, 'package.json'));
const { Terminal } = require('@xterm/headless');
const rows = Number(rowsText), cols = Number(colsText);
const kChunk = 1024;

function feed(bytes) {
  const term = new Terminal({ rows, cols, scrollback: 0, allowProposedApi: true });
  return new Promise((resolve) => {
    const start = process.cpuUsage();
    for (let at = 0; at + kChunk < bytes.length; at += kChunk) term.write(bytes.subarray(at, at + kChunk));
    const last = bytes.length - ((bytes.length - 1) % kChunk) - 1;
    term.write(bytes.subarray(Math.max(0, last)), () => {
      const used = process.cpuUsage(start);
      const seconds = (used.user + used.system) / 1e6;
      term.dispose();
      resolve(seconds);
    });
  });
}

const lines = createInterface({ input: process.stdin });
const files = new Map();
for await (const path of lines) {
  try {
    if (!files.has(path)) files.set(path, new Uint8Array(readFileSync(path)));
    process.stdout.write(`${await feed(files.get(path))}\n`);
  } catch (err) {
    process.stdout.write(`error ${err.message}\n`);
  }
}
