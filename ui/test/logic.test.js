// Presentation rules and event ordering of the renderer, run with `node --test`.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import {
  noticeDuration,
  splashPhase,
  splashNextCheck,
  sinceStart,
  RevisionGate,
  windowRequest,
  fieldValueToWrite,
  dateDisplay,
  dateTyped,
  caretAfterDigits,
} from '../src/logic.js';
import { Dispatcher, TransportError } from '../src/dispatcher.js';

test('notice stays 2.6 s up to 70 UTF-16 units, 4.5 s beyond', () => {
  assert.equal(noticeDuration('✓ ' + 'a'.repeat(68)), 2600);
  assert.equal(noticeDuration('✓ ' + 'a'.repeat(69)), 4500);
  // An emoji outside the BMP counts as two units, as in the browser.
  assert.equal(noticeDuration('a'.repeat(68) + '🌱'), 2600);
  assert.equal(noticeDuration('a'.repeat(69) + '🌱'), 4500);
});

test('splash: counted from the program start the window gives, never less than the page age', () => {
  const cases = [
    // startedAt, Date.now(), performance.now(), expected
    [1_000_000, 1_000_700, 250, 700],    // the page loaded 450 ms after the program started
    [1_000_000, 1_000_100, 250, 250],    // a clock set back: the page's own age stands
    [null, 1_000_700, 250, 250],         // a page loaded again, or in a browser
    [undefined, 1_000_700, 250, 250],
    ['1000000', 1_000_700, 250, 250],
    [Number.NaN, 1_000_700, 250, 250],
    [0, 1_000_700, 250, 250],
  ];
  for (const [startedAt, now, sincePage, expected] of cases)
    assert.equal(sinceStart(startedAt, now, sincePage), expected, String(startedAt));
  assert.equal(splashPhase(sinceStart(1_000_000, 1_000_950, 400), true), 'gone', '900 ms after the program started');
});

test('splash: removed after 900 ms once the screen is there, fades between 1 s and 1.35 s otherwise', () => {
  assert.equal(splashPhase(899, true), 'shown');
  assert.equal(splashPhase(900, true), 'gone');
  assert.equal(splashPhase(950, false), 'shown');
  assert.equal(splashPhase(1000, false), 'fading');
  assert.equal(splashPhase(1349, false), 'fading');
  assert.equal(splashPhase(1350, false), 'gone');
  assert.equal(splashNextCheck(100, true), 800);
  assert.equal(splashNextCheck(100, false), 900);
  assert.equal(splashNextCheck(1200, false), 150);
  assert.equal(splashNextCheck(1400, false), null);
});

test('revision gate drops older replies and keeps equal ones', () => {
  const gate = new RevisionGate();
  assert.equal(gate.accept(3), true);
  assert.equal(gate.accept(2), false);
  assert.equal(gate.accept(3), true);
  assert.equal(gate.accept(7), true);
  assert.equal(gate.accept(5), false);
  assert.equal(gate.accept(undefined), false);
  assert.equal(gate.last, 7);
});

test('table window: nothing asked while the visible rows are loaded, else a window centred on them', () => {
  const base = { viewport: 560, rowHeight: 56, count: 60, total: 1000, window: 60 };
  // rows 0-9 visible, window 0-59 loaded
  assert.equal(windowRequest({ ...base, scrollTop: 0, offset: 0 }), null);
  // rows 50-59 visible: still inside
  assert.equal(windowRequest({ ...base, scrollTop: 50 * 56, offset: 0 }), null);
  // rows 55-64 visible: 60-64 missing; ask a window of 60 centred on 55-64
  assert.equal(windowRequest({ ...base, scrollTop: 55 * 56, offset: 0 }), 30);
  // far jump to rows 600-609
  assert.equal(windowRequest({ ...base, scrollTop: 600 * 56, offset: 0 }), 575);
  // the end: clamped so that the window stays inside the table
  assert.equal(windowRequest({ ...base, scrollTop: 990 * 56, offset: 0 }), 940);
  // a partially visible last row counts as visible
  assert.equal(windowRequest({ ...base, scrollTop: 50 * 56 + 1, offset: 0 }), 26);
  // an empty table asks nothing
  assert.equal(windowRequest({ ...base, scrollTop: 0, offset: 0, count: 0, total: 0 }), null);
});

test('a focused field keeps what the user typed unless the session changed it', () => {
  const typing = { focused: true, domValue: 'Kollo', lastTyped: 'Kollo', pending: 0 };
  assert.equal(fieldValueToWrite({ ...typing, replyValue: 'Kollo' }), null);
  // reply to an older keystroke while newer ones are on their way
  assert.equal(fieldValueToWrite({ ...typing, replyValue: 'Koll', pending: 1 }), null);
  // the session rewrote the value on purpose
  assert.equal(fieldValueToWrite({ ...typing, replyValue: 'KOLLO' }), 'KOLLO');
  // fields not being typed in follow the session once their own events are answered
  assert.equal(fieldValueToWrite({ focused: false, domValue: 'a', replyValue: 'b', lastTyped: 'a', pending: 0 }), 'b');
  // a field just left keeps its text while a reply older than its last event is drawn
  assert.equal(fieldValueToWrite({ focused: false, domValue: 'a', replyValue: 'b', lastTyped: undefined, pending: 1 }), null);
  assert.equal(fieldValueToWrite({ focused: true, domValue: 'a', replyValue: 'b', lastTyped: undefined, pending: 0 }), 'b');
});

/** A transport whose replies are released by hand, in any order. */
function manualTransport() {
  const calls = [];
  return {
    calls,
    dispatch(event) {
      return new Promise((resolve, reject) => calls.push({ event, resolve, reject }));
    },
  };
}
const tick = () => new Promise((r) => setImmediate(r));

test('dispatcher: one event in flight, same-source events merged while waiting, stale replies dropped', async () => {
  const transport = manualTransport();
  const drawn = [];
  const failures = [];
  const d = new Dispatcher(transport, {
    draw: (reply) => drawn.push(reply.rev),
    failed: (error, event) => failures.push([error.status, event.action]),
    succeeded() {},
  });

  d.send('start');
  d.send('f.input', { name: 'nom', value: 'K' }, {}, 'field:nom');
  d.send('f.input', { name: 'nom', value: 'Ko' }, {}, 'field:nom');
  d.send('other', {}, {}, 'x');
  d.send('f.input', { name: 'nom', value: 'Kol' }, {}, 'field:nom');
  await tick();
  assert.equal(transport.calls.length, 1, 'only the first event is sent before its reply');
  assert.equal(d.pending('field:nom'), 2, 'K replaced by Ko; Kol queued after another source');

  transport.calls[0].resolve({ rev: 5 });
  await tick();
  assert.deepEqual(transport.calls.map((c) => c.event.args.value ?? c.event.action), ['start', 'Ko']);
  assert.equal(transport.calls[1].event.rev, 0, 'events carry the revision the user acted on');

  transport.calls[1].resolve({ rev: 4 }); // older than what is drawn: dropped
  await tick();
  transport.calls[2].reject(new TransportError('down', 0));
  await tick();
  assert.equal(transport.calls[3].event.args.value, 'Kol');
  transport.calls[3].resolve({ rev: 6 });
  await tick();

  assert.deepEqual(drawn, [5, 6]);
  assert.deepEqual(failures, [[0, 'other']]);
  assert.equal(d.pending('field:nom'), 0);
  assert.equal(d.rev, 6);
});

test('dispatcher: each event lists the data keys held when it leaves, not when it was queued', async () => {
  const transport = manualTransport();
  let held = [];
  const d = new Dispatcher(transport, { draw() {}, failed() {}, succeeded() {}, held: () => held });
  d.send('start');
  d.send('carte.search', { value: 'K' });
  await tick();
  assert.equal(transport.calls[0].event.held, undefined, 'nothing held: no list');
  held = ['geo|1'];
  transport.calls[0].resolve({ rev: 1 });
  await tick();
  assert.deepEqual(transport.calls[1].event.held, ['geo|1']);
});

test('dates are typed day first, leniently, and sent as ISO once whole and valid, else empty', () => {
  // [typed, shown, sent, impossible]
  const cases = [
    ['1', '1', '', false],
    ['15', '15', '', false],
    ['150', '15/0', '', false],
    ['15/03/202', '15/03/202', '', false],
    ['15032026', '15/03/2026', '2026-03-15', false],
    ['15/03/2026', '15/03/2026', '2026-03-15', false],
    ['15.03.2026', '15/03/2026', '2026-03-15', false],
    ['15/03/20261', '15/03/2026', '2026-03-15', false],
    ['2026-03-15', '15/03/2026', '2026-03-15', false],
    ['29/02/2028', '29/02/2028', '2028-02-29', false],
    ['ab', '', '', false],
    // Parts not padded, other separators, a two-digit year.
    ['2/1/27', '2/1/27', '2027-01-02', false],
    ['2-1-2027', '2/1/2027', '2027-01-02', false],
    ['2 1 27', '2/1/27', '2027-01-02', false],
    ['2027-01-02', '02/01/2027', '2027-01-02', false],
    ['2027-1-02', '02/01/2027', '2027-01-02', false],
    // Year first, typed key by key: shown as typed until the day has its two digits.
    ['20/27-', '2027-', '', false],
    ['20/27-01-0', '2027-01-0', '', false],
    ['2027-1-2', '2027-1-2', '', false],
    ['2/', '2/', '', false],
    ['2/1/', '2/1/', '', false],
    ['2/1/2', '2/1/2', '', false],
    ['2/1/202', '2/1/202', '', false],
    ['15/032026', '15/03/2026', '2026-03-15', false],
    // Digits alone wait for the four of the year.
    ['150320', '15/03/20', '', false],
    // Whole but impossible.
    ['29/02/2026', '29/02/2026', '', true],
    ['31/04/2026', '31/04/2026', '', true],
    ['00/01/2026', '00/01/2026', '', true],
    ['01/13/2026', '01/13/2026', '', true],
    ['01/01/0999', '01/01/0999', '', true],
    ['31/2/27', '31/2/27', '', true],
  ];
  for (const [typed, display, value, invalid] of cases)
    assert.deepEqual(dateTyped(typed), { display, value, invalid }, typed);
  // Typed key by key, each text shown being what the next key is added to.
  for (const [keys, shown, sent] of [
    ['20062025', '20/06/2025', '2025-06-20'],
    ['2/1/27', '2/1/27', '2027-01-02'],
    ['2027-01-02', '02/01/2027', '2027-01-02'],
  ]) {
    let text = '';
    let last = { display: '', value: '' };
    for (const k of keys) last = dateTyped((text = dateTyped(text + k).display));
    assert.equal(last.display, shown, keys);
    assert.equal(last.value, sent, keys);
  }
  assert.equal(dateDisplay('2026-03-15'), '15/03/2026');
  assert.equal(dateDisplay(''), '');
  assert.equal(caretAfterDigits('15/03/2026', 3), 4);
  assert.equal(caretAfterDigits('15/03/2026', 2), 2);
  assert.equal(caretAfterDigits('15/0', 9), 4);
  assert.equal(caretAfterDigits('15/0', 0), 0);
});

test('dispatcher: busy while an event is out, replies pushed by the host drawn in revision order', async () => {
  const answers = [];
  const transport = { dispatch: (event) => new Promise((resolve) => answers.push(() => resolve({ rev: event.rev + 10 }))) };
  const busy = [];
  const drawn = [];
  const d = new Dispatcher(transport, {
    draw: (reply) => drawn.push(reply.rev),
    failed: () => {},
    succeeded: () => {},
    busy: (on) => busy.push(on),
  });
  d.send('a');
  assert.deepEqual(busy, [true]);
  d.receive({ rev: 5 });
  assert.deepEqual(drawn, [5]);
  answers.shift()();
  await new Promise((r) => setTimeout(r, 0));
  assert.deepEqual(drawn, [5, 10]);
  assert.deepEqual(busy, [true, false]);
  d.receive({ rev: 7 }); // older than the screen shown: dropped
  assert.deepEqual(drawn, [5, 10]);
});
