// Large data the session filed under a key (a map's geometry): kept here
// between replies so that the session can name it instead of sending it again.
// Every event lists the keys held; the few most recent are kept.
const KEEP = 4;
const store = new Map<string, unknown>();

export function remember(key: string, data: unknown): void {
  store.delete(key);
  store.set(key, data);
  while (store.size > KEEP) store.delete(store.keys().next().value as string);
}

export function recall(key: string): unknown {
  const data = store.get(key);
  if (data !== undefined) remember(key, data);
  return data;
}

export function heldKeys(): string[] {
  return [...store.keys()];
}
