// Where the focus goes back when a dialog closes: to the control that opened it.
// The page turns inert under a dialog, which takes the focus off that control,
// so it is noted when the user acts, not when the dialog appears.

let opener: { el: HTMLElement; key: string | undefined } | null = null;

const modalOpen = () => document.querySelector('[aria-modal="true"]') !== null;

/** The user acted on the focused control: it opens whatever dialog comes next. */
export function noteOpener(): void {
  if (modalOpen()) return;
  const el = document.activeElement;
  if (!(el instanceof HTMLElement) || el === document.body) return;
  opener = { el, key: el.dataset.opener };
}

/** A dialog closed: once the page is live again, the opener gets the focus back. */
export function returnFocus(): void {
  window.setTimeout(() => {
    if (modalOpen() || !opener) return;
    const active = document.activeElement;
    if (active && active !== document.body && active.isConnected) return;
    let target: HTMLElement | null = opener.el.isConnected ? opener.el : null;
    // Drawn again meanwhile (a row's buttons): the same control, found by what it does.
    if (!target && opener.key) target = document.querySelector<HTMLElement>(`[data-opener="${CSS.escape(opener.key)}"]`);
    if (target && !target.closest('[inert]') && !(target as HTMLButtonElement).disabled) target.focus();
  }, 0);
}

/** Keyboard of a modal: Escape, Tab kept inside, Enter when asked. Only the topmost listens. */
export function modalKeys(el: HTMLElement, on: { escape(): void; enter?(e: KeyboardEvent): void }) {
  const FOCUSABLE =
    'a[href], button:not([disabled]), input:not([disabled]):not([type="hidden"]), select:not([disabled]), textarea:not([disabled]), [tabindex]:not([tabindex="-1"])';
  const onKey = (e: KeyboardEvent) => {
    const modals = document.querySelectorAll('[aria-modal="true"]');
    if (modals[modals.length - 1] !== el || e.isComposing) return;
    // An open list or calendar inside the modal closes itself first.
    if (e.key === 'Escape' && e.target instanceof Element && e.target.closest('[data-escape-own]')) return;
    if (e.key === 'Escape') {
      e.preventDefault();
      e.stopPropagation();
      on.escape();
    } else if (e.key === 'Enter' && on.enter) {
      on.enter(e);
    } else if (e.key === 'Tab') {
      const items = Array.from(el.querySelectorAll<HTMLElement>(FOCUSABLE)).filter((n) => n.offsetParent !== null);
      if (!items.length) {
        e.preventDefault();
        return;
      }
      const first = items[0];
      const last = items[items.length - 1];
      const active = document.activeElement;
      if (e.shiftKey && (active === first || !el.contains(active))) {
        e.preventDefault();
        last.focus();
      } else if (!e.shiftKey && (active === last || !el.contains(active))) {
        e.preventDefault();
        first.focus();
      }
    }
  };
  document.addEventListener('keydown', onKey, true);
  return () => document.removeEventListener('keydown', onKey, true);
}
