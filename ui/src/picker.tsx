// The searchable picker that replaces a long choice list: typing any part of
// an entry (name, code, village…) filters it, case and accents folded; the
// keyboard alone chooses (arrows, Page Up/Down, Enter, Escape, Tab); an entry
// the rules forbid is shown disabled with its reason. Only the entries in
// view are drawn, so a list of thousands opens at once.
import { useEffect, useLayoutEffect, useMemo, useRef, useState } from 'preact/hooks';
import { txt, cx } from './ctx';
import type { Component } from './protocol';
import { foldForSearch } from './logic.js';

export interface Option {
  value?: unknown;
  label?: unknown;
  disabled?: unknown;
  reason?: unknown;
  search?: unknown;
}

/** A choice list of this many entries or more is a picker. */
export const PICKER_FROM = 16;
const ITEM = 34;
const SHOWN = 8;

interface Entry {
  value: string;
  label: string;
  reason?: string;
  disabled: boolean;
  folded: string;
}

export function Picker({
  c,
  id,
  common,
  options,
  value,
  send,
  settled,
}: {
  c: Component;
  id: string;
  common: Record<string, unknown>;
  options: Option[];
  value: string;
  send: (v: string) => void;
  /** No event of this field waits for its reply. */
  settled: () => boolean;
}) {
  const entries = useMemo<Entry[]>(
    () =>
      options.map((o) => {
        const v = txt(o.value) ?? '';
        const label = txt(o.label) ?? v;
        return {
          value: v,
          label,
          reason: txt(o.reason),
          disabled: o.disabled === true,
          folded: foldForSearch(`${label} ${txt(o.search) ?? ''}`),
        };
      }),
    [options],
  );
  const [chosen, setChosen] = useState(value);
  const [query, setQuery] = useState<string | null>(null);
  const [open, setOpen] = useState(false);
  const [active, setActive] = useState(0);
  const [place, setPlace] = useState<{ top: number; left: number; width: number; up: boolean } | null>(null);
  const [scroll, setScroll] = useState(0);
  const input = useRef<HTMLInputElement>(null);
  const listBox = useRef<HTMLDivElement>(null);
  const justFocused = useRef(false);

  // The session's value wins once the replies to this field are in (it may
  // have refused the choice).
  useLayoutEffect(() => {
    if (chosen !== value && settled()) setChosen(value);
  });

  const shown = useMemo(() => {
    const q = query === null ? '' : foldForSearch(query.trim());
    return q === '' ? entries : entries.filter((e) => e.folded.includes(q));
  }, [entries, query]);
  const labelOf = (v: string) => entries.find((e) => e.value === v)?.label ?? '';
  const text = query ?? labelOf(chosen);
  const listId = `${id}-choices`;
  const disabled = common.disabled === true;

  const firstEnabled = (list: Entry[], from: number, step: number) => {
    for (let i = from; i >= 0 && i < list.length; i += step) if (!list[i].disabled) return i;
    return -1;
  };

  const openList = (at?: number) => {
    const el = input.current;
    if (!el) return;
    const r = el.getBoundingClientRect();
    const height = Math.min(SHOWN, Math.max(1, shown.length)) * ITEM + 8;
    const up = r.bottom + height > window.innerHeight - 8 && r.top - height > 8;
    setPlace({ top: up ? r.top - 4 : r.bottom + 4, left: r.left, width: r.width, up });
    const current = shown.findIndex((e) => e.value === chosen);
    setActive(at ?? (current >= 0 ? current : Math.max(0, firstEnabled(shown, 0, 1))));
    setOpen(true);
  };
  const close = () => {
    setOpen(false);
    setQuery(null);
  };
  const choose = (e: Entry | undefined) => {
    if (!e || e.disabled) return;
    close();
    requestAnimationFrame(() => {
      if (document.activeElement === input.current) input.current?.select();
    });
    if (e.value !== chosen) {
      setChosen(e.value);
      send(e.value);
    }
  };

  // The active entry stays in view.
  useLayoutEffect(() => {
    const box = listBox.current;
    if (!open || !box) return;
    const top = active * ITEM;
    if (top < box.scrollTop) box.scrollTop = top;
    else if (top + ITEM > box.scrollTop + box.clientHeight) box.scrollTop = top + ITEM - box.clientHeight;
  }, [active, open, shown]);

  // A press elsewhere or a scroll of the page closes the list.
  useEffect(() => {
    if (!open) return;
    const away = (e: Event) => {
      const t = e.target as Node;
      if (listBox.current?.contains(t) || input.current?.contains(t)) return;
      close();
    };
    document.addEventListener('mousedown', away, true);
    document.addEventListener('scroll', away, true);
    window.addEventListener('resize', close);
    return () => {
      document.removeEventListener('mousedown', away, true);
      document.removeEventListener('scroll', away, true);
      window.removeEventListener('resize', close);
    };
  }, [open]);

  const onKey = (e: KeyboardEvent) => {
    if (e.isComposing) return;
    const step = (n: number) => {
      e.preventDefault();
      if (!open) return openList();
      let at = Math.max(0, Math.min(shown.length - 1, active + n));
      const dir = n > 0 ? 1 : -1;
      const found = firstEnabled(shown, at, dir);
      at = found >= 0 ? found : firstEnabled(shown, at, -dir);
      if (at >= 0) setActive(at);
    };
    if (e.key === 'ArrowDown') step(e.altKey ? 0 : 1);
    else if (e.key === 'ArrowUp') step(-1);
    else if (e.key === 'PageDown' && open) step(SHOWN);
    else if (e.key === 'PageUp' && open) step(-SHOWN);
    else if (e.key === 'Enter') {
      if (!open) return;
      // The form is not sent while the list is open.
      e.preventDefault();
      choose(shown[active]);
    } else if (e.key === 'Escape' && open) {
      e.preventDefault();
      close();
      // The chosen label back, selected: the next letters search afresh.
      requestAnimationFrame(() => input.current?.select());
    } else if (e.key === 'Tab' && open) {
      close();
    }
  };

  const first = Math.max(0, Math.floor(scroll / ITEM) - 4);
  const last = Math.min(shown.length, first + SHOWN + 10);
  const activeId = open && shown[active] ? `${listId}-${active}` : undefined;

  return (
    <div class={cx('picker', open && 'is-open')} data-escape-own={open ? '' : undefined}>
      <input type="hidden" name={common.name as string} data-field={common['data-field'] as string} value={chosen} />
      <input
        ref={input}
        id={id}
        class="control picker-input"
        type="text"
        role="combobox"
        aria-expanded={open ? 'true' : 'false'}
        aria-controls={listId}
        aria-autocomplete="list"
        aria-activedescendant={activeId}
        aria-invalid={common['aria-invalid'] as 'true' | undefined}
        aria-describedby={common['aria-describedby'] as string | undefined}
        aria-required={common['aria-required'] as 'true' | undefined}
        aria-label={common['aria-label'] as string | undefined}
        disabled={disabled}
        autocomplete="off"
        spellcheck={false}
        placeholder={txt(c.placeholder)}
        value={text}
        // The whole text selected on entry, so that typing searches afresh.
        onFocus={(e) => {
          (e.currentTarget as HTMLInputElement).select();
          justFocused.current = true;
        }}
        onMouseUp={(e) => {
          if (justFocused.current) e.preventDefault();
          justFocused.current = false;
        }}
        onClick={() => (open ? undefined : openList())}
        onInput={(e) => {
          const q = (e.currentTarget as HTMLInputElement).value;
          setQuery(q);
          const folded = foldForSearch(q.trim());
          const list = folded === '' ? entries : entries.filter((x) => x.folded.includes(folded));
          if (listBox.current) listBox.current.scrollTop = 0;
          setScroll(0);
          if (!open) openList(Math.max(0, firstEnabled(list, 0, 1)));
          else setActive(Math.max(0, firstEnabled(list, 0, 1)));
        }}
        onKeyDown={onKey}
        onBlur={() => close()}
      />
      <span class="picker-arrow" aria-hidden="true" />
      {open && place && (
        <div
          ref={listBox}
          id={listId}
          class={cx('picker-list', place.up && 'is-up')}
          role="listbox"
          aria-label={txt(c.label)}
          style={{
            top: `${place.top}px`,
            left: `${place.left}px`,
            width: `${Math.max(place.width, 260)}px`,
            maxHeight: `${SHOWN * ITEM + 8}px`,
          }}
          onScroll={(e) => setScroll((e.currentTarget as HTMLDivElement).scrollTop)}
          onMouseDown={(e) => e.preventDefault()}
        >
          <div style={{ height: `${Math.max(1, shown.length) * ITEM}px`, position: 'relative' }}>
            {shown.slice(first, last).map((entry, i) => {
              const at = first + i;
              return (
                <div
                  key={`${at}:${entry.value}`}
                  id={`${listId}-${at}`}
                  role="option"
                  class={cx('picker-option', at === active && 'is-active', entry.value === chosen && 'is-chosen', entry.disabled && 'is-disabled')}
                  aria-selected={entry.value === chosen ? 'true' : 'false'}
                  aria-disabled={entry.disabled ? 'true' : undefined}
                  title={entry.reason ? `${entry.label} — ${entry.reason}` : entry.label}
                  style={{ top: `${at * ITEM}px` }}
                  onMouseMove={() => at !== active && !entry.disabled && setActive(at)}
                  onClick={() => choose(entry)}
                >
                  <span class="picker-label">{entry.label}</span>
                  {entry.reason && <span class="picker-reason">{entry.reason}</span>}
                </div>
              );
            })}
          </div>
        </div>
      )}
    </div>
  );
}
