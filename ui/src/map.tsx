// The offline map. The session sends the geometry already projected into the
// 900 × 430 frame at zoom 1; zoom, drag and double-click stay here, so that a
// pack of tens of thousands of objects moves without a round trip. Base layers
// come from cached bitmaps (map_raster.ts) painted once per animation frame;
// what the user can act on is SVG above them. Every name is drawn as text.
import { useEffect, useRef, useState } from 'preact/hooks';
import { txt, list, argsOf, useActions } from './ctx';
import { recall, remember } from './held';
import type { Args, Component } from './protocol';
import { H, MapRaster, SETTLE_MS, SLICE_MS, W, type Layer, type View } from './map_raster';

const CLIP = { x: 12, y: 12, w: 876, h: 406 };
const ZMIN = 0.75;
const ZMAX = 64;

interface Placed {
  x?: number;
  y?: number;
  text?: unknown;
  label?: unknown;
  level?: number;
  style?: unknown;
  action?: unknown;
  args?: unknown;
}

let kept: MapRaster | null = null;

const clampZoom = (z: number) => Math.min(ZMAX, Math.max(ZMIN, z));
const sx = (v: View, x: number) => 450 + (x - 450) * v.z + v.tx;
const sy = (v: View, y: number) => 215 + (y - 215) * v.z + v.ty;

// One frame: the base layers from the raster's bitmaps, the contours (a few
// rings) drawn as paths over them.
interface Names {
  localities: Placed[];
  admin: Placed[];
  font: string;
}
type Kept = { x: number; y: number; p: Placed; w: number }[];

function halo(ctx: CanvasRenderingContext2D, text: string, x: number, y: number, fill: string) {
  ctx.lineWidth = 2.5;
  ctx.lineJoin = 'round';
  ctx.strokeStyle = '#edf4ef';
  ctx.strokeText(text, x, y);
  ctx.fillStyle = fill;
  ctx.fillText(text, x, y);
}

// Localities and administrative names, drawn as text on the canvas (a frame
// then costs no layout); returns the localities drawn, for clicks.
function drawNames(ctx: CanvasRenderingContext2D, names: Names, v: View): Kept {
  const kept = declutter(names.localities, v, 1.12, false, (t) => Math.max(48, Math.min(110, 5 * t.length)), 19, 90);
  const drawn: Kept = [];
  ctx.font = `10px ${names.font}`;
  ctx.textAlign = 'left';
  for (const { x, y, p } of kept) {
    ctx.beginPath();
    ctx.arc(x, y, 3, 0, Math.PI * 2);
    ctx.fillStyle = '#375b74';
    ctx.fill();
    const text = txt(p.text) ?? '';
    halo(ctx, text, x + 5, y - 5, '#263c49');
    drawn.push({ x, y, p, w: ctx.measureText(text).width });
  }
  ctx.textAlign = 'center';
  for (const level of [1, 2]) {
    if (level === 2 && v.z < 3) continue;
    const items = names.admin.filter((a) => a.level === level);
    ctx.font = level === 1 ? `bold 12px ${names.font}` : `10px ${names.font}`;
    for (const { x, y, p } of declutter(items, v, 1, true, () => (level === 1 ? 90 : 75), 18, 85))
      halo(ctx, txt(p.text) ?? '', x, y, level === 1 ? '#753b0d' : '#163c55');
  }
  ctx.textAlign = 'left';
  return drawn;
}

// The locality drawn last under a point of the frame: its dot or its name.
function localityAt(kept: Kept, at: { x: number; y: number }): Placed | null {
  for (let i = kept.length - 1; i >= 0; i--) {
    const { x, y, p, w } = kept[i];
    if (Math.hypot(at.x - x, at.y - y) <= 5) return p;
    if (at.x >= x + 4 && at.x <= x + 6 + w && at.y >= y - 15 && at.y <= y - 2) return p;
  }
  return null;
}

function draw(canvas: HTMLCanvasElement, raster: MapRaster, contours: Placed[], names: Names, v: View): Kept {
  const ctx = canvas.getContext('2d');
  if (!ctx) return [];
  const k = canvas.width / W;
  ctx.setTransform(1, 0, 0, 1, 0, 0);
  ctx.clearRect(0, 0, canvas.width, canvas.height);
  ctx.save();
  ctx.beginPath();
  ctx.rect(CLIP.x * k, CLIP.y * k, CLIP.w * k, CLIP.h * k);
  ctx.clip();
  raster.paint(ctx, v, k);
  ctx.setTransform(k, 0, 0, k, 0, 0);
  for (const c of contours) {
    const path = list<number>((c as { path?: unknown }).path);
    if (path.length < 4) continue;
    ctx.beginPath();
    ctx.moveTo(sx(v, path[0]), sy(v, path[1]));
    for (let i = 2; i < path.length; i += 2) ctx.lineTo(sx(v, path[i]), sy(v, path[i + 1]));
    ctx.closePath();
    ctx.globalAlpha = 0.3;
    ctx.fillStyle = '#efb04a';
    ctx.fill();
    ctx.globalAlpha = 1;
    ctx.lineWidth = 3;
    ctx.strokeStyle = '#d46b11';
    ctx.stroke();
    ctx.font = `bold 14px ${names.font}`;
    ctx.fillStyle = '#a74e0b';
    ctx.fillText(txt(c.text) ?? '', sx(v, path[0]), sy(v, path[1]) - 10);
  }
  const kept = drawNames(ctx, names, v);
  ctx.restore();
  return kept;
}

// Data sent under a key (with `field`), or named by the key alone when this
// renderer already holds it.
function held(v: unknown, field: string): { key: string; data: Args | null } {
  const g = argsOf(v);
  const key = txt(g.key) ?? '';
  if (field in g) {
    if (key) remember(key, g);
    return { key, data: g };
  }
  return { key, data: key ? ((recall(key) as Args | undefined) ?? null) : null };
}

// Names kept on screen: within the reach, none too close to an earlier one.
function declutter(items: Placed[], v: View, reach: number, strict: boolean, gap: (t: string) => number, dy: number, max: number) {
  const kept: { x: number; y: number; p: Placed; i: number }[] = [];
  for (let i = 0; i < items.length && kept.length < max; i++) {
    const p = items[i];
    const x = sx(v, p.x ?? 0);
    const y = sy(v, p.y ?? 0);
    const ox = Math.abs(x - 450) / 360;
    const oy = Math.abs(y - 215) / 165;
    if (strict ? ox >= reach || oy >= reach : ox > reach || oy > reach) continue;
    const g = gap(txt(p.text) ?? '');
    if (kept.some((k) => Math.abs(k.x - x) < g && Math.abs(k.y - y) < dy)) continue;
    kept.push({ x, y, p, i });
  }
  return kept;
}

// Markers whose name is written beside them: the selected one first, then in
// order, each only where it overlaps no name already written; the others keep
// their dot and accessible name. Zooming in spreads them and names them all.
export function namedMarkers(items: { x: number; y: number; text: string; first: boolean }[]): Set<number> {
  type Box = { l: number; t: number; r: number; b: number; owner: number };
  // Boxes filed by the 64 × 32 cells they touch, so that a check costs its neighbours only.
  const cells = new Map<string, Box[]>();
  const each = (b: Box, fn: (list: Box[]) => boolean | void) => {
    for (let cx = Math.floor(b.l / 64); cx <= Math.floor(b.r / 64); cx++)
      for (let cy = Math.floor(b.t / 32); cy <= Math.floor(b.b / 32); cy++) {
        const k = `${cx},${cy}`;
        let list = cells.get(k);
        if (!list) cells.set(k, (list = []));
        if (fn(list)) return true;
      }
    return false;
  };
  const file = (b: Box) => each(b, (list) => void list.push(b));
  const meets = (b: Box) =>
    each(b, (list) => list.some((k) => k.owner !== b.owner && k.l < b.r && b.l < k.r && k.t < b.b && b.t < k.b));
  items.forEach((o, i) => file({ l: o.x - 10, t: o.y - 10, r: o.x + 10, b: o.y + 10, owner: i }));
  const named = new Set<number>();
  const order = items.map((_, i) => i).sort((a, b) => Number(items[b].first) - Number(items[a].first) || a - b);
  for (const i of order) {
    const { x, y, text } = items[i];
    if (!text) continue;
    // Neither over another name nor over another marker's dot.
    const box = { l: x + 12, t: y - 27, r: x + 16 + [...text].length * 7.6, b: y - 9, owner: i };
    if (meets(box)) continue;
    file(box);
    named.add(i);
  }
  return named;
}

// A button of the map's floating group: its text, or the sign named by `icon`.
function MapControl({ c, onClick }: { c: unknown; onClick: () => void }) {
  const a = argsOf(c);
  return (
    <button type="button" class="map-control" aria-label={txt(a.label)} title={txt(a.tooltip)} onClick={onClick}>
      {a.icon === 'crosshair' ? (
        <svg viewBox="0 0 20 20" width="18" height="18" aria-hidden="true" fill="none" stroke="currentColor" stroke-width="1.8">
          <circle cx="10" cy="10" r="5.5" />
          <path d="M10 1.5v4M10 14.5v4M1.5 10h4M14.5 10h4" />
        </svg>
      ) : (
        txt(a.text)
      )}
    </button>
  );
}

export function MapView({ c }: { c: Component }) {
  const actions = useActions();
  const canvas = useRef<HTMLCanvasElement>(null);
  const box = useRef<HTMLDivElement>(null);
  const [view, setView] = useState<View>({ z: 1, tx: 0, ty: 0 });
  const target = useRef(view);
  const frame = useRef(0);
  const drag = useRef<{ x: number; y: number } | null>(null);
  const [dragging, setDragging] = useState(false);

  const contours = list<Placed>(c.contours);
  const raster = useRef<MapRaster | null>(null);
  // The bitmaps outlive the page: opened again on the same geometry, the map shows at once.
  raster.current ??= (kept ??= new MapRaster());
  const painted = useRef(true);
  const lastMove = useRef(-Infinity);
  const shown = useRef(view);
  const drawn = useRef('');
  const contoursNow = useRef(contours);
  contoursNow.current = contours;
  const namesNow = useRef<Names>({ localities: [], admin: [], font: 'sans-serif' });
  const onMap = useRef<Kept>([]);

  // One tick per animation frame while something changes: paint the bitmaps at
  // the current view, and once the view is still, draw a slice of the sharp one.
  const tick = () => {
    frame.current = 0;
    const el = canvas.current;
    const r = raster.current!;
    if (!el) return;
    const ratio = window.devicePixelRatio || 1;
    const w = Math.max(1, Math.round(el.clientWidth * ratio));
    const h = Math.max(1, Math.round((el.clientWidth * ratio * H) / W));
    if (el.width !== w || el.height !== h) {
      el.width = w;
      el.height = h;
      painted.current = false;
    }
    r.setScale(w / W);
    const v = target.current;
    // No sharper drawing while the button is down: a drag only shifts pixels.
    const still = !drag.current && performance.now() - lastMove.current > SETTLE_MS;
    // While the map is blank, longer slices show it sooner.
    if (still && !r.settled(v) && r.work(v, r.blank ? 3 * SLICE_MS : SLICE_MS)) painted.current = false;
    if (!painted.current) {
      onMap.current = draw(el, r, contoursNow.current, namesNow.current, v);
      painted.current = true;
    }
    const settled = String(r.settled(v));
    if (settled !== drawn.current) box.current?.setAttribute('data-drawn', (drawn.current = settled));
    if (shown.current !== v) setView((shown.current = v));
    if (!r.settled(v)) frame.current = requestAnimationFrame(tick);
  };
  const kick = () => {
    painted.current = false;
    if (!frame.current) frame.current = requestAnimationFrame(tick);
  };
  // Many wheel and move events make one paint per frame.
  const schedule = (next: View) => {
    target.current = next;
    lastMove.current = performance.now();
    kick();
  };
  useEffect(
    () => () => {
      cancelAnimationFrame(frame.current);
      raster.current?.trim();
    },
    [],
  );

  const geometry = held(c.geometry, 'layers');
  const names = held(c.names, 'localities');
  useEffect(() => {
    raster.current!.setLayers(geometry.data ? geometry.key : '', list<Layer>(geometry.data?.layers));
    kick();
  }, [geometry.key, !!geometry.data]);
  // Named data this renderer no longer holds: ask for the screen again, which
  // then carries it (once per key).
  const asked = useRef('');
  useEffect(() => {
    const missing = [geometry, names].find((h) => h.key && !h.data);
    if (missing && asked.current !== missing.key) {
      asked.current = missing.key;
      actions.fire('refresh', {});
    }
  });
  useEffect(kick, [c.contours]);
  useEffect(() => {
    namesNow.current = {
      localities: list<Placed>(names.data?.localities),
      admin: list<Placed>(names.data?.admin),
      font: (box.current && getComputedStyle(box.current).fontFamily) || 'sans-serif',
    };
    kick();
  }, [names.key, !!names.data]);
  // A new view from the session: back to zoom 1 without pan.
  useEffect(() => {
    target.current = { z: 1, tx: 0, ty: 0 };
    lastMove.current = -Infinity;
    kick();
  }, [c.view]);
  useEffect(() => {
    const el = box.current;
    if (!el) return;
    const ro = new ResizeObserver(kick);
    ro.observe(el);
    return () => ro.disconnect();
  }, []);

  const toFrame = (e: { clientX: number; clientY: number }) => {
    const r = box.current!.getBoundingClientRect();
    return { x: ((e.clientX - r.left) * W) / r.width, y: ((e.clientY - r.top) * H) / r.height };
  };
  const zoomAt = (z: number, at: { x: number; y: number }) => {
    const v = target.current;
    const nz = clampZoom(z);
    if (nz === v.z) return;
    // The point under the pointer stays there.
    const X = 450 + (at.x - 450 - v.tx) / v.z;
    const Y = 215 + (at.y - 215 - v.ty) / v.z;
    schedule({ z: nz, tx: at.x - 450 - nz * (X - 450), ty: at.y - 215 - nz * (Y - 215) });
  };

  useEffect(() => {
    const el = box.current;
    if (!el) return;
    const onWheel = (e: WheelEvent) => {
      e.preventDefault();
      const unit = e.deltaMode === 1 ? 16 : e.deltaMode === 2 ? 160 : 1;
      const d = Math.max(-100, Math.min(100, e.deltaY * unit));
      zoomAt(target.current.z * Math.exp(-0.0012 * d), toFrame(e));
    };
    el.addEventListener('wheel', onWheel, { passive: false });
    return () => el.removeEventListener('wheel', onWheel);
  }, []);

  const pressed = useRef<{ x: number; y: number } | null>(null);
  const onDown = (e: PointerEvent) => {
    if (e.button !== 0 || (e.target as Element).closest('[data-map-hit]')) return;
    drag.current = toFrame(e);
    pressed.current = drag.current;
    (e.currentTarget as Element).setPointerCapture?.(e.pointerId);
    setDragging(true);
  };
  const onMove = (e: PointerEvent) => {
    if (!drag.current) {
      // A hand over a locality that a click would choose.
      const over = e.pointerType === 'mouse' && !!localityAt(onMap.current, toFrame(e));
      if (box.current && over !== box.current.classList.contains('is-over-locality'))
        box.current.classList.toggle('is-over-locality', over);
      return;
    }
    const p = toFrame(e);
    const v = target.current;
    schedule({ ...v, tx: v.tx + p.x - drag.current.x, ty: v.ty + p.y - drag.current.y });
    drag.current = p;
  };
  const onUp = (e: PointerEvent) => {
    if (!drag.current) return;
    // A press that did not move is a click: on a locality, it chooses it.
    const at = toFrame(e);
    const from = pressed.current;
    if (e.type === 'pointerup' && from && Math.hypot(at.x - from.x, at.y - from.y) < 3) {
      const p = localityAt(onMap.current, at);
      if (p) actions.fire(p.action, p.args);
    }
    drag.current = null;
    lastMove.current = performance.now();
    setDragging(false);
    kick();
  };
  const centre = { x: 450, y: 215 };
  const controls = argsOf(c.controls);

  const empty = list<string>(c.empty);
  const hit = (p: Placed) => () => actions.fire(p.action, p.args);
  const markers = list<Placed>(c.markers);
  const markerAt = (m: Placed) => ({
    x: Math.min(876, Math.max(24, sx(view, m.x ?? 0))),
    y: Math.min(406, Math.max(24, sy(view, m.y ?? 0))),
  });
  const named = namedMarkers(markers.map((m) => ({ ...markerAt(m), text: txt(m.text) ?? '', first: m.style === 'selected' })));

  return (
    <div
      ref={box}
      class={dragging ? 'map-box is-dragging' : 'map-box'}
      role="group"
      aria-label={txt(c.label)}
      onPointerDown={onDown as never}
      onPointerMove={onMove as never}
      onPointerUp={onUp as never}
      onPointerCancel={onUp as never}
      onDblClick={(e) => zoomAt(target.current.z * 1.2, toFrame(e))}
    >
      <canvas ref={canvas} class="map-canvas" />
      <svg class="map-svg" viewBox={`0 0 ${W} ${H}`} aria-hidden={false}>
        <g stroke="#d1ded6" pointer-events="none">
          {[50, 150, 250, 350, 450, 550, 650, 750, 850].map((x) => <line key={`v${x}`} x1={x} x2={x} y1={20} y2={410} />)}
          {[35, 125, 215, 305, 395].map((y) => <line key={`h${y}`} x1={20} x2={880} y1={y} y2={y} />)}
        </g>
        <text x={22} y={27} fill="#456658" font-size="12">N ↑</text>
        <text x={780} y={408} fill="#456658" font-size="12">Longitude →</text>
        {markers.map((m, i) => {
          const { x, y } = markerAt(m);
          const selected = m.style === 'selected';
          const fill = selected ? '#d87517' : m.style === 'greenhouse' ? '#2c6fb0' : '#087b4a';
          return (
            <g key={`m${i}`} transform={`translate(${x} ${y})`} class="map-marker" role="button" tabIndex={0} aria-label={txt(m.label)} data-map-hit
              onClick={hit(m)}
              onKeyDown={(e) => {
                if (e.key === 'Enter' || e.key === ' ') {
                  e.preventDefault();
                  hit(m)();
                }
              }}>
              <circle r={selected ? 13 : 10} fill={fill} stroke="#fff" stroke-width={3} />
              {named.has(i) && (
                <text x={14} y={-13} font-size="13" font-weight="bold" fill="#163b29">{txt(m.text)}</text>
              )}
            </g>
          );
        })}
        {empty.length === 2 && (
          <g pointer-events="none">
            <text x={450} y={195} text-anchor="middle" font-size="20" font-weight="bold" fill="#365d48">{empty[0]}</text>
            <text x={450} y={225} text-anchor="middle" font-size="15" fill="#527363">{empty[1]}</text>
          </g>
        )}
      </svg>
      <div class="map-controls" role="group" aria-label={txt(controls.label)} data-map-hit>
        <MapControl c={controls.zoomIn} onClick={() => zoomAt(target.current.z * 1.2, centre)} />
        <MapControl c={controls.zoomOut} onClick={() => zoomAt(target.current.z / 1.2, centre)} />
        <MapControl c={controls.reset} onClick={() => schedule({ z: 1, tx: 0, ty: 0 })} />
      </div>
    </div>
  );
}
