// A plain SVG chart. Values only give the geometry; every text shown (labels,
// series names, tooltips) comes from the session.
import { txt, list, styleClass, cx } from './ctx';
import type { Component } from './protocol';

interface Series {
  label?: unknown;
  values?: unknown;
  texts?: unknown;
  style?: unknown;
}

const W = 640;
const H = 240;
const PAD = { top: 12, right: 12, bottom: 34, left: 12 };

interface CurvePoint {
  key?: unknown;
  x?: unknown;
  y?: unknown;
  value?: unknown;
  date?: unknown;
}

const num = (v: unknown, fallback = 0) => (typeof v === 'number' && Number.isFinite(v) ? v : fallback);

// A curve whose geometry the session computed: base line, polyline, dots,
// value above each dot and date at the bottom.
function Curve({ c }: { c: Component }) {
  const width = num(c.width, 640);
  const height = num(c.height, 170);
  const base = (c.base ?? {}) as { x1?: unknown; x2?: unknown; y?: unknown };
  const dateY = num(c.dateY, height - 8);
  const points = list<CurvePoint>(c.points).map((p, i) => ({
    key: txt(p.key) ?? String(i),
    x: num(p.x),
    y: num(p.y),
    value: txt(p.value) ?? '',
    date: txt(p.date) ?? '',
  }));
  return (
    <figure class="curve" role="img" aria-label={txt(c.label)}>
      <svg viewBox={`0 0 ${width} ${height}`} class="curve-svg" aria-hidden="true">
        <line class="curve-base" x1={num(base.x1)} x2={num(base.x2)} y1={num(base.y)} y2={num(base.y)} />
        <polyline class="curve-line" points={points.map((p) => `${p.x},${p.y}`).join(' ')} />
        {points.map((p) => (
          <g key={p.key}>
            <circle class="curve-dot" cx={p.x} cy={p.y} r={5} />
            <text class="curve-value" x={p.x} y={p.y - 10} text-anchor="middle">
              {p.value}
            </text>
            <text class="curve-date" x={p.x} y={dateY} text-anchor="middle">
              {p.date}
            </text>
          </g>
        ))}
      </svg>
    </figure>
  );
}

export function Chart({ c }: { c: Component }) {
  if (c.kind === 'curve') return <Curve c={c} />;
  const kind = c.kind === 'line' ? 'line' : 'bars';
  const labels = list<unknown>(c.labels).map((l) => txt(l) ?? '');
  const series = list<Series>(c.series).map((s, i) => ({
    label: txt(s.label),
    values: list<unknown>(s.values).map((v) => (typeof v === 'number' && Number.isFinite(v) ? v : 0)),
    texts: list<unknown>(s.texts).map((t) => txt(t)),
    cls: styleClass('series', s.style, `s${i % 4}`),
  }));
  const count = Math.max(labels.length, ...series.map((s) => s.values.length), 1);
  const all = series.flatMap((s) => s.values);
  const max = Math.max(0, ...all);
  const min = Math.min(0, ...all);
  const range = max - min || 1;
  const plotW = W - PAD.left - PAD.right;
  const plotH = H - PAD.top - PAD.bottom;
  const y = (v: number) => PAD.top + ((max - v) / range) * plotH;
  const slot = plotW / count;
  const groupW = slot * 0.7;
  const barW = groupW / Math.max(1, series.length);

  return (
    <figure class="chart" aria-label={txt(c.label)} role="img">
      <svg viewBox={`0 0 ${W} ${H}`} class="chart-svg" aria-hidden="true">
        {[0, 0.25, 0.5, 0.75, 1].map((f) => (
          <line key={f} class="chart-grid" x1={PAD.left} x2={W - PAD.right} y1={PAD.top + f * plotH} y2={PAD.top + f * plotH} />
        ))}
        <line class="chart-axis" x1={PAD.left} x2={W - PAD.right} y1={y(0)} y2={y(0)} />
        {kind === 'bars'
          ? series.map((s, si) =>
              s.values.map((v, i) => {
                const x = PAD.left + i * slot + (slot - groupW) / 2 + si * barW;
                const top = Math.min(y(v), y(0));
                return (
                  <rect key={`${si}:${i}`} class={cx('chart-bar', s.cls)} x={x} y={top} width={Math.max(1, barW - 2)} height={Math.abs(y(v) - y(0))} rx={3}>
                    {s.texts[i] && <title>{s.texts[i]}</title>}
                  </rect>
                );
              }),
            )
          : series.map((s, si) => {
              const points = s.values.map((v, i) => `${PAD.left + i * slot + slot / 2},${y(v)}`).join(' ');
              return (
                <g key={si} class={s.cls}>
                  <polyline class="chart-line" points={points} />
                  {s.values.map((v, i) => (
                    <circle key={i} class="chart-dot" cx={PAD.left + i * slot + slot / 2} cy={y(v)} r={3.5}>
                      {s.texts[i] && <title>{s.texts[i]}</title>}
                    </circle>
                  ))}
                </g>
              );
            })}
        {labels.map((l, i) => (
          <text key={i} class="chart-label" x={PAD.left + i * slot + slot / 2} y={H - 12} text-anchor="middle">
            {l}
          </text>
        ))}
      </svg>
      {series.some((s) => s.label) && (
        <figcaption class="chart-legend">
          {series.map((s, i) =>
            s.label ? (
              <span key={i} class="chart-legend-item">
                <span class={cx('chart-swatch', s.cls)} aria-hidden="true" />
                {s.label}
              </span>
            ) : null,
          )}
        </figcaption>
      )}
    </figure>
  );
}
