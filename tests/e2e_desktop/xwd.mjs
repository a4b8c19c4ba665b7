// Xvfb keeps its screen as an XWD file (-fbdir): read it and write a region
// as PNG, so the test can look at the real window, menu bar included.
import { readFileSync, writeFileSync } from 'node:fs';
import { deflateSync } from 'node:zlib';

const CRC_TABLE = (() => {
  const t = new Uint32Array(256);
  for (let n = 0; n < 256; n++) {
    let c = n;
    for (let k = 0; k < 8; k++) c = c & 1 ? 0xedb88320 ^ (c >>> 1) : c >>> 1;
    t[n] = c >>> 0;
  }
  return t;
})();

function crc32(buf) {
  let c = 0xffffffff;
  for (const b of buf) c = CRC_TABLE[(c ^ b) & 0xff] ^ (c >>> 8);
  return (c ^ 0xffffffff) >>> 0;
}

function chunk(type, data) {
  const out = Buffer.alloc(12 + data.length);
  out.writeUInt32BE(data.length, 0);
  out.write(type, 4, 'ascii');
  data.copy(out, 8);
  out.writeUInt32BE(crc32(out.subarray(4, 8 + data.length)), 8 + data.length);
  return out;
}

/** Writes the region {x, y, width, height} of the XWD screen file as a PNG. */
export function xwdRegionToPng(xwdFile, pngFile, region) {
  const f = readFileSync(xwdFile);
  const u32 = (i) => f.readUInt32BE(i * 4);
  const headerSize = u32(0);
  const width = u32(4), height = u32(5);
  const byteOrder = u32(7);
  const bitsPerPixel = u32(11), bytesPerLine = u32(12);
  const ncolors = u32(19);
  if (bitsPerPixel !== 32) throw new Error(`XWD : ${bitsPerPixel} bits par pixel non pris en charge`);
  const data = headerSize + ncolors * 12;
  const x0 = Math.max(0, region.x), y0 = Math.max(0, region.y);
  const w = Math.min(width - x0, region.width), h = Math.min(height - y0, region.height);
  const raw = Buffer.alloc(h * (1 + w * 3));
  for (let y = 0; y < h; y++) {
    const row = y * (1 + w * 3);
    raw[row] = 0;
    for (let x = 0; x < w; x++) {
      const p = data + (y0 + y) * bytesPerLine + (x0 + x) * 4;
      const v = byteOrder === 0 ? f.readUInt32LE(p) : f.readUInt32BE(p);
      raw[row + 1 + x * 3] = (v >>> 16) & 0xff;
      raw[row + 2 + x * 3] = (v >>> 8) & 0xff;
      raw[row + 3 + x * 3] = v & 0xff;
    }
  }
  const ihdr = Buffer.alloc(13);
  ihdr.writeUInt32BE(w, 0);
  ihdr.writeUInt32BE(h, 4);
  ihdr[8] = 8; // bit depth
  ihdr[9] = 2; // truecolour
  writeFileSync(pngFile, Buffer.concat([
    Buffer.from([0x89, 0x50, 0x4e, 0x47, 0x0d, 0x0a, 0x1a, 0x0a]),
    chunk('IHDR', ihdr),
    chunk('IDAT', deflateSync(raw)),
    chunk('IEND', Buffer.alloc(0)),
  ]));
}

/** The colour at (x, y) of the XWD screen file, as [r, g, b]. */
export function xwdPixel(xwdFile, x, y) {
  const f = readFileSync(xwdFile);
  const u32 = (i) => f.readUInt32BE(i * 4);
  const p = u32(0) + u32(19) * 12 + y * u32(12) + x * 4;
  const v = u32(7) === 0 ? f.readUInt32LE(p) : f.readUInt32BE(p);
  return [(v >>> 16) & 0xff, (v >>> 8) & 0xff, v & 0xff];
}
