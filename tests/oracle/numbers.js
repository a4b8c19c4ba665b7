// Oracle for reading numbers: one request per input line, fields separated
// by tabs, one answer line per request (numbers as Number#toString writes
// them, "-0" for negative zero).
//   number <utf16 hex>    -> Number(text)
//   amount <x>            -> Math.round(Number(x.toPrecision(12)))
//   quantity <a> <b>      -> a + b rounded to 12 significant digits of the
//                            largest magnitude (toFixed, |values| < 1e11)
'use strict';
const fs = require('fs');

const fromHex = (h) => {
  let s = '';
  for (let i = 0; i < h.length; i += 4) s += String.fromCharCode(parseInt(h.slice(i, i + 4), 16));
  return s;
};
const show = (n) => (Object.is(n, -0) ? '-0' : String(n));
const exponentOf = (m) => Number(m.toExponential().split('e')[1]);

const quantity = (a, b) => {
  const r = a + b;
  const m = Math.max(Math.abs(a), Math.abs(b), Math.abs(r));
  if (m === 0) return 0;
  const places = 11 - exponentOf(m);
  const v = Number(r.toFixed(Math.min(places, 100)));
  return v === 0 ? 0 : v;
};

const out = [];
for (const line of fs.readFileSync(0, 'utf8').split('\n')) {
  if (line === '') continue;
  const f = line.split('\t');
  switch (f[0]) {
    case 'number': out.push(show(Number(fromHex(f[1] || '')))); break;
    case 'amount': out.push(show(Math.round(Number(Number(f[1]).toPrecision(12))))); break;
    case 'quantity': out.push(show(quantity(Number(f[1]), Number(f[2])))); break;
    default: throw new Error('unknown request ' + f[0]);
  }
}
process.stdout.write(out.join('\n') + '\n');
