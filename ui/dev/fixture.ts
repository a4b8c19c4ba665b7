// Development transport for `?fixture=1`: answers every event from the stored
// screen so the look can be checked without a session. `&dialog=0` and
// `&notice=0` leave those parts out; `&page=dashboard` shows the dashboard page
// (opening "Tableau de bord" in the sidebar does the same).
import type { Component, Reply, Screen, TableRow, Transport } from '../src/protocol';
import stored from './fixture-screen.json';
import dashboard from './fixture-dashboard.json';

function walk(c: unknown, visit: (c: Component) => void): void {
  if (Array.isArray(c)) c.forEach((x) => walk(x, visit));
  else if (c && typeof c === 'object' && typeof (c as Component).t === 'string') {
    const comp = c as Component;
    visit(comp);
    for (const k of ['children', 'actions']) walk(comp[k], visit);
  }
}

export function fixtureTransport(params: URLSearchParams): Transport {
  const screen = structuredClone(stored) as unknown as Screen;
  const registerPage = screen.page;
  const showPage = (id: string) => {
    screen.page = id === 'dashboard' ? (structuredClone(dashboard) as unknown as Component) : registerPage;
    for (const item of screen.shell?.nav?.items ?? []) item.current = item.id === (id === 'dashboard' ? 'dashboard' : 'maraichers');
  };
  if (params.get('page') === 'dashboard') {
    showPage('dashboard');
    screen.dialog = null;
  }
  if (params.get('dialog') === '0') screen.dialog = null;
  if (params.get('notice') === '0') screen.notice = null;

  let table: Component | null = null;
  walk(registerPage, (c) => {
    if (c.t === 'table') table = c;
  });
  const templates = ((table as Component | null)?.rows as TableRow[] | undefined) ?? [];

  // Rows of any window, cycling through the stored ones with their own codes.
  const windowAt = (t: Component, offset: number) => {
    const total = Number(t.total);
    const size = Number(t.window);
    const rows: TableRow[] = [];
    for (let i = offset; i < Math.min(total, offset + size) && templates.length; i++) {
      const row = structuredClone(templates[i % templates.length]);
      row.key = `row-${i}`;
      const code = row.cells[0];
      if (code && typeof code === 'object') code.text = `MAR-${String(i + 1).padStart(4, '0')}`;
      rows.push(row);
    }
    t.offset = offset;
    t.rows = rows;
  };
  if (table) windowAt(table, 0);

  let rev = 0;
  let seq = screen.notice?.seq ?? 0;
  const delay = Number(params.get('delay') ?? 40);

  return {
    async dispatch(event) {
      await new Promise((r) => setTimeout(r, delay));
      const args = (event.args ?? {}) as Record<string, unknown>;
      const effects: Reply['effects'] = [];
      if (event.action === 'dialog.close') screen.dialog = null;
      else if (event.action === 'maraicher.delete') {
        effects.push({ type: 'confirm', text: 'Supprimer ce maraîcher ?', action: 'maraicher.delete.answer', args });
      } else if (event.action === 'maraicher.delete.answer') {
        if (args.answer === true) screen.notice = { text: '✓ Maraîcher supprimé', seq: ++seq };
      } else if (event.action === 'help') {
        effects.push({ type: 'message', title: 'Aide', text: 'NORVEL Maraîchage Pro v1.0.4' });
      }
      else if (event.action === 'table.window' && table) windowAt(table, Number(args.offset) || 0);
      else if (event.action === 'nav.open') showPage(String(args.id));
      else if (typeof args.name === 'string' && 'value' in args) {
        const scope = screen.dialog ?? screen.page;
        walk(scope, (c) => {
          if (c.t === 'field' && c.name === args.name) c.value = args.value;
        });
      } else if (event.action !== 'start' && event.action !== 'refresh') {
        screen.notice = { text: `✓ ${event.action}`, seq: ++seq };
      }
      return { rev: ++rev, screen: structuredClone(screen), effects } satisfies Reply;
    },
    onPush() {},
  };
}
