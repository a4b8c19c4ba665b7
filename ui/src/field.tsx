// A labelled input. The DOM value is managed here, not by Preact, so that a
// reply never moves the caret of the field being typed in.
import { useLayoutEffect, useRef, useState } from 'preact/hooks';
import { fieldValueToWrite, dateDisplay, dateTyped, caretAfterDigits } from './logic.js';
import { CalendarButton, type CalendarTexts } from './calendar';
import { Picker, PICKER_FROM, type Option } from './picker';
import { useActions, useScope, txt, list, argsOf, cx, domId } from './ctx';
import type { Component } from './protocol';

type Input = HTMLInputElement | HTMLSelectElement | HTMLTextAreaElement;


// A number is typed as text: a browser's number input drops a French decimal
// comma ("1,5" became 15); the session reads what was typed. A date is typed
// as DD/MM/YYYY whatever the browser's locale and sent as an ISO date, or ''
// while unfinished, as a date input reports it.
const INPUT_TYPES: Record<string, 'text' | 'search' | 'time' | 'range'> = {
  text: 'text',
  search: 'search',
  number: 'text',
  date: 'text',
  time: 'time',
  range: 'range',
};

/** The value a field's element sends (a date field shows one thing and sends another). */
export function elementValue(el: HTMLInputElement | HTMLSelectElement | HTMLTextAreaElement): string {
  return el instanceof HTMLInputElement && el.dataset.kind === 'date' ? dateTyped(el.value).value : el.value;
}

export function Field({ c }: { c: Component }) {
  const actions = useActions();
  const scope = useScope();
  const ref = useRef<Input>(null);
  const typed = useRef<string | undefined>(undefined);
  // A date typed whole that no calendar holds, or left unfinished.
  const [badDate, setBadDate] = useState(false);
  const name = txt(c.name) ?? '';
  const kind = txt(c.kind) ?? 'text';
  const value = txt(c.value) ?? (typeof c.value === 'boolean' ? String(c.value) : '');
  const key = `field:${scope}:${name}`;
  const id = domId('f', scope, name);
  const error = (badDate && txt(c.invalid)) || txt(c.error);
  const hint = txt(c.hint);
  const label = txt(c.label);
  const describedBy = cx(error && `${id}-error`, hint && `${id}-hint`) || undefined;
  const disabled = c.disabled === true;
  const required = c.required === true;

  useLayoutEffect(() => {
    const el = ref.current;
    if (!el || kind === 'file') return;
    const focused = document.activeElement === el;
    if (el instanceof HTMLInputElement && kind === 'checkbox') {
      const want = value === 'true';
      if (el.checked !== want && !(focused && actions.pending(key) > 0)) el.checked = want;
      return;
    }
    const write = fieldValueToWrite({
      focused,
      domValue: elementValue(el),
      replyValue: value,
      lastTyped: typed.current,
      pending: actions.pending(key),
    });
    if (write !== null) {
      el.value = kind === 'date' ? dateDisplay(write) : write;
      if (focused) typed.current = write;
    }
  });

  const send = (v: string) => actions.fire(c.action, c.args, { name, value: v }, key);
  const onText = (e: Event) => {
    const el = e.currentTarget as Input;
    if (kind === 'date' && el instanceof HTMLInputElement) {
      // The slashes put back; the caret stays after the same digit.
      const caret = el.selectionStart ?? el.value.length;
      const before = el.value.slice(0, caret).replace(/\D/g, '').length;
      const afterSeparator = caret > 0 && /\D/.test(el.value[caret - 1]);
      const shaped = dateTyped(el.value);
      if (shaped.display !== el.value) {
        el.value = shaped.display;
        let at = caretAfterDigits(shaped.display, before);
        if (afterSeparator && /\D/.test(shaped.display[at] ?? '')) at++;
        el.setSelectionRange(at, at);
      }
      if (badDate !== shaped.invalid) setBadDate(shaped.invalid);
      if (shaped.value === typed.current) return;
      typed.current = shaped.value;
      send(shaped.value);
      return;
    }
    const v = el.value;
    typed.current = v;
    send(v);
  };
  const onBlur = (e: Event) => {
    typed.current = undefined;
    const el = e.currentTarget;
    if (kind === 'date' && el instanceof HTMLInputElement) {
      // Left as a whole date: shown as the calendar writes it; left unfinished: told.
      const shaped = dateTyped(el.value);
      if (shaped.value) el.value = dateDisplay(shaped.value);
      setBadDate(shaped.invalid || (el.value.trim() !== '' && shaped.value === ''));
    }
  };
  const chooseDate = (iso: string) => {
    const el = ref.current;
    if (!(el instanceof HTMLInputElement)) return;
    el.value = dateDisplay(iso);
    setBadDate(false);
    typed.current = undefined;
    send(iso);
  };
  const common = {
    id,
    name,
    'data-field': name,
    disabled,
    'aria-invalid': error ? ('true' as const) : undefined,
    'aria-describedby': describedBy,
    'aria-required': required ? ('true' as const) : undefined,
    'aria-label': txt(c.ariaLabel),
    onBlur,
  };

  let control;
  const options = kind === 'select' ? list<Option>(c.options) : [];
  if (kind === 'select' && options.length >= PICKER_FROM) {
    control = <Picker c={c} id={id} common={common} options={options} value={value} send={send} settled={() => actions.pending(key) === 0} />;
  } else if (kind === 'select') {
    control = (
      <div class="select-wrap">
        <select {...common} ref={ref as never} class="control" onChange={onText}>
          {options.map((o, i) => {
            const v = txt(o.value) ?? '';
            return (
              <option key={`${i}:${v}`} value={v} disabled={o.disabled === true}>
                {txt(o.label) ?? v}
              </option>
            );
          })}
        </select>
      </div>
    );
  } else if (kind === 'textarea') {
    control = (
      <textarea {...common} ref={ref as never} class="control" rows={3} placeholder={txt(c.placeholder)} onInput={onText} />
    );
  } else if (kind === 'checkbox') {
    control = (
      <input
        {...common}
        ref={ref as never}
        type="checkbox"
        class="checkbox"
        onChange={(e) => {
          const v = (e.currentTarget as HTMLInputElement).checked ? 'true' : 'false';
          typed.current = v;
          send(v);
        }}
      />
    );
  } else if (kind === 'file') {
    control = <FileControl c={c} id={id} name={name} common={common} fieldKey={key} />;
  } else {
    const suggestions = list<unknown>(c.suggestions).map(txt).filter((s): s is string => s !== undefined);
    const listId = suggestions.length ? `${id}-list` : undefined;
    control = (
      <div class={cx('input-wrap', kind === 'search' && 'search-wrap', kind === 'date' && c.calendar != null && 'date-wrap')}>
        <input
          {...common}
          ref={ref as never}
          type={INPUT_TYPES[kind] ?? 'text'}
          data-kind={kind}
          inputMode={kind === 'number' ? 'decimal' : kind === 'date' ? 'numeric' : undefined}
          class={cx(
            kind === 'range' ? 'control-range' : 'control',
            kind === 'search' && 'control-search',
            kind === 'number' && 'control-number',
            kind === 'date' && 'control-date',
          )}
          min={kind === 'range' ? txt(c.min) : undefined}
          max={kind === 'range' ? txt(c.max) : undefined}
          step={kind === 'range' ? txt(c.step) : undefined}
          placeholder={txt(c.placeholder)}
          maxLength={kind === 'date' ? 10 : undefined}
          lang={kind === 'date' || kind === 'number' ? 'fr' : undefined}
          list={listId}
          autocomplete="off"
          spellcheck={false}
          onInput={onText}
        />
        {kind === 'date' && c.calendar != null && (
          <CalendarButton
            texts={c.calendar as CalendarTexts}
            disabled={disabled}
            value={() => (ref.current ? dateTyped(ref.current.value).value : value)}
            choose={chooseDate}
            anchor={() => ref.current}
          />
        )}
        {listId && (
          <datalist id={listId}>
            {suggestions.map((s) => (
              <option key={s} value={s} />
            ))}
          </datalist>
        )}
      </div>
    );
  }

  return (
    <div
      class={cx('field', `field-${kind}`, c.wide === true && 'field-wide', error && 'field-invalid', disabled && 'field-disabled')}
    >
      {kind === 'checkbox' ? (
        <label class="check-label" for={id}>
          {control}
          <span class={cx('field-label', required && 'is-required')}>{label}</span>
        </label>
      ) : (
        <>
          {label && (
            <label class={cx('field-label', required && 'is-required', c.labelHidden === true && 'visually-hidden')} for={id}>
              {label}
            </label>
          )}
          {control}
        </>
      )}
      {error && (
        <p class="field-error" id={`${id}-error`}>
          {error}
        </p>
      )}
      {hint && (
        <p class="field-hint" id={`${id}-hint`}>
          {hint}
        </p>
      )}
    </div>
  );
}

function FileControl({
  c,
  id,
  name,
  common,
  fieldKey,
}: {
  c: Component;
  id: string;
  name: string;
  common: Record<string, unknown>;
  fieldKey: string;
}) {
  const actions = useActions();
  const button = txt(c.placeholder);
  const chosen = txt(c.value);
  const onChange = async (e: Event) => {
    const input = e.currentTarget as HTMLInputElement;
    const file = input.files?.[0];
    if (!file) return;
    const text = await file.text();
    input.value = '';
    actions.fire(c.action, argsOf(c.args), { field: name, name: file.name, value: file.name, text }, fieldKey);
  };
  if (!button) return <input {...common} type="file" class="control-file" accept={txt(c.accept)} onChange={onChange} />;
  return (
    <div class="file-row">
      <label class={cx('btn btn-secondary file-button', c.disabled === true && 'is-disabled')} for={id}>
        {button}
      </label>
      <input {...common} type="file" class="visually-hidden" accept={txt(c.accept)} onChange={onChange} />
      {chosen && <span class="file-chosen">{chosen}</span>}
    </div>
  );
}
