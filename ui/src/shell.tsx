// Sidebar (brand, workspace, module navigation, version) and top bar.
import { useEffect, useRef } from 'preact/hooks';
import { useActions, txt, list, cx } from './ctx';
import type { NavItem, Shell } from './protocol';

export function Sidebar({ shell }: { shell: Shell }) {
  const nav = useRef<HTMLElement>(null);
  const items = list<NavItem>(shell.nav?.items);
  const current = items.find((i) => i.current)?.id;

  useEffect(() => {
    nav.current?.querySelector('[aria-current="page"]')?.scrollIntoView({ block: 'nearest' });
  }, [current]);

  const brand = shell.brand ?? {};
  const ws = shell.workspace;
  return (
    <aside class="sidebar">
      <div class="brand">
        {txt(brand.logo) && <img class="brand-logo" src={txt(brand.logo)} alt="" width={52} height={52} />}
        <div class="brand-text">
          <p class="brand-name">{txt(brand.name)}</p>
          <p class="brand-sub">{txt(brand.subtitle)}</p>
        </div>
      </div>
      {ws && (
        <div class="workspace">
          <p class="workspace-caption">{txt(ws.caption)}</p>
          <p class="workspace-name">{txt(ws.name)}</p>
        </div>
      )}
      <nav class="nav" aria-label={txt(shell.nav?.label)} ref={nav}>
        <ul class="nav-list">
          {items.map((item) => (
            <li key={item.id}>
              <NavButton item={item} />
            </li>
          ))}
        </ul>
      </nav>
      {txt(shell.footer) && <p class="sidebar-footer">{txt(shell.footer)}</p>}
    </aside>
  );
}

function NavButton({ item }: { item: NavItem }) {
  const actions = useActions();
  const badge = item.badge && txt(item.badge.text) ? item.badge : null;
  return (
    <button
      type="button"
      class={cx('nav-item', item.current && 'is-current')}
      aria-current={item.current ? 'page' : undefined}
      data-module={item.id}
      onClick={() => actions.fire(item.action, item.args)}
    >
      <span class="nav-icon" aria-hidden="true">
        {txt(item.icon)}
      </span>
      <span class="nav-text">
        <span class="nav-label">{txt(item.label)}</span>
        {txt(item.description) && <span class="nav-desc">{txt(item.description)}</span>}
      </span>
      {badge && (
        <span class="nav-badge" role="img" aria-label={txt(badge.label)}>
          {txt(badge.text)}
        </span>
      )}
    </button>
  );
}

export function Topbar({ shell }: { shell: Shell }) {
  const actions = useActions();
  const bar = shell.topbar;
  if (!bar) return null;
  const help = bar.help;
  return (
    <header class="topbar">
      <div class="topbar-text">
        {txt(bar.eyebrow) && <p class="eyebrow topbar-eyebrow">{txt(bar.eyebrow)}</p>}
        {txt(bar.title) && <p class="topbar-title">{txt(bar.title)}</p>}
        {txt(bar.line) && <p class="topbar-line">{txt(bar.line)}</p>}
      </div>
      {help && (
        <button
          type="button"
          class="help-button"
          title={txt(help.tooltip)}
          aria-label={txt(help.label) ?? txt(help.tooltip)}
          onClick={() => {
            if (help.action) actions.fire(help.action, help.args);
          }}
        >
          {txt(help.text) ?? '?'}
        </button>
      )}
    </header>
  );
}
