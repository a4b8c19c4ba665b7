// Draws one component of the protocol's vocabulary.
import type { ComponentChildren } from 'preact';
import { useActions, txt, comp, argsOf, styleClass, cx } from './ctx';
import type { Component } from './protocol';
import { Field } from './field';
import { Table } from './table';
import { Chart } from './chart';
import { MapView } from './map';

function keyOf(c: Component, i: number): string {
  if (typeof c.key === 'string') return c.key;
  if (c.t === 'field' && typeof c.name === 'string') return `field:${c.name}`;
  if (c.t === 'table' && typeof c.id === 'string') return `table:${c.id}`;
  return `${c.t}:${i}`;
}

export function Nodes({ of }: { of: unknown }) {
  const items = Array.isArray(of) ? of : comp(of) ? [of] : [];
  return (
    <>
      {items.map((child, i) => {
        const c = comp(child);
        if (c) return <Node key={keyOf(c, i)} c={c} />;
        const t = txt(child);
        return t === undefined ? null : <span key={`s:${i}`}>{t}</span>;
      })}
    </>
  );
}

const gapClass = (g: unknown) => styleClass('gap', g, 'm');

export function Node({ c }: { c: Component }): ComponentChildren {
  switch (c.t) {
    case 'stack':
      return (
        <div class={cx('stack', gapClass(c.gap))} aria-label={txt(c.label)}>
          <Nodes of={c.children} />
        </div>
      );
    case 'row':
      return (
        <div
          class={cx('row', gapClass(c.gap), styleClass('align', c.align, 'start'), c.wrap ? 'row-wrap' : '')}
          aria-label={txt(c.label)}
        >
          <Nodes of={c.children} />
        </div>
      );
    case 'grid': {
      const columns = typeof c.columns === 'number' && c.columns > 0 ? Math.floor(c.columns) : 0;
      const label = txt(c.label);
      return (
        <div
          class={cx('grid', columns ? 'grid-fixed' : '')}
          style={columns ? { '--cols': String(columns) } : undefined}
          role={label ? 'group' : undefined}
          aria-label={label}
        >
          <Nodes of={c.children} />
        </div>
      );
    }
    case 'section':
      return <Section c={c} />;
    case 'header':
      return (
        <header class="page-header">
          <div class="page-header-text">
            {txt(c.eyebrow) && <p class="eyebrow">{txt(c.eyebrow)}</p>}
            <h1 class="page-title">{txt(c.title)}</h1>
            {txt(c.text) && <p class="page-lead">{txt(c.text)}</p>}
          </div>
          {c.actions != null && (
            <div class="page-header-actions">
              <Nodes of={c.actions} />
            </div>
          )}
        </header>
      );
    case 'heading': {
      const level = typeof c.level === 'number' ? Math.min(4, Math.max(1, Math.round(c.level))) : 2;
      const Tag = (['h1', 'h2', 'h3', 'h4'] as const)[level - 1];
      return <Tag class={`heading heading-${level}`}>{txt(c.text)}</Tag>;
    }
    case 'text':
      // A flowing text sits in a box that lends its column no width of its own.
      if (c.style === 'flow')
        return (
          <div class="text-flow-box">
            <p class="text text-flow">{txt(c.text)}</p>
          </div>
        );
      return <p class={cx('text', styleClass('text', c.style))}>{txt(c.text)}</p>;
    case 'figure':
      return <Figure c={c} />;
    case 'pill':
      return (
        <span class={cx('pill', styleClass('pill', c.style, 'muted'))} aria-label={txt(c.label)} title={txt(c.tooltip)}>
          {txt(c.text)}
        </span>
      );
    case 'badge': {
      const label = txt(c.label);
      return (
        <span class={cx('badge', styleClass('badge', c.style, 'initials'))} role={label ? 'img' : undefined} aria-label={label}>
          {txt(c.text)}
        </span>
      );
    }
    case 'banner': {
      const style = typeof c.style === 'string' ? c.style : 'info';
      return (
        <div class={cx('banner', styleClass('banner', style, 'info'))} role={style === 'error' ? 'alert' : style === 'status' || style === 'refusal' ? 'status' : undefined} aria-label={txt(c.label)}>
          {txt(c.text) !== undefined ? <p class="banner-text">{txt(c.text)}</p> : <Nodes of={c.children} />}
        </div>
      );
    }
    case 'meter': {
      // A horizontal bar filled to `fraction` (0–1) of its width.
      const f = typeof c.fraction === 'number' && Number.isFinite(c.fraction) ? Math.min(1, Math.max(0, c.fraction)) : 0;
      return (
        <div class="meter" role="img" aria-label={txt(c.label)} title={txt(c.tooltip)}>
          <span class="meter-fill" style={{ width: `${(f * 100).toFixed(2)}%` }} />
        </div>
      );
    }
    case 'image':
      return <img class={cx('image', styleClass('image', c.size, 'm'))} src={txt(c.src)} alt={txt(c.alt) ?? ''} />;
    case 'icon':
      return (
        <span class={cx('icon', styleClass('icon', c.size, 'm'))} aria-hidden={txt(c.label) ? undefined : 'true'} aria-label={txt(c.label)} role={txt(c.label) ? 'img' : undefined}>
          {txt(c.text)}
        </span>
      );
    case 'button':
      return <Button c={c} />;
    case 'empty':
      return (
        <div class={cx('empty', styleClass('empty', c.style))} role={c.style === 'warning' ? 'alert' : undefined}>
          {txt(c.icon) && (
            <span class="empty-icon" aria-hidden="true">
              {txt(c.icon)}
            </span>
          )}
          <p class="empty-title">{txt(c.title)}</p>
          {txt(c.text) && <p class="empty-text">{txt(c.text)}</p>}
          {c.actions != null && (
            <div class="empty-actions">
              <Nodes of={c.actions} />
            </div>
          )}
        </div>
      );
    case 'form':
      return <Form c={c} />;
    case 'field':
      return <Field c={c} />;
    case 'table':
      return <Table c={c} />;
    case 'chart':
      return <Chart c={c} />;
    case 'map':
      return <MapView c={c} />;
    case 'dialog':
      // Dialogs are drawn by the app over the page, never inline.
      return null;
    default:
      if (import.meta.env.DEV) console.warn('norvel: unknown component', c.t);
      return null;
  }
}

function Section({ c }: { c: Component }) {
  const style = typeof c.style === 'string' ? c.style : 'plain';
  const eyebrow = txt(c.eyebrow);
  const title = txt(c.title);
  const text = txt(c.text);
  return (
    <section class={cx('section', styleClass('section', style, 'plain'))} aria-label={txt(c.label)}>
      {(eyebrow || title || c.actions != null) && (
        <div class="section-head">
          <div class="section-head-text">
            {eyebrow && <p class="eyebrow">{eyebrow}</p>}
            {title && <h2 class="section-title">{title}</h2>}
            {text && <p class="section-text">{text}</p>}
          </div>
          {c.actions != null && (
            <div class="section-actions">
              <Nodes of={c.actions} />
            </div>
          )}
        </div>
      )}
      <Nodes of={c.children} />
    </section>
  );
}

function Figure({ c }: { c: Component }) {
  const icon = txt(c.icon);
  const detail = txt(c.detail);
  return (
    <div class={cx('figure', styleClass('figure', c.style))}>
      <div class="figure-top">
        <p class="figure-label" title={txt(c.label)}>{txt(c.label)}</p>
        {icon && (
          <span class="figure-icon" aria-hidden="true">
            {icon}
          </span>
        )}
      </div>
      <p class="figure-value">{txt(c.value)}</p>
      {detail && (
        <p class="figure-detail" title={detail}>
          {detail}
        </p>
      )}
    </div>
  );
}

export function Button({ c }: { c: Component }) {
  const actions = useActions();
  const icon = txt(c.icon);
  const rich = c.children != null;
  const style = typeof c.style === 'string' ? c.style : rich ? 'card' : 'secondary';
  return (
    <button
      type="button"
      class={cx('btn', styleClass('btn', style, 'secondary'), rich && 'btn-rich')}
      disabled={c.disabled === true}
      aria-label={txt(c.label)}
      title={txt(c.tooltip)}
      data-opener={typeof c.action === 'string' ? `${c.action} ${JSON.stringify(argsOf(c.args))}` : undefined}
      onClick={() => actions.fire(c.action, c.args)}
    >
      {icon && (
        <span class="btn-icon" aria-hidden="true">
          {icon}
        </span>
      )}
      {rich ? <Nodes of={c.children} /> : txt(c.text)}
    </button>
  );
}

function Form({ c }: { c: Component }) {
  const actions = useActions();
  const submit = () => {
    if (typeof c.submit === 'string') actions.fire(c.submit, argsOf(c.args));
  };
  return (
    <form
      class={cx('form', c.columns === 1 && 'form-single')}
      noValidate
      aria-label={txt(c.label)}
      onSubmit={(e) => {
        e.preventDefault();
        submit();
      }}
      onKeyDown={(e) => {
        const target = e.target as HTMLElement;
        if (e.key !== 'Enter' || e.isComposing || e.defaultPrevented) return;
        if (!(target instanceof HTMLInputElement) || ['checkbox', 'file', 'button', 'submit'].includes(target.type)) return;
        e.preventDefault();
        submit();
      }}
    >
      <Nodes of={c.children} />
    </form>
  );
}
