// Replays edits of one list and answers, at each "write" line, with the base64
// of JSON.stringify of the list at that point. Input lines (JSON):
// {"insert":i,"value":v}, {"replace":i,"value":v}, {"remove":i}, {"write":true}.
const lines = require('fs').readFileSync(0, 'utf8').split('\n').filter((l) => l.length > 0);
let list = [];
const out = [];
for (const line of lines) {
  const op = JSON.parse(line);
  if ('insert' in op) list.splice(op.insert, 0, op.value);
  else if ('replace' in op) list[op.replace] = op.value;
  else if ('remove' in op) list.splice(op.remove, 1);
  else if ('write' in op) out.push(Buffer.from(JSON.stringify(list), 'utf8').toString('hex'));
}
process.stdout.write(out.join('\n') + '\n');
