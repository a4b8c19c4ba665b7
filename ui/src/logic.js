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

// ---- Dates typed the French way (JJ/MM/AAAA), whatever the browser's locale.

/** @param {number} n */
const pad2 = (n) => String(n).padStart(2, '0');

/**
 * An ISO date (YYYY-MM-DD) as the field shows it, DD/MM/YYYY; anything else as is.
 * @param {unknown} iso
 * @returns {string}
 */
export function dateDisplay(iso) {
  const m = /^(\d{4})-(\d{2})-(\d{2})$/.exec(String(iso ?? ''));
  return m ? `${m[3]}/${m[2]}/${m[1]}` : String(iso ?? '');
}

/** @param {number} y @param {number} m @param {number} d */
function validDay(y, m, d) {
  if (y < 1 || m < 1 || m > 12 || d < 1) return false;
  const days = [31, (y % 4 === 0 && y % 100 !== 0) || y % 400 === 0 ? 29 : 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31];
  return d <= days[m - 1];
}

/**
 * What a date field holds once typed: the text shown (digits with the slashes put
 * back in place) and the value sent, the ISO date when the text is a whole valid
 * date, else '' as a browser's date input reports an unfinished one.
 * @param {unknown} text
 * @returns {{display: string, value: string}}
 */
export function dateTyped(text) {
  const raw = String(text ?? '').trim();
  const iso = /^(\d{4})-(\d{2})-(\d{2})$/.exec(raw);
  const digits = iso ? iso[3] + iso[2] + iso[1] : raw.replace(/\D/g, '').slice(0, 8);
  let display = digits.slice(0, 2);
  if (digits.length > 2) display += '/' + digits.slice(2, 4);
  if (digits.length > 4) display += '/' + digits.slice(4, 8);
  let value = '';
  if (digits.length === 8) {
    const d = +digits.slice(0, 2), m = +digits.slice(2, 4), y = +digits.slice(4, 8);
    if (y >= 1000 && validDay(y, m, d)) value = `${digits.slice(4, 8)}-${pad2(m)}-${pad2(d)}`;
  }
  return { display, value };
}

/**
 * Where the caret goes in the reshaped text: after as many digits as were before it.
 * @param {string} display
 * @param {number} digitsBefore
 */
export function caretAfterDigits(display, digitsBefore) {
  if (digitsBefore <= 0) return 0;
  let seen = 0;
  for (let i = 0; i < display.length; i++) {
    if (/\d/.test(display[i]) && ++seen === digitsBefore) return i + 1;
  }
  return display.length;
}
