// Draws the NORVEL mark (a sprout over field rows under a Sahel sun) and writes
// it as public/logo-norvel.png. No image tool needed: shapes are sampled 4×4 per
// pixel and the PNG is written with zlib. Usage: node scripts/make-logo.mjs [size]
import { deflateSync } from 'node:zlib';
import { writeFileSync } from 'node:fs';
import { fileURLToPath } from 'node:url';

const SIZE = Number(process.argv[2] ?? 256);
const SS = 4; // samples per axis
const K = SIZE / 256; // drawing is in a 256-unit square

const hex = (h) => [1, 3, 5].map((i) => parseInt(h.slice(i, i + 2), 16));
const mix = (a, b, t) => a.map((x, i) => x + (b[i] - x) * t);

const C = {
  ring: hex('#14523a'),
  skyTop: hex('#fdf6e7'),
  skyBottom: hex('#f4ddb0'),
  sun: hex('#f3a53a'),
  sunCore: hex('#f7bd5c'),
  soilDark: hex('#8d4c1d'),
  soilLight: hex('#bd7337'),
  soilFar: hex('#a9602b'),
  mound: hex('#6b3514'),
  stem: hex('#2d8a4e'),
  leafA: hex('#5cbf75'),
  leafB: hex('#3a9d5a'),
  leafC: hex('#2f8a4c'),
  leafD: hex('#217a42'),
  rib: hex('#d7f2dc'),
};

function inRoundedRect(x, y, x0, y0, x1, y1, r) {
  const cx = Math.min(Math.max(x, x0 + r), x1 - r);
  const cy = Math.min(Math.max(y, y0 + r), y1 - r);
  return (x - cx) ** 2 + (y - cy) ** 2 <= r * r;
}

// A leaf from `base` to `tip`: half-width grows then narrows, the midline bends.
function leaf(base, tip, width, bend) {
  const dx = tip[0] - base[0];
  const dy = tip[1] - base[1];
  const len = Math.hypot(dx, dy);
  const ux = dx / len;
  const uy = dy / len;
  return (x, y) => {
    const px = x - base[0];
    const py = y - base[1];
    const t = (px * ux + py * uy) / len;
    if (t <= 0 || t >= 1) return null;
    const v = -px * uy + py * ux;
    const s = Math.sin(Math.PI * t);
    const mid = bend * width * s;
    const half = width * Math.pow(s, 0.8) * (1 - 0.25 * t);
    const off = v - mid;
    if (Math.abs(off) > half) return null;
    return { t, side: off > 0 ? 1 : -1, rib: Math.abs(off) < 1.7 && t > 0.06 && t < 0.86 };
  };
}

const bezier = (p0, p1, p2, n) =>
  Array.from({ length: n + 1 }, (_, i) => {
    const t = i / n;
    const a = (1 - t) ** 2;
    const b = 2 * (1 - t) * t;
    const c = t * t;
    return [a * p0[0] + b * p1[0] + c * p2[0], a * p0[1] + b * p1[1] + c * p2[1]];
  });
const stem = bezier([128, 206], [121, 165], [129, 118], 80);
const nearStem = (x, y, r) => stem.some(([sx, sy]) => (x - sx) ** 2 + (y - sy) ** 2 <= r * r);

const leftLeaf = leaf([127, 134], [62, 92], 25, -0.22);
const rightLeaf = leaf([129, 122], [204, 66], 29, 0.2);

const horizon = (x) => 140 + 0.0017 * (x - 128) ** 2;
const VP = [128, 92];

/** Colour of one sample, or null outside the mark. */
function sample(x, y) {
  if (!inRoundedRect(x, y, 6, 6, 250, 250, 54)) return null;
  if (!inRoundedRect(x, y, 13, 13, 243, 243, 47)) return C.ring;

  const lf = leftLeaf(x, y);
  if (lf) return lf.rib ? C.rib : lf.side > 0 ? C.leafB : C.leafA;
  const rl = rightLeaf(x, y);
  if (rl) return rl.rib ? C.rib : rl.side > 0 ? C.leafD : C.leafC;
  if (y < 210 && nearStem(x, y, 4.6)) return C.stem;
  if (((x - 128) / 21) ** 2 + ((y - 207) / 5.5) ** 2 <= 1) return C.mound;

  const h = horizon(x);
  if (y >= h) {
    // Furrows converge on a vanishing point above the horizon.
    const s = (x - VP[0]) / (y - VP[1]);
    const f = (((s * 3.2 + 0.5) % 1) + 1) % 1;
    const depth = Math.min(1, (y - h) / 60);
    const base = f < 0.5 ? C.soilDark : C.soilLight;
    return mix(C.soilFar, base, 0.35 + 0.65 * depth);
  }
  const d = Math.hypot(x - 178, y - 84);
  if (d <= 34) return d <= 24 ? C.sunCore : C.sun;
  return mix(C.skyTop, C.skyBottom, Math.min(1, Math.max(0, (y - 20) / 130)));
}

function render() {
  const out = Buffer.alloc(SIZE * (SIZE * 4 + 1));
  for (let py = 0; py < SIZE; py++) {
    const row = py * (SIZE * 4 + 1);
    out[row] = 0;
    for (let px = 0; px < SIZE; px++) {
      let r = 0, g = 0, b = 0, a = 0;
      for (let sy = 0; sy < SS; sy++) {
        for (let sx = 0; sx < SS; sx++) {
          const c = sample((px + (sx + 0.5) / SS) / K, (py + (sy + 0.5) / SS) / K);
          if (!c) continue;
          r += c[0];
          g += c[1];
          b += c[2];
          a += 1;
        }
      }
      const o = row + 1 + px * 4;
      if (a) {
        out[o] = Math.round(r / a);
        out[o + 1] = Math.round(g / a);
        out[o + 2] = Math.round(b / a);
      }
      out[o + 3] = Math.round((a / (SS * SS)) * 255);
    }
  }
  return out;
}

const CRC = new Int32Array(256).map((_, n) => {
  let c = n;
  for (let k = 0; k < 8; k++) c = c & 1 ? 0xedb88320 ^ (c >>> 1) : c >>> 1;
  return c;
});
function crc32(buf) {
  let c = -1;
  for (const byte of buf) c = CRC[(c ^ byte) & 0xff] ^ (c >>> 8);
  return (c ^ -1) >>> 0;
}
function chunk(type, data) {
  const head = Buffer.alloc(8);
  head.writeUInt32BE(data.length, 0);
  head.write(type, 4, 'ascii');
  const crc = Buffer.alloc(4);
  crc.writeUInt32BE(crc32(Buffer.concat([head.subarray(4), data])), 0);
  return Buffer.concat([head, data, crc]);
}

const ihdr = Buffer.alloc(13);
ihdr.writeUInt32BE(SIZE, 0);
ihdr.writeUInt32BE(SIZE, 4);
ihdr[8] = 8; // bit depth
ihdr[9] = 6; // RGBA
const png = Buffer.concat([
  Buffer.from([0x89, 0x50, 0x4e, 0x47, 0x0d, 0x0a, 0x1a, 0x0a]),
  chunk('IHDR', ihdr),
  chunk('IDAT', deflateSync(render(), { level: 9 })),
  chunk('IEND', Buffer.alloc(0)),
]);
const target = fileURLToPath(new URL('../public/logo-norvel.png', import.meta.url));
writeFileSync(target, png);
console.log(`${target}: ${SIZE}×${SIZE}, ${png.length} bytes`);
