// A windowed table: the scroll area is sized for every row, only the rows of
// the received window are drawn, and scrolling past them asks for another.
import { useLayoutEffect, useRef } from 'preact/hooks';
import { windowRequest } from './logic.js';
import { useActions, txt, list, comp, argsOf, styleClass, cx, domId } from './ctx';
import type { Component, TableRow } from './protocol';
import { Node } from './view';

/** Fixed row height in px; must match `.table-body-row` in the stylesheet. */
export const ROW_HEIGHT = 56;
const SCROLL_SETTLE_MS = 70;

interface Column {
  title?: unknown;
  align?: unknown;
  label?: unknown;
  sortable?: unknown;
  sort?: unknown;
}

const SORT_MARK: Record<string, string> = { ascending: '▲', descending: '▼' };

export function Table({ c }: { c: Component }) {
  const actions = useActions();
  const scroller = useRef<HTMLDivElement>(null);
  const shownOffset = useRef<number | null>(null);
  const asked = useRef<number | null>(null);
  const timer = useRef<number | undefined>(undefined);

  const id = txt(c.id) ?? 'table';
  const key = `table:${id}`;
  const columns = list<Column>(c.columns);
  const rows = list<TableRow>(c.rows);
  const offset = num(c.offset, 0);
  const total = Math.max(num(c.total, rows.length), offset + rows.length);
  const windowSize = num(c.window, rows.length);
  const hint = txt(c.hint);
  const label = txt(c.label);

  const wanted = (): number | null => {
    const el = scroller.current;
    if (!el) return null;
    return windowRequest({
      scrollTop: el.scrollTop,
      viewport: el.clientHeight,
      rowHeight: ROW_HEIGHT,
      offset,
      count: rows.length,
      total,
      window: windowSize,
    });
  };

  const check = () => {
    timer.current = undefined;
    const want = wanted();
    if (want === null) {
      asked.current = null;
      return;
    }
    // One request in flight per table; the reply's redraw checks again.
    if (typeof c.action !== 'string' || actions.pending(key) > 0 || want === asked.current) return;
    asked.current = want;
    actions.fire(c.action, argsOf(c.args), { offset: want }, key);
  };

  useLayoutEffect(() => {
    const el = scroller.current;
    if (!el) return;
    const previous = shownOffset.current;
    shownOffset.current = offset;
    // The session moved the window itself (new filter, record to show): follow it.
    if (previous !== offset && asked.current !== offset && wanted() !== null) el.scrollTop = offset * ROW_HEIGHT;
    if (asked.current === offset) asked.current = null;
    check();
  });

  useLayoutEffect(() => () => window.clearTimeout(timer.current), []);

  // A text the column still cuts shows its whole value as a tooltip.
  useLayoutEffect(() => {
    const el = scroller.current;
    if (el) markCutTexts(el);
  });
  useLayoutEffect(() => {
    const el = scroller.current;
    if (!el || typeof ResizeObserver === 'undefined') return;
    let frame = 0;
    const observer = new ResizeObserver(() => {
      cancelAnimationFrame(frame);
      frame = requestAnimationFrame(() => markCutTexts(el));
    });
    observer.observe(el);
    return () => {
      observer.disconnect();
      cancelAnimationFrame(frame);
    };
  }, []);

  // One scroll for the page and its table: the wheel moves the page until the
  // table's frame reaches the top of the view, then the table; at either end
  // of the table it moves the page again.
  useLayoutEffect(() => {
    const el = scroller.current;
    if (!el) return;
    const onWheel = (e: WheelEvent) => {
      if (e.ctrlKey || Math.abs(e.deltaY) <= Math.abs(e.deltaX)) return;
      const dy = e.deltaMode === 1 ? e.deltaY * 16 : e.deltaMode === 2 ? e.deltaY * window.innerHeight : e.deltaY;
      const page = document.scrollingElement ?? document.documentElement;
      const pageLeft = dy > 0 ? page.scrollHeight - page.clientHeight - page.scrollTop : page.scrollTop;
      if (pageLeft < 1) return;
      const gap = el.getBoundingClientRect().top - stickyTop();
      const tableEnd = dy > 0 ? el.scrollTop + el.clientHeight >= el.scrollHeight - 1 : el.scrollTop <= 0;
      if (dy > 0 && gap > 1) {
        e.preventDefault();
        window.scrollBy(0, Math.min(dy, gap));
      } else if (tableEnd) {
        e.preventDefault();
        window.scrollBy(0, dy);
      }
    };
    el.addEventListener('wheel', onWheel, { passive: false });
    return () => el.removeEventListener('wheel', onWheel);
  }, []);

  const onScroll = () => {
    if (timer.current === undefined) timer.current = window.setTimeout(check, SCROLL_SETTLE_MS);
  };

  const before = offset * ROW_HEIGHT;
  const after = Math.max(0, total - offset - rows.length) * ROW_HEIGHT;
  const span = Math.max(1, columns.length);
  const alignClass = (i: number) => styleClass('cell', txt(columns[i]?.align));

  return (
    <div class="table-block">
      <div
        class="table-scroll"
        ref={scroller}
        onScroll={onScroll}
        role="region"
        aria-label={label}
        tabIndex={0}
        id={domId('table', id)}
      >
        <table class="table" aria-label={label} aria-rowcount={total + 1}>
          <thead>
            <tr aria-rowindex={1}>
              {columns.map((col, i) => {
                const sortable = col.sortable === true && typeof c.sortAction === 'string';
                const sort = txt(col.sort) === 'ascending' || txt(col.sort) === 'descending' ? txt(col.sort)! : 'none';
                return (
                  <th
                    key={i}
                    scope="col"
                    class={alignClass(i)}
                    aria-label={txt(col.label)}
                    aria-sort={sortable ? (sort as 'ascending' | 'descending' | 'none') : undefined}
                  >
                    {sortable ? (
                      // A button: the header sorts by click and by keyboard (Enter, Space).
                      <button
                        type="button"
                        class={cx('th-sort', sort !== 'none' && 'is-sorted')}
                        title={`Trier par « ${txt(col.title) ?? ''} »`}
                        onClick={() => actions.fire(c.sortAction, argsOf(c.args), { label: label ?? '', column: i })}
                      >
                        {txt(col.title)}
                        {/* Only the sorted column has a mark: headings keep their width at 1000 px. */}
                        {SORT_MARK[sort] && (
                          <span class="th-sort-mark" aria-hidden="true">
                            {SORT_MARK[sort]}
                          </span>
                        )}
                      </button>
                    ) : (
                      txt(col.title)
                    )}
                  </th>
                );
              })}
            </tr>
          </thead>
          <tbody>
            {before > 0 && (
              <tr class="table-spacer" aria-hidden="true" style={{ height: `${before}px` }}>
                <td colSpan={span} />
              </tr>
            )}
            {rows.map((row, r) => (
              <tr key={txt(row.key) ?? `r${offset + r}`} class="table-body-row" aria-rowindex={offset + r + 2}>
                {list<unknown>(row.cells).map((cell, i) => {
                  const inner = comp(cell);
                  return (
                    <td key={i} class={cx(alignClass(i), shortText(inner ? inner : cell) && 'cell-nowrap')}>
                      {inner ? <Node c={inner} /> : <div class="cell-text">{txt(cell)}</div>}
                    </td>
                  );
                })}
              </tr>
            ))}
            {after > 0 && (
              <tr class="table-spacer" aria-hidden="true" style={{ height: `${after}px` }}>
                <td colSpan={span} />
              </tr>
            )}
          </tbody>
        </table>
      </div>
      {hint && <p class="table-hint">{hint}</p>}
    </div>
  );
}

const CUTTABLE = 'td .cell-text, td .text, td .pill';

/** Bottom of the top bar when it stays on screen while the page scrolls, else 0. */
function stickyTop(): number {
  const bar = document.querySelector<HTMLElement>('.topbar');
  return bar && getComputedStyle(bar).position === 'sticky' ? Math.max(0, bar.getBoundingClientRect().bottom) : 0;
}

/** Codes, dates, phone numbers, amounts: short values read better on one line. */
const SHORT = 12;
function shortText(cell: unknown): boolean {
  const c = comp(cell);
  // A stacked cell (a date above its state) is as short as its first line.
  const top = c?.t === 'stack' ? comp(list<unknown>(c.children)[0]) : c;
  const t = c ? (top?.t === 'text' ? txt(top.text) : undefined) : txt(cell);
  return t !== undefined && [...t].length <= SHORT;
}

function markCutTexts(root: HTMLElement): void {
  root.querySelectorAll<HTMLElement>(CUTTABLE).forEach((t) => {
    // A tooltip the session gave (a pill's) is kept.
    if (t.dataset.cut === undefined && t.hasAttribute('title')) return;
    const cut = t.scrollHeight > t.clientHeight + 1 || t.scrollWidth > t.clientWidth + 1;
    if (cut) {
      const full = t.textContent ?? '';
      if (t.title !== full) t.title = full;
      t.dataset.cut = '';
    } else if (t.dataset.cut !== undefined) {
      t.removeAttribute('title');
      delete t.dataset.cut;
    }
  });
}

function num(v: unknown, fallback: number): number {
  return typeof v === 'number' && Number.isFinite(v) && v >= 0 ? Math.floor(v) : fallback;
}
