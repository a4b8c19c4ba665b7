// Pure presentation rules of the renderer, kept free of DOM and dependencies so
// that `node --test` can check them directly.

/** Notice lifetime in ms: longer texts (UTF-16 length above 70) stay longer. */
export const NOTICE_SHORT_MS = 2600;
export const NOTICE_LONG_MS = 4500;
export const NOTICE_LONG_AFTER = 70;

/** @param {string} text */
export function noticeDuration(text) {
  return String(text).length > NOTICE_LONG_AFTER ? NOTICE_LONG_MS : NOTICE_SHORT_MS;
}

/** Splash timing, in ms since the page started loading. */
export const SPLASH_MIN_MS = 900;
export const SPLASH_FADE_START_MS = 1000;
export const SPLASH_FADE_END_MS = 1350;

/**
 * @param {number} elapsed ms since load
 * @param {boolean} screenArrived whether the first screen has been drawn
 * @returns {'shown' | 'fading' | 'gone'}
 */
export function splashPhase(elapsed, screenArrived) {
  if (elapsed >= SPLASH_FADE_END_MS) return 'gone';
  if (screenArrived && elapsed >= SPLASH_MIN_MS) return 'gone';
  if (elapsed >= SPLASH_FADE_START_MS) return 'fading';
  return 'shown';
}

/**
 * Delay until the splash phase may change, or null once it is gone.
 * @param {number} elapsed
 * @param {boolean} screenArrived
 * @returns {number | null}
 */
export function splashNextCheck(elapsed, screenArrived) {
  const phase = splashPhase(elapsed, screenArrived);
  if (phase === 'gone') return null;
  const marks = screenArrived
    ? [SPLASH_MIN_MS, SPLASH_FADE_START_MS, SPLASH_FADE_END_MS]
    : [SPLASH_FADE_START_MS, SPLASH_FADE_END_MS];
  for (const m of marks) if (m > elapsed) return m - elapsed;
  return 0;
}

/**
 * Keeps the highest revision drawn; replies older than it are dropped.
 * Equal revisions are accepted (a refresh may answer the same screen).
 */
export class RevisionGate {
  constructor() {
    /** @type {number} */
    this.last = -Infinity;
  }
  /** @param {number} rev @returns {boolean} true when the reply may be drawn */
  accept(rev) {
    if (typeof rev !== 'number' || !Number.isFinite(rev)) return false;
    if (rev < this.last) return false;
    this.last = rev;
    return true;
  }
}

/**
 * Offset to ask for when the visible rows of a windowed table are not all in
 * the rows received, or null when nothing is to be asked.
 * The new window is centred on the visible rows and kept inside [0, total).
 * @param {{scrollTop: number, viewport: number, rowHeight: number,
 *          offset: number, count: number, total: number, window: number}} p
 * @returns {number | null}
 */
export function windowRequest(p) {
  const { scrollTop, viewport, rowHeight, offset, count, total } = p;
  if (!(total > 0) || !(rowHeight > 0)) return null;
  const first = Math.max(0, Math.min(total - 1, Math.floor(scrollTop / rowHeight)));
  const last = Math.max(first, Math.min(total, Math.ceil((scrollTop + viewport) / rowHeight)));
  const end = Math.min(total, offset + count);
  if (first >= offset && last <= end) return null;
  const size = Math.max(p.window || 0, count, last - first);
  const centred = first - Math.floor((size - (last - first)) / 2);
  const wanted = Math.max(0, Math.min(Math.max(0, total - size), centred));
  return wanted === offset ? null : wanted;
}

/**
 * Whether (and with what) to overwrite an input's DOM value when a reply
 * carries `replyValue` for it. A focused field keeps what the user typed
 * unless the session answered with something else on purpose.
 * @param {{focused: boolean, domValue: string, replyValue: string,
 *          lastTyped: string | undefined, pending: number}} p
 * @returns {string | null} the value to write, or null to leave the field alone
 */
export function fieldValueToWrite(p) {
  const { focused, domValue, replyValue, lastTyped, pending } = p;
  if (replyValue === domValue) return null;
  if (!focused || lastTyped === undefined) return replyValue;
  // Events for this field still queued or in flight: this reply predates them.
  if (pending > 0) return null;
  return replyValue !== lastTyped ? replyValue : null;
}
