// The calendar beside a date field: a month of days to choose from, with the
// keyboard (arrows, Page Up/Down, Home/End, Enter, Escape) or the pointer.
// Month and weekday names are the browser's French ones; the session gives
// the buttons' accessible names.
import { useLayoutEffect, useRef, useState } from 'preact/hooks';
import { txt, cx } from './ctx';

export interface CalendarTexts {
  label?: unknown;
  previous?: unknown;
  next?: unknown;
}

const pad2 = (n: number) => String(n).padStart(2, '0');
const isoOf = (d: Date) => `${d.getFullYear()}-${pad2(d.getMonth() + 1)}-${pad2(d.getDate())}`;
const dayOf = (iso: string): Date | null => {
  const m = /^(\d{4})-(\d{2})-(\d{2})$/.exec(iso);
  return m ? new Date(+m[1], +m[2] - 1, +m[3]) : null;
};
const addDays = (d: Date, n: number) => new Date(d.getFullYear(), d.getMonth(), d.getDate() + n);
const addMonths = (d: Date, n: number) => {
  const last = new Date(d.getFullYear(), d.getMonth() + n + 1, 0).getDate();
  return new Date(d.getFullYear(), d.getMonth() + n, Math.min(d.getDate(), last));
};
const monthTitle = new Intl.DateTimeFormat('fr-FR', { month: 'long', year: 'numeric' });
const dayName = new Intl.DateTimeFormat('fr-FR', { weekday: 'long', day: 'numeric', month: 'long', year: 'numeric' });
const weekdayShort = new Intl.DateTimeFormat('fr-FR', { weekday: 'short' });
// A Monday, for the weekday heads.
const WEEK = Array.from({ length: 7 }, (_, i) => weekdayShort.format(new Date(2024, 0, 1 + i)).replace('.', ''));

export function CalendarButton({
  texts,
  value,
  disabled,
  choose,
  anchor,
}: {
  texts: CalendarTexts;
  value: () => string;
  disabled: boolean;
  choose: (iso: string) => void;
  anchor: () => HTMLElement | null;
}) {
  const [open, setOpen] = useState(false);
  const button = useRef<HTMLButtonElement>(null);
  const label = txt(texts.label);
  return (
    <>
      <button
        ref={button}
        type="button"
        class="date-button"
        aria-label={label}
        title={label}
        aria-haspopup="dialog"
        aria-expanded={open ? 'true' : 'false'}
        disabled={disabled}
        onClick={() => setOpen(!open)}
      >
        <svg viewBox="0 0 16 16" aria-hidden="true" width="16" height="16">
          <rect x="1.5" y="3" width="13" height="11.5" rx="2" fill="none" stroke="currentColor" stroke-width="1.4" />
          <path d="M1.5 6.5h13M5 1.5v3M11 1.5v3" stroke="currentColor" stroke-width="1.4" fill="none" />
        </svg>
      </button>
      {open && (
        <Month
          texts={texts}
          start={value()}
          anchor={anchor() ?? button.current}
          close={(iso) => {
            setOpen(false);
            if (iso) choose(iso);
            button.current?.focus();
          }}
        />
      )}
    </>
  );
}

function Month({
  texts,
  start,
  anchor,
  close,
}: {
  texts: CalendarTexts;
  start: string;
  anchor: HTMLElement | null;
  close: (iso?: string) => void;
}) {
  const chosen = dayOf(start);
  const [focus, setFocus] = useState<Date>(chosen ?? new Date());
  const box = useRef<HTMLDivElement>(null);
  const [place, setPlace] = useState<{ top: number; left: number } | null>(null);

  // Under the field, or above it when the window has no room below.
  useLayoutEffect(() => {
    const el = box.current;
    if (!el || !anchor) return;
    const r = anchor.getBoundingClientRect();
    const h = el.offsetHeight;
    const w = el.offsetWidth;
    const top = r.bottom + 4 + h > window.innerHeight - 8 ? Math.max(8, r.top - 4 - h) : r.bottom + 4;
    const left = Math.max(8, Math.min(r.left, window.innerWidth - w - 8));
    setPlace({ top, left });
  }, []);

  useLayoutEffect(() => {
    box.current?.querySelector<HTMLElement>('[data-focus="true"]')?.focus({ preventScroll: true });
  }, [focus, place]);

  useLayoutEffect(() => {
    const away = (e: MouseEvent) => {
      const t = e.target as Node;
      if (box.current && !box.current.contains(t) && !anchor?.parentElement?.contains(t)) close();
    };
    document.addEventListener('mousedown', away, true);
    return () => document.removeEventListener('mousedown', away, true);
  }, []);

  const first = new Date(focus.getFullYear(), focus.getMonth(), 1);
  const lead = (first.getDay() + 6) % 7;
  const days = Array.from({ length: 42 }, (_, i) => addDays(first, i - lead));
  const today = isoOf(new Date());
  const onKey = (e: KeyboardEvent) => {
    const moves: Record<string, () => Date> = {
      ArrowLeft: () => addDays(focus, -1),
      ArrowRight: () => addDays(focus, 1),
      ArrowUp: () => addDays(focus, -7),
      ArrowDown: () => addDays(focus, 7),
      PageUp: () => addMonths(focus, e.shiftKey ? -12 : -1),
      PageDown: () => addMonths(focus, e.shiftKey ? 12 : 1),
      Home: () => addDays(focus, -((focus.getDay() + 6) % 7)),
      End: () => addDays(focus, 6 - ((focus.getDay() + 6) % 7)),
    };
    if (moves[e.key] && (e.target as HTMLElement).classList.contains('calendar-day')) {
      e.preventDefault();
      setFocus(moves[e.key]());
    } else if (e.key === 'Escape') {
      e.preventDefault();
      e.stopPropagation();
      close();
    }
  };
  return (
    <div
      ref={box}
      class="calendar"
      role="dialog"
      aria-label={txt(texts.label)}
      data-escape-own=""
      style={place ? { top: `${place.top}px`, left: `${place.left}px` } : { visibility: 'hidden' }}
      onKeyDown={onKey}
    >
      <div class="calendar-head">
        <button type="button" class="calendar-nav" aria-label={txt(texts.previous)} title={txt(texts.previous)} onClick={() => setFocus(addMonths(focus, -1))}>
          ‹
        </button>
        <p class="calendar-title" aria-live="polite">
          {monthTitle.format(focus)}
        </p>
        <button type="button" class="calendar-nav" aria-label={txt(texts.next)} title={txt(texts.next)} onClick={() => setFocus(addMonths(focus, 1))}>
          ›
        </button>
      </div>
      <div class="calendar-grid" role="grid">
        <div class="calendar-week" role="row">
          {WEEK.map((w) => (
            <span key={w} class="calendar-weekday" role="columnheader">
              {w}
            </span>
          ))}
        </div>
        {[0, 1, 2, 3, 4, 5].map((row) => (
          <div key={row} class="calendar-week" role="row">
            {days.slice(row * 7, row * 7 + 7).map((d) => {
              const iso = isoOf(d);
              const isFocus = iso === isoOf(focus);
              return (
                <button
                  key={iso}
                  type="button"
                  role="gridcell"
                  class={cx(
                    'calendar-day',
                    d.getMonth() !== focus.getMonth() && 'is-outside',
                    iso === today && 'is-today',
                    chosen && iso === isoOf(chosen) && 'is-chosen',
                  )}
                  tabIndex={isFocus ? 0 : -1}
                  data-focus={isFocus ? 'true' : undefined}
                  aria-selected={chosen && iso === isoOf(chosen) ? 'true' : 'false'}
                  aria-label={dayName.format(d)}
                  onClick={() => close(iso)}
                >
                  {d.getDate()}
                </button>
              );
            })}
          </div>
        ))}
      </div>
    </div>
  );
}
