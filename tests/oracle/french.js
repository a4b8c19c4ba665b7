// Oracle for French text and number forms: one request per input line,
// fields separated by tabs, one answer line per request.
//   lower <utf16 hex>        -> utf16 hex of toLocaleLowerCase("fr")
//   trim <utf16 hex>         -> utf16 hex of String.prototype.trim
//   num <value> <decimals>   -> Intl.NumberFormat("fr-FR") text, as utf16 hex
'use strict';
const fs = require('fs');

const fromHex = (h) => {
  let s = '';
  for (let i = 0; i < h.length; i += 4) s += String.fromCharCode(parseInt(h.slice(i, i + 4), 16));
  return s;
};
const toHex = (s) => {
  let h = '';
  for (let i = 0; i < s.length; i++) h += s.charCodeAt(i).toString(16).padStart(4, '0');
  return h;
};

const formats = new Map();
const format = (value, decimals) => {
  if (!formats.has(decimals)) {
    formats.set(decimals, new Intl.NumberFormat('fr-FR', { maximumFractionDigits: decimals }));
  }
  return formats.get(decimals).format(value);
};

const out = [];
for (const line of fs.readFileSync(0, 'utf8').split('\n')) {
  if (line === '') continue;
  const f = line.split('\t');
  switch (f[0]) {
    case 'lower': out.push(toHex(fromHex(f[1] || '').toLocaleLowerCase('fr'))); break;
    case 'trim': out.push(toHex(fromHex(f[1] || '').trim())); break;
    case 'num': out.push(toHex(format(Number(f[1]), Number(f[2])))); break;
    default: throw new Error('unknown request ' + f[0]);
  }
}
process.stdout.write(out.join('\n') + '\n');
