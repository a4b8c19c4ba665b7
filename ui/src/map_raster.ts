// Base layers of the offline map drawn into cached bitmaps. Stroking a pack of
// hundreds of thousands of positions takes far longer than a frame, so a drag
// or a zoom only moves and scales the last finished bitmap; once the view has
// been still for a moment, a sharp bitmap of the new view is drawn in small
// slices between frames (only the chunks that reach it) and swapped in whole.
// Geometry is in frame units (900 × 430 at zoom 1).

export const W = 900;
export const H = 430;
const CX = 450;
const CY = 215;

export interface View {
  z: number;
  tx: number;
  ty: number;
}

export interface Layer {
  polygons?: unknown;
  lines?: unknown;
  dots?: unknown;
  style?: unknown;
}

interface Chunk {
  x0: number;
  y0: number;
  x1: number;
  y1: number;
  path: Path2D | null;
  dots: number[];
  boxes: number[];
}

interface Pack {
  overlay: boolean;
  polygons: Chunk[];
  lines: Chunk[];
  dots: Chunk[];
}

// Sizes of a chunk: small enough for one to be drawn well inside a slice.
const CELL = 60;
const CHUNK_POSITIONS = 1200;
const OPEN_PER_CELL = 4;
// Part of the frame drawn beyond each edge, so that a drag shows something at once.
const MARGIN_X = 225;
const MARGIN_Y = 108;
const MAX_CACHE_PIXELS = 6e6;
export const SLICE_MS = 10;
export const SETTLE_MS = 140;

const nums = (v: unknown): number[] => (Array.isArray(v) ? (v as number[]) : []);
const arrays = (v: unknown): unknown[] => (Array.isArray(v) ? v : []);

function emptyChunk(): Chunk {
  return { x0: Infinity, y0: Infinity, x1: -Infinity, y1: -Infinity, path: null, dots: [], boxes: [] };
}

function grow(c: Chunk, flat: number[]) {
  for (let i = 0; i + 1 < flat.length; i += 2) {
    const x = flat[i];
    const y = flat[i + 1];
    if (x < c.x0) c.x0 = x;
    if (x > c.x1) c.x1 = x;
    if (y < c.y0) c.y0 = y;
    if (y > c.y1) c.y1 = y;
  }
}

function boxOf(rings: number[][]): [number, number, number, number] {
  const c = emptyChunk();
  for (const r of rings) grow(c, r);
  return [c.x0, c.y0, c.x1, c.y1];
}

// Groups shapes by the grid cell of their centre. Polygons that overlap are
// kept in different chunks: an even-odd fill must not cut one with another.
class Grouper {
  private open = new Map<string, { chunk: Chunk; positions: number }[]>();
  readonly done: Chunk[] = [];

  add(rings: number[][], positions: number, separate: boolean, put: (c: Chunk) => void) {
    const [x0, y0, x1, y1] = boxOf(rings);
    if (!Number.isFinite(x0)) return;
    const key = `${Math.floor((x0 + x1) / 2 / CELL)},${Math.floor((y0 + y1) / 2 / CELL)}`;
    let slots = this.open.get(key);
    if (!slots) this.open.set(key, (slots = []));
    const clash = (c: Chunk) => {
      if (!separate) return false;
      const b = c.boxes;
      for (let i = 0; i < b.length; i += 4) if (x0 < b[i + 2] && b[i] < x1 && y0 < b[i + 3] && b[i + 1] < y1) return true;
      return false;
    };
    let slot = slots.find((s) => s.positions + positions <= CHUNK_POSITIONS && !clash(s.chunk));
    if (!slot) {
      if (slots.length >= OPEN_PER_CELL) slots.shift();
      slot = { chunk: emptyChunk(), positions: 0 };
      slots.push(slot);
      this.done.push(slot.chunk);
    }
    const c = slot.chunk;
    slot.positions += positions;
    if (separate) c.boxes.push(x0, y0, x1, y1);
    for (const r of rings) grow(c, r);
    put(c);
  }
}

function trace(path: Path2D, ring: number[], close: boolean) {
  path.moveTo(ring[0], ring[1]);
  for (let i = 2; i + 1 < ring.length; i += 2) path.lineTo(ring[i], ring[i + 1]);
  if (close) path.closePath();
}

export function buildPacks(layers: Layer[]): Pack[] {
  return layers.map((l) => {
    const polys = new Grouper();
    for (const shape of arrays(l.polygons)) {
      const rings = arrays(shape).map(nums).filter((r) => r.length >= 6);
      if (!rings.length) continue;
      const n = rings.reduce((s, r) => s + r.length / 2, 0);
      polys.add(rings, n, true, (c) => {
        c.path ??= new Path2D();
        for (const r of rings) trace(c.path, r, true);
      });
    }
    const lines = new Grouper();
    for (const line of arrays(l.lines)) {
      const flat = nums(line);
      if (flat.length < 4) continue;
      lines.add([flat], flat.length / 2, false, (c) => {
        c.path ??= new Path2D();
        trace(c.path, flat, false);
      });
    }
    const dots = new Grouper();
    for (const d of arrays(l.dots)) {
      const flat = nums(d);
      if (flat.length < 2) continue;
      dots.add([flat], flat.length / 2, false, (c) => {
        for (const v of flat) c.dots.push(v);
      });
    }
    for (const c of polys.done) c.boxes = [];
    return { overlay: l.style === 'overlay', polygons: polys.done, lines: lines.done, dots: dots.done };
  });
}

interface Bitmap {
  canvas: HTMLCanvasElement;
  view: View;
  k: number; // bitmap pixels per frame unit
}

type Task = (ctx: CanvasRenderingContext2D) => void;

interface Pending extends Bitmap {
  ctx: CanvasRenderingContext2D;
  tasks: Task[];
  next: number;
  overview: boolean;
}

const same = (a: View, b: View) => a.z === b.z && a.tx === b.tx && a.ty === b.ty;
const IDENTITY: View = { z: 1, tx: 0, ty: 0 };

// The drawing of one geometry at one view: which chunks, in which order.
function tasksFor(packs: Pack[], v: View, k: number): Task[] {
  // The part of the zoom-1 frame the bitmap holds, widened by the widest stroke or dot.
  const pad = 4 / v.z;
  const fx0 = CX + (-MARGIN_X - CX - v.tx) / v.z - pad;
  const fx1 = CX + (W + MARGIN_X - CX - v.tx) / v.z + pad;
  const fy0 = CY + (-MARGIN_Y - CY - v.ty) / v.z - pad;
  const fy1 = CY + (H + MARGIN_Y - CY - v.ty) / v.z + pad;
  const seen = (c: Chunk) => c.x1 >= fx0 && c.x0 <= fx1 && c.y1 >= fy0 && c.y0 <= fy1;
  const geo = (ctx: CanvasRenderingContext2D) =>
    ctx.setTransform(k * v.z, 0, 0, k * v.z, k * (CX - CX * v.z + v.tx + MARGIN_X), k * (CY - CY * v.z + v.ty + MARGIN_Y));
  const tasks: Task[] = [];
  for (const p of packs) {
    const polys = p.polygons.filter(seen);
    for (const c of polys)
      tasks.push((ctx) => {
        geo(ctx);
        ctx.globalAlpha = p.overlay ? 0.12 : 1;
        ctx.fillStyle = p.overlay ? '#e6b96a' : '#dce9da';
        ctx.fill(c.path!, 'evenodd');
        ctx.globalAlpha = 1;
      });
    for (const c of polys)
      tasks.push((ctx) => {
        geo(ctx);
        // Strokes keep their width whatever the zoom.
        ctx.lineWidth = (p.overlay ? 2 : 1) / v.z;
        ctx.strokeStyle = p.overlay ? '#bc7726' : '#8aaa91';
        ctx.stroke(c.path!);
      });
    for (const c of p.lines.filter(seen))
      tasks.push((ctx) => {
        geo(ctx);
        ctx.lineWidth = 1.6 / v.z;
        ctx.strokeStyle = '#9a8765';
        ctx.stroke(c.path!);
      });
    for (const c of p.dots.filter(seen))
      tasks.push((ctx) => {
        // Dots keep their size: drawn in bitmap units at the projected point.
        ctx.setTransform(k, 0, 0, k, 0, 0);
        ctx.fillStyle = '#516b75';
        ctx.beginPath();
        for (let i = 0; i + 1 < c.dots.length; i += 2) {
          const x = CX + (c.dots[i] - CX) * v.z + v.tx + MARGIN_X;
          const y = CY + (c.dots[i + 1] - CY) * v.z + v.ty + MARGIN_Y;
          if (x < -3 || x > W + 2 * MARGIN_X + 3 || y < -3 || y > H + 2 * MARGIN_Y + 3) continue;
          ctx.moveTo(x + 2.4, y);
          ctx.arc(x, y, 2.4, 0, Math.PI * 2);
        }
        ctx.fill();
      });
  }
  return tasks;
}

export class MapRaster {
  private packs: Pack[] = [];
  private overview: Bitmap | null = null;
  private detail: Bitmap | null = null;
  private pending: Pending | null = null;
  private spare: HTMLCanvasElement[] = [];
  private k = 1;
  private key: string | null = null;

  /** New geometry (under its key): what was drawn of the old one is dropped. */
  setLayers(key: string, layers: Layer[]) {
    if (key !== '' && key === this.key) return;
    this.key = key;
    this.packs = buildPacks(layers);
    this.recycle(this.overview);
    this.recycle(this.detail);
    this.overview = this.detail = null;
    this.pending = null;
  }

  /** Visible pixels per frame unit; bitmaps of another sharpness are redrawn. */
  setScale(k: number) {
    const kc = Math.min(k, Math.sqrt(MAX_CACHE_PIXELS / ((W + 2 * MARGIN_X) * (H + 2 * MARGIN_Y))));
    if (kc === this.k) return;
    this.k = kc;
    this.recycle(this.overview);
    this.recycle(this.detail);
    this.overview = this.detail = null;
    this.pending = null;
  }

  /** Only the overview is kept while the map is not on screen. */
  trim() {
    this.detail = null;
    this.pending = null;
    this.spare = [];
  }

  /** The zoom-1 overview is not drawn yet (nothing shows but the grid and markers). */
  get blank() {
    return !this.overview;
  }

  /** Nothing left to draw for this view. */
  settled(v: View) {
    if (!this.packs.some((p) => p.polygons.length || p.lines.length || p.dots.length)) return true;
    return !!this.overview && (same(v, IDENTITY) || (!!this.detail && same(this.detail.view, v)));
  }

  /**
   * Draws part of the bitmap the view needs, for about `budget` ms; the zoom-1
   * overview comes first, as it stands under every later view.
   */
  work(v: View, budget = SLICE_MS): boolean {
    const want = !this.overview ? IDENTITY : this.settled(v) ? null : v;
    if (!want) return false;
    if (!this.pending || !same(this.pending.view, want)) this.pending = this.start(want, !this.overview);
    const p = this.pending;
    if (!p) return false;
    const t0 = performance.now();
    while (p.next < p.tasks.length) {
      p.tasks[p.next++](p.ctx);
      // Drawing is recorded and rasterised later; reading one pixel makes it
      // happen now, so the slice really ends on time.
      p.ctx.getImageData(0, 0, 1, 1);
      if (performance.now() - t0 > budget) break;
    }
    if (p.next < p.tasks.length) return false;
    this.pending = null;
    const done: Bitmap = { canvas: p.canvas, view: p.view, k: p.k };
    if (p.overview) this.overview = done;
    else {
      this.recycle(this.detail);
      this.detail = done;
    }
    return true;
  }

  private start(v: View, overview: boolean): Pending | null {
    const canvas = this.spare.pop() ?? document.createElement('canvas');
    const w = Math.ceil((W + 2 * MARGIN_X) * this.k);
    const h = Math.ceil((H + 2 * MARGIN_Y) * this.k);
    if (canvas.width !== w || canvas.height !== h) {
      canvas.width = w;
      canvas.height = h;
    }
    const ctx = canvas.getContext('2d', { willReadFrequently: true });
    if (!ctx) return null;
    ctx.setTransform(1, 0, 0, 1, 0, 0);
    ctx.clearRect(0, 0, w, h);
    if (this.pending && this.pending.canvas !== canvas) this.spare.push(this.pending.canvas);
    return { canvas, ctx, view: v, k: this.k, tasks: tasksFor(this.packs, v, this.k), next: 0, overview };
  }

  private recycle(b: Bitmap | null) {
    if (b && this.spare.length < 1) this.spare.push(b.canvas);
  }

  /** Paints the finished bitmaps at view v onto ctx (k visible pixels per frame unit). */
  paint(ctx: CanvasRenderingContext2D, v: View, k: number) {
    const place = (b: Bitmap) => {
      const r = v.z / b.view.z;
      return {
        x: k * (-r * MARGIN_X + CX + v.tx - r * (CX + b.view.tx)),
        y: k * (-r * MARGIN_Y + CY + v.ty - r * (CY + b.view.ty)),
        w: (b.canvas.width * k * r) / b.k,
        h: (b.canvas.height * k * r) / b.k,
      };
    };
    // The sharp bitmap of an earlier view, over the overview where it reaches;
    // never one coarser than the overview, never the overview blurred under it.
    const detail =
      this.detail && !same(v, IDENTITY) && (this.detail.view.z >= 1 || same(this.detail.view, v)) ? this.detail : null;
    const d = detail && place(detail);
    const fx0 = 12 * k, fy0 = 12 * k, fx1 = 888 * k, fy1 = 418 * k;
    const covers = !!d && d.x <= fx0 && d.y <= fy0 && d.x + d.w >= fx1 && d.y + d.h >= fy1;
    ctx.setTransform(1, 0, 0, 1, 0, 0);
    if (this.overview && !covers) {
      const o = place(this.overview);
      ctx.save();
      if (d) {
        const outside = new Path2D();
        outside.rect(o.x, o.y, o.w, o.h);
        outside.rect(d.x, d.y, d.w, d.h);
        ctx.clip(outside, 'evenodd');
      }
      ctx.imageSmoothingEnabled = Math.abs(o.w - this.overview.canvas.width) > 0.5;
      ctx.drawImage(this.overview.canvas, o.x, o.y, o.w, o.h);
      ctx.restore();
    }
    // A plain shift (a drag) copies pixels; only a scale needs smoothing.
    if (detail && d) ctx.imageSmoothingEnabled = Math.abs(d.w - detail.canvas.width) > 0.5;
    if (detail && d) ctx.drawImage(detail.canvas, d.x, d.y, d.w, d.h);
    ctx.imageSmoothingEnabled = true;
  }
}
