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

/** Splash timing, in ms since the start (see sinceStart). */
export const SPLASH_MIN_MS = 900;
export const SPLASH_FADE_START_MS = 1000;
export const SPLASH_FADE_END_MS = 1350;

/**
 * Ms since the start the splash counts from: the program's, when the window gives it
 * (ms since the epoch), else the page's own. Never less than the page's own age.
 * @param {unknown} startedAt
 * @param {number} now Date.now()
 * @param {number} sincePage performance.now()
 * @returns {number}
 */
export function sinceStart(startedAt, now, sincePage) {
  if (typeof startedAt !== 'number' || !Number.isFinite(startedAt) || startedAt <= 0) return sincePage;
  return Math.max(sincePage, now - startedAt);
}

/**
 * @param {number} elapsed ms since the start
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
  // Events for this field still queued or in flight: this reply predates them
  // (a field just left keeps what was typed until the reply to it comes).
  if (pending > 0) return null;
  if (!focused || lastTyped === undefined) return replyValue;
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
 * What a date field holds once typed: the text shown and the value sent. Day
 * first, leniently: digits alone get their slashes put back ("15032026"),
 * parts may be split by "/", "-", "." or a space and need not be padded
 * ("2/1/27", "2-1-2027"), a two-digit year is of this century, and an ISO
 * date is taken as it is ("2027-01-02"). `value` is the ISO date once the
 * text is a whole valid date, else '' as a browser's date input reports an
 * unfinished one; `invalid` tells a whole date that no calendar holds.
 * @param {unknown} text
 * @returns {{display: string, value: string, invalid: boolean}}
 */
export function dateTyped(text) {
  let raw = String(text ?? '').trim();
  // Year first, typed key by key: its four digits were shown "20/25" before the "-".
  const yearFirst = /^(\d{2})\/?(\d{2})-([\d-]*)$/.exec(raw);
  if (yearFirst) {
    raw = `${yearFirst[1]}${yearFirst[2]}-${yearFirst[3]}`.slice(0, 10);
    if (!/^\d{4}-\d{1,2}-\d{2}$/.test(raw)) return { display: raw, value: '', invalid: false };
  }
  const iso = /^(\d{4})-(\d{1,2})-(\d{1,2})$/.exec(raw);
  /** @type {string[]} */
  let parts;
  let display;
  if (iso) {
    parts = [iso[3], iso[2], iso[1]];
    display = `${iso[3].padStart(2, '0')}/${iso[2].padStart(2, '0')}/${iso[1]}`;
  } else if (/\d[\/.\- ]/.test(raw)) {
    // Parts as typed; a day or month part of more than two digits goes on.
    const groups = raw.replace(/^[^\d]+/, '').split(/[^\d]+/);
    parts = [];
    for (let i = 0; i < groups.length && parts.length < 3; i++) {
      let g = groups[i];
      while (parts.length < 2 && g.length > 2) {
        parts.push(g.slice(0, 2));
        g = g.slice(2);
      }
      if (parts.length < 3 && (g !== '' || i < groups.length - 1)) parts.push(parts.length === 2 ? g.slice(0, 4) : g);
    }
    display = parts.join('/') + (parts.length < 3 && /[^\d]$/.test(raw) && parts.length > 0 ? '/' : '');
  } else {
    const digits = raw.replace(/\D/g, '').slice(0, 8);
    parts = [digits.slice(0, 2), digits.slice(2, 4), digits.slice(4, 8)].filter((p, i) => p !== '' || i === 0);
    display = digits.slice(0, 2);
    if (digits.length > 2) display += '/' + digits.slice(2, 4);
    if (digits.length > 4) display += '/' + digits.slice(4, 8);
    if (digits.length < 8) parts = parts.length === 3 && parts[2].length < 4 ? [parts[0], parts[1], ''] : parts;
  }
  const [day = '', month = '', year = ''] = parts;
  const whole = parts.length === 3 && day !== '' && month !== '' && (year.length === 4 || year.length === 2);
  if (!whole) return { display, value: '', invalid: false };
  const y = year.length === 2 ? 2000 + +year : +year;
  const m = +month;
  const d = +day;
  if (y < 1000 || !validDay(y, m, d)) return { display, value: '', invalid: true };
  return { display, value: `${String(y)}-${pad2(m)}-${pad2(d)}`, invalid: false };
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

/**
 * A text as the searchable picker compares it: lower case and accents
 * folded ("Élodie" and "elodie" meet), spaces of any kind made one.
 * @param {unknown} text
 */
export function foldForSearch(text) {
  return String(text ?? '')
    .normalize('NFD')
    .replace(/\p{M}/gu, '')
    .toLocaleLowerCase('fr')
    .replace(/[\s\u00a0\u202f]+/g, ' ');
}
