// Times JSON.parse and JSON.stringify of each file given, the same way
// norvel-bench-json times our reader and writer: untimed warm-up rounds, then
// timed rounds whose every duration is reported.
//
// node node_json_bench.js [--reps N] [--warmup N] FILE...
'use strict';
const fs = require('fs');

let reps = 7;
let warmup = 2;
const files = [];
const args = process.argv.slice(2);
for (let i = 0; i < args.length; i++) {
  if (args[i] === '--reps') reps = Number(args[++i]);
  else if (args[i] === '--warmup') warmup = Number(args[++i]);
  else files.push(args[i]);
}

const ms = (a, b) => Number(b - a) / 1e6;
const results = [];
for (const file of files) {
  const text = fs.readFileSync(file, 'utf8');
  const parseMs = [];
  const stringifyMs = [];
  let value;
  for (let i = 0; i < warmup + reps; i++) {
    value = undefined;
    const t0 = process.hrtime.bigint();
    value = JSON.parse(text);
    const t1 = process.hrtime.bigint();
    if (i >= warmup) parseMs.push(ms(t0, t1));
  }
  let out;
  for (let i = 0; i < warmup + reps; i++) {
    out = undefined;
    const t0 = process.hrtime.bigint();
    out = JSON.stringify(value);
    const t1 = process.hrtime.bigint();
    if (i >= warmup) stringifyMs.push(ms(t0, t1));
  }
  results.push({ file, bytes: fs.statSync(file).size, parseMs, stringifyMs, sameText: out === text });
}
process.stdout.write(JSON.stringify({ node: process.version, reps, warmup, results }) + '\n');
