// The modal dialog: backdrop press (unless `backdrop` is false), "×" and Escape
// all send the dialog's close action.
import { useLayoutEffect, useRef } from 'preact/hooks';
import { useActions, txt, styleClass, cx, ScopeContext } from './ctx';
import type { Component } from './protocol';
import type { Ask } from './effects';
import { Nodes } from './view';
import { modalKeys, returnFocus } from './focus';

export function Dialog({ c }: { c: Component }) {
  const actions = useActions();
  const box = useRef<HTMLDivElement>(null);
  const backdrop = useRef<HTMLDivElement>(null);
  const close = () => actions.fire(c.close, {});
  const closeRef = useRef(close);
  closeRef.current = close;

  // Keys and focus from the moment the dialog is in the page: a key pressed
  // as soon as it shows is not lost.
  useLayoutEffect(() => {
    const el = box.current;
    if (!el) return;
    const first = el.querySelector<HTMLElement>('.dialog-body input:not([disabled]):not([type="hidden"]), .dialog-body select:not([disabled]), .dialog-body textarea:not([disabled])');
    // Without a field (a question), the last button of the footer: the answer asked for.
    const answer = el.querySelector<HTMLElement>('.dialog-foot button:not([disabled]):last-of-type');
    (first ?? answer ?? el).focus({ preventScroll: true });
    const release = modalKeys(el, { escape: () => closeRef.current() });
    // Centred as it opens, then its top edge stays put: a hint that appears
    // lengthens it downwards instead of moving the fields under the pointer.
    const layer = backdrop.current;
    if (layer) {
      const top = Math.max(24, Math.round((layer.clientHeight - el.offsetHeight) / 2));
      layer.style.setProperty('--dialog-top', `${top}px`);
      layer.classList.add('is-placed');
    }
    return () => {
      release();
      returnFocus();
    };
  }, []);

  const label = txt(c.label);
  const caption = txt(c.caption);
  return (
    <div
      ref={backdrop}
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

/** A question or a message of the session, in the same frame as its dialogs. */
export function AskDialog({ ask, done }: { ask: Ask; done: () => void }) {
  const box = useRef<HTMLDivElement>(null);
  const yesRef = useRef<HTMLButtonElement>(null);
  const answered = useRef(false);
  const answer = (yes: boolean) => {
    if (answered.current) return;
    answered.current = true;
    done();
    ask.answer(yes);
  };
  const answerRef = useRef(answer);
  answerRef.current = answer;

  useLayoutEffect(() => {
    const el = box.current;
    if (!el) return;
    yesRef.current?.focus({ preventScroll: true });
    const release = modalKeys(el, {
      escape: () => answerRef.current(false),
      // Enter answers yes, unless it presses another button of the dialog.
      enter: (e) => {
        const active = document.activeElement;
        if (active instanceof HTMLButtonElement && el.contains(active) && active !== yesRef.current) return;
        e.preventDefault();
        answerRef.current(true);
      },
    });
    return () => {
      release();
      returnFocus();
    };
  }, []);

  const confirm = ask.kind === 'confirm';
  const heading = ask.title ?? ask.caption;
  return (
    <div class="dialog-backdrop ask-backdrop">
      <div
        ref={box}
        class={cx('dialog', 'dialog-s', 'ask-dialog', confirm ? 'ask-confirm' : 'ask-message')}
        role={confirm ? 'alertdialog' : 'dialog'}
        aria-modal="true"
        aria-labelledby={heading ? 'ask-title' : undefined}
        aria-label={heading ? undefined : ask.text}
        aria-describedby="ask-text"
        tabIndex={-1}
      >
        <header class="dialog-head">
          <div class="dialog-head-text">
            {ask.title && ask.caption && <p class="dialog-caption">{ask.caption}</p>}
            {heading && (
              <h2 class={cx('dialog-title', !ask.title && 'ask-caption-title')} id="ask-title">
                {heading}
              </h2>
            )}
          </div>
        </header>
        <div class="dialog-body">
          <p class="ask-text" id="ask-text">
            {ask.text}
          </p>
        </div>
        <footer class="dialog-foot">
          {confirm && (
            <button type="button" class="btn btn-secondary" onClick={() => answer(false)}>
              {ask.no}
            </button>
          )}
          <button type="button" class="btn btn-primary" ref={yesRef} onClick={() => answer(true)}>
            {ask.yes}
          </button>
        </footer>
      </div>
    </div>
  );
}
