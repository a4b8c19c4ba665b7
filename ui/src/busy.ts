// "Traitement en cours…": shown when the session takes longer than a frame
// to answer, so a long step never reads as a frozen window.
import './busy.css';

/** Waiting this long for a reply shows the indicator (a frame and a little more). */
export const BUSY_DELAY_MS = 120;

function create(): { waiting(on: boolean): void } {
  let timer: number | undefined;
  let el: HTMLElement | null = null;
  const show = () => {
    timer = undefined;
    if (!el) {
      el = document.createElement('div');
      el.className = 'busy-indicator';
      el.setAttribute('role', 'status');
      el.setAttribute('aria-live', 'polite');
      el.innerHTML = '<span class="busy-spinner" aria-hidden="true"></span><span class="busy-text"></span>';
      (el.querySelector('.busy-text') as HTMLElement).textContent = 'Traitement en cours…';
      document.body.appendChild(el);
    }
    el.hidden = false;
  };
  return {
    waiting(on: boolean) {
      if (on) {
        if (timer === undefined && (!el || el.hidden)) timer = window.setTimeout(show, BUSY_DELAY_MS);
        return;
      }
      if (timer !== undefined) window.clearTimeout(timer);
      timer = undefined;
      if (el) el.hidden = true;
    },
  };
}

export const busyIndicator = create();
