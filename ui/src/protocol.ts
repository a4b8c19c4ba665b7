// Shapes of the view protocol (docs/view-protocol.md). Everything optional is
// treated as possibly absent: the session is the only author of these trees.

export type Args = Record<string, unknown>;

export interface ViewEvent {
  rev: number;
  action: string;
  args: Args;
  values: Record<string, string>;
  held?: string[];
}

export interface Reply {
  rev: number;
  screen?: Screen | null;
  effects?: Effect[] | null;
}

export interface NavItem {
  id: string;
  icon?: string;
  label: string;
  description?: string;
  current?: boolean;
  action?: string;
  args?: Args;
  badge?: { text: string; label?: string } | null;
}

export interface Help {
  text?: string;
  tooltip?: string;
  label?: string;
  action?: string;
  args?: Args;
}

export interface Shell {
  brand?: { logo?: string; name?: string; subtitle?: string };
  workspace?: { caption?: string; name?: string };
  nav?: { label?: string; items?: NavItem[] };
  footer?: string;
  topbar?: { eyebrow?: string; title?: string; line?: string; help?: Help | null };
  banner?: Component | null;
}

export interface Notice {
  text: string;
  seq: number;
  /** "error": a refusal, drawn with its own colour. */
  style?: string;
}

export interface Splash {
  title?: string;
  text?: string;
  label?: string;
  logo?: string;
}

export interface Screen {
  shell?: Shell | null;
  page?: Component | null;
  dialog?: Component | null;
  notice?: Notice | null;
  splash?: Splash | null;
}

/** A component; fields depend on `t`, see the protocol table. */
export interface Component {
  t: string;
  key?: string;
  [field: string]: unknown;
}

export type Cell = string | Component | null;

export interface TableRow {
  key?: string;
  cells: Cell[];
}

export interface Effect {
  type: string;
  [field: string]: unknown;
}

export interface Transport {
  dispatch(event: ViewEvent | { action: string; args?: Args; values?: Record<string, string>; rev?: number }): Promise<Reply>;
  /** cb() asks for the screen; cb(reply) hands over a reply to draw (the host's own events). */
  onPush(cb: (reply?: Reply) => void): void;
}

export { TransportError } from './dispatcher.js';
