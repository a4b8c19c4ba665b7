// What components need from the running app: firing an action and knowing
// whether events of a source are still waiting for their reply.
import { createContext } from 'preact';
import { useContext } from 'preact/hooks';
import type { Args, Component } from './protocol';

export interface Actions {
  fire(action: unknown, args: unknown, extra?: Args, key?: string): void;
  pending(key: string): number;
}

export const ActionsContext = createContext<Actions>({
  fire() {},
  pending: () => 0,
});

export const useActions = (): Actions => useContext(ActionsContext);

/** Text of a protocol field: strings as they are, numbers as sent, else nothing. */
export function txt(v: unknown): string | undefined {
  if (typeof v === 'string') return v;
  if (typeof v === 'number' && Number.isFinite(v)) return String(v);
  return undefined;
}

export function list<T>(v: unknown): T[] {
  return Array.isArray(v) ? (v as T[]) : [];
}

export function comp(v: unknown): Component | null {
  return v !== null && typeof v === 'object' && typeof (v as Component).t === 'string' ? (v as Component) : null;
}

export function argsOf(v: unknown): Args {
  return v !== null && typeof v === 'object' && !Array.isArray(v) ? (v as Args) : {};
}

/** A style name mapped to a class; anything that is not a plain name is ignored. */
export function styleClass(prefix: string, style: unknown, fallback?: string): string {
  const name = typeof style === 'string' && /^[a-z][a-z0-9-]*$/.test(style) ? style : fallback;
  return name ? `${prefix}-${name}` : '';
}

export function cx(...names: (string | false | null | undefined)[]): string {
  return names.filter(Boolean).join(' ');
}

/** A stable DOM id from free text. */
export function domId(...parts: string[]): string {
  return parts.map((p) => p.replace(/[^A-Za-z0-9_-]/g, '_')).join('-');
}

/** Where a field lives: its events and `values` belong to that scope. */
export type Scope = 'page' | 'dialog' | 'shell';
export const ScopeContext = createContext<Scope>('page');
export const useScope = (): Scope => useContext(ScopeContext);
