/**
 * A text cut by its box (an ellipsis, a clamp to two lines) shows its whole
 * value as a tooltip when the pointer comes over it, wherever it is drawn:
 * figures, the sidebar, the top bar, pickers, file fields. Tables mark their
 * cut cells as they draw (table.tsx); this covers the rest, on hover only, so
 * drawing costs nothing.
 */

// How far up from the element under the pointer a cut text is looked for.
const DEPTH = 4;

function ownText(el: HTMLElement): string {
  if (el instanceof HTMLInputElement) return el.type === 'text' || el.type === 'search' ? el.value : '';
  let text = '';
  for (const n of el.childNodes) if (n.nodeType === Node.TEXT_NODE) text += n.textContent ?? '';
  return text.trim() ? (el.textContent ?? '').trim() : '';
}

function isCut(el: HTMLElement): boolean {
  const style = getComputedStyle(el);
  if (style.overflowX === 'visible' && style.overflowY === 'visible') return false;
  return el.scrollWidth > el.clientWidth + 1 || el.scrollHeight > el.clientHeight + 1;
}

function titled(el: HTMLElement): boolean {
  for (let a: HTMLElement | null = el; a; a = a.parentElement) if (a.title && a.dataset.cut === undefined) return true;
  return false;
}

export function markCutOnHover(el: HTMLElement): void {
  for (let a: HTMLElement | null = el, i = 0; a && i < DEPTH; a = a.parentElement, i++) {
    const text = ownText(a);
    if (!text) continue;
    // A tooltip the session gave (a pill's, a disabled button's reason) is kept.
    if (titled(a)) return;
    if (isCut(a)) {
      if (a.title !== text) a.title = text;
      a.dataset.cut = '';
    } else if (a.dataset.cut !== undefined) {
      a.removeAttribute('title');
      delete a.dataset.cut;
    }
    return;
  }
}

export function watchCutTexts(root: Document): void {
  root.addEventListener(
    'pointerover',
    (e) => {
      if (e.target instanceof HTMLElement) markCutOnHover(e.target);
    },
    { passive: true },
  );
}
