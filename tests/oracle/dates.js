// Oracle for dates and time zones through the web's Date: one request per
// input line, fields separated by tabs, one answer line per request. The zone
// comes first and is installed through the TZ variable, which Node watches.
//   <zone> add <YYYY-MM-DD> <n>       -> noon-local date plus round(n) days
//   <zone> diff <date1> <date2>       -> whole days between the two noons
//   <zone> today <ms>                 -> local date of the instant
//   <zone> offset <ms>                -> local minus UTC at the instant, in ms
//   <zone> local <y> <m> <d> <h> <mi> -> new Date(y, m - 1, d, h, mi) in ms
//   <zone> stamp <iso>                -> toLocaleDateString("fr-FR") "|" toLocaleString("fr-FR")
//   <zone> iso <ms>                   -> toISOString()
//   <zone> parse <text>               -> Date.parse(text)
'use strict';
const fs = require('fs');

const pad = (n, w) => String(n).padStart(w, '0');
const dateOf = (dt) => (isNaN(dt) ? '' : `${pad(dt.getFullYear(), 4)}-${pad(dt.getMonth() + 1, 2)}-${pad(dt.getDate(), 2)}`);
const inForm = (s) => /^\d{4}-\d{2}-\d{2}$/.test(s);
const noon = (date) => {
  const [y, m, d] = date.split('-').map(Number);
  return new Date(y, m - 1, d, 12, 0, 0);
};
// The local wall-clock reading of an instant, as milliseconds of a UTC clock.
const localMs = (dt) => {
  const u = new Date(0);
  u.setUTCFullYear(dt.getFullYear(), dt.getMonth(), dt.getDate());
  u.setUTCHours(dt.getHours(), dt.getMinutes(), dt.getSeconds(), dt.getMilliseconds());
  return u.getTime();
};

const out = [];
let zone = null;
for (const line of fs.readFileSync(0, 'utf8').split('\n')) {
  if (line === '') continue;
  const f = line.split('\t');
  if (f[0] !== zone) {
    zone = f[0];
    process.env.TZ = zone;
  }
  switch (f[1]) {
    case 'add': {
      const dt = noon(f[2]);
      dt.setDate(dt.getDate() + Math.round(Number(f[3])));
      const s = dateOf(dt);
      out.push(inForm(s) ? s : '');
      break;
    }
    case 'diff': out.push(String(Math.round((noon(f[3]) - noon(f[2])) / 86400000))); break;
    case 'today': out.push(dateOf(new Date(Number(f[2])))); break;
    case 'offset': {
      const dt = new Date(Number(f[2]));
      out.push(String(localMs(dt) - dt.getTime()));
      break;
    }
    case 'local': {
      const [y, m, d, h, mi] = f.slice(2).map(Number);
      out.push(String(new Date(y, m - 1, d, h, mi).getTime()));
      break;
    }
    case 'stamp': {
      const dt = new Date(f[2]);
      out.push(dt.toLocaleDateString('fr-FR') + '|' + dt.toLocaleString('fr-FR'));
      break;
    }
    case 'iso': out.push(new Date(Number(f[2])).toISOString()); break;
    case 'parse': out.push(String(Date.parse(f[2]))); break;
    default: throw new Error('unknown request ' + f[1]);
  }
}
process.stdout.write(out.join('\n') + '\n');
