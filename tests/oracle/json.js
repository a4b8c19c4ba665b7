// Reads base64 lines of JSON texts; answers each with "OK <base64 of
// JSON.stringify(JSON.parse(text))>" or "ERR", decoding bytes as a web page would.
const lines = require('fs').readFileSync(0, 'utf8').split('\n').filter((l) => l.length > 0);
// Keep a byte order mark: JSON.parse itself must see it.
const decoder = new TextDecoder('utf-8', { ignoreBOM: true });
const out = [];
for (const line of lines) {
  const text = decoder.decode(Buffer.from(line, 'base64'));
  try {
    out.push('OK ' + Buffer.from(JSON.stringify(JSON.parse(text)), 'utf8').toString('base64'));
  } catch (e) {
    out.push('ERR');
  }
}
process.stdout.write(out.join('\n') + '\n');
