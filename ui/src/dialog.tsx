// The modal dialog: backdrop press (unless `backdrop` is false), "×" and Escape
// all send the dialog's close action.
import { useEffect, useRef } from 'preact/hooks';
import { useActions, txt, styleClass, cx, ScopeContext } from './ctx';
import type { Component } from './protocol';
import { Nodes } from './view';

const FOCUSABLE =
  'a[href], button:not([disabled]), input:not([disabled]):not([type="hidden"]), select:not([disabled]), textarea:not([disabled]), [tabindex]:not([tabindex="-1"])';

export function Dialog({ c }: { c: Component }) {
  const actions = useActions();
  const box = useRef<HTMLDivElement>(null);
  const close = () => actions.fire(c.close, {});
  const closeRef = useRef(close);
  closeRef.current = close;

  useEffect(() => {
    const el = box.current;
    if (!el) return;
    const before = document.activeElement as HTMLElement | null;
    const first = el.querySelector<HTMLElement>('.dialog-body input:not([disabled]):not([type="hidden"]), .dialog-body select:not([disabled]), .dialog-body textarea:not([disabled])');
    (first ?? el).focus({ preventScroll: true });

    const onKey = (e: KeyboardEvent) => {
      if (e.key === 'Escape' && !e.isComposing) {
        e.preventDefault();
        closeRef.current();
      } else if (e.key === 'Tab') {
        // Keep the focus inside the dialog.
        const items = Array.from(el.querySelectorAll<HTMLElement>(FOCUSABLE)).filter((n) => n.offsetParent !== null);
        if (!items.length) return;
        const firstItem = items[0];
        const lastItem = items[items.length - 1];
        const active = document.activeElement;
        if (e.shiftKey && (active === firstItem || !el.contains(active))) {
          e.preventDefault();
          lastItem.focus();
        } else if (!e.shiftKey && (active === lastItem || !el.contains(active))) {
          e.preventDefault();
          firstItem.focus();
        }
      }
    };
    document.addEventListener('keydown', onKey, true);
    return () => {
      document.removeEventListener('keydown', onKey, true);
      // Give the focus back once the page is no longer inert, unless something took it.
      window.setTimeout(() => {
        const active = document.activeElement;
        if (before && document.contains(before) && (!active || active === document.body)) before.focus({ preventScroll: true });
      }, 0);
    };
  }, []);

  const label = txt(c.label);
  const caption = txt(c.caption);
  return (
    <div
      class="dialog-backdrop"
      onMouseDown={(e) => {
        if (e.target === e.currentTarget && c.backdrop !== false) close();
      }}
    >
      <div
        ref={box}
        class={cx('dialog', styleClass('dialog', c.size, 'm'))}
        role="dialog"
        aria-modal="true"
        aria-label={label}
        aria-labelledby={label ? undefined : 'dialog-title'}
        tabIndex={-1}
        data-scope="dialog"
      >
        <header class="dialog-head">
          <div class="dialog-head-text">
            {caption && <p class="dialog-caption">{caption}</p>}
            <h2 class="dialog-title" id="dialog-title">
              {txt(c.title)}
            </h2>
          </div>
          <button type="button" class="dialog-close" aria-label={txt(c.closeLabel) ?? 'Fermer'} onClick={close}>
            ×
          </button>
        </header>
        <ScopeContext.Provider value="dialog">
          <div class="dialog-body">
            <Nodes of={c.children} />
          </div>
          {c.actions != null && (
            <footer class="dialog-foot">
              <Nodes of={c.actions} />
            </footer>
          )}
        </ScopeContext.Provider>
      </div>
    </div>
  );
}
