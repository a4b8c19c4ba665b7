// The two front doors: the desktop window's bridge, or the loopback HTTP server.
import { TransportError } from './dispatcher.js';
import type { Reply, Transport } from './protocol';

interface Bridge {
  invoke(name: string, args: unknown): Promise<unknown>;
  onPush?(cb: (message: unknown) => void): void;
  /** When the program started (ms since the epoch), for the splash's timing. */
  startedAt?: number | null;
}

declare global {
  interface Window {
    norvelBridge?: Bridge;
  }
}

const TOKEN_KEY = 'norvel.token';
const PUSH_REOPEN_MS = 5000;

/** Takes the token from `?token=` once, keeps it for reloads, and removes it
 *  from the address bar so it does not end up in history or bookmarks. */
export function readToken(): string {
  let token = '';
  try {
    const url = new URL(window.location.href);
    const fromUrl = url.searchParams.get('token');
    if (fromUrl) {
      token = fromUrl;
      try {
        sessionStorage.setItem(TOKEN_KEY, fromUrl);
      } catch {
        /* storage refused: the token still lives for this page */
      }
      url.searchParams.delete('token');
      window.history.replaceState(window.history.state, '', url.toString());
    }
  } catch {
    /* unusual URL schemes: fall through to storage */
  }
  if (!token) {
    try {
      token = sessionStorage.getItem(TOKEN_KEY) ?? '';
    } catch {
      token = '';
    }
  }
  return token;
}

function asReply(raw: unknown): Reply {
  const value = typeof raw === 'string' ? JSON.parse(raw) : raw;
  if (!value || typeof value !== 'object') throw new TransportError('invalid reply', 0);
  return value as Reply;
}

function isRefresh(message: unknown): boolean {
  if (message == null) return true;
  if (typeof message === 'string') {
    const text = message.trim();
    if (text === '' || text === 'refresh') return true;
    try {
      return isRefresh(JSON.parse(text));
    } catch {
      return false;
    }
  }
  if (typeof message === 'object') {
    const kind = (message as { type?: unknown; event?: unknown }).type ?? (message as { event?: unknown }).event;
    return kind === undefined || kind === 'refresh';
  }
  return false;
}

/** {"type": "reply", "reply": "<reply JSON>"}: the answer to an event the host sent itself. */
function pushedReply(message: unknown): Reply | null {
  if (typeof message !== 'string' || !message.startsWith('{')) return null;
  try {
    const value = JSON.parse(message) as { type?: unknown; reply?: unknown };
    return value && value.type === 'reply' && typeof value.reply === 'string' ? asReply(value.reply) : null;
  } catch {
    return null;
  }
}

export function bridgeTransport(bridge: Bridge): Transport {
  return {
    async dispatch(event) {
      try {
        return asReply(await bridge.invoke('dispatch', event));
      } catch (e) {
        if (e instanceof TransportError) throw e;
        throw new TransportError(String(e), 0);
      }
    },
    onPush(cb) {
      bridge.onPush?.((message) => {
        const reply = pushedReply(message);
        if (reply) cb(reply);
        else if (isRefresh(message)) cb();
      });
    },
  };
}

export function httpTransport(token: string): Transport {
  const query = `?token=${encodeURIComponent(token)}`;
  return {
    async dispatch(event) {
      let response: Response;
      try {
        response = await fetch(`/api/dispatch${query}`, {
          method: 'POST',
          headers: { 'Content-Type': 'application/json' },
          body: JSON.stringify(event),
          cache: 'no-store',
        });
      } catch (e) {
        throw new TransportError(String(e), 0);
      }
      if (!response.ok) {
        // The local server explains its refusals in French plain text: show that.
        let text = '';
        if ((response.headers.get('Content-Type') ?? '').startsWith('text/plain')) {
          text = (await response.text().catch(() => '')).trim();
        }
        throw new TransportError(text, response.status);
      }
      return asReply(await response.json());
    },
    onPush(cb) {
      if (typeof EventSource === 'undefined') return;
      let lost = false;
      const open = () => {
        const source = new EventSource(`/api/events${query}`);
        source.onmessage = (e) => {
          if (isRefresh(e.data)) cb();
        };
        source.addEventListener('refresh', () => cb());
        source.onerror = () => {
          lost = true;
          // The browser retries by itself unless the server refused the stream.
          if (source.readyState === EventSource.CLOSED) {
            source.close();
            window.setTimeout(open, PUSH_REOPEN_MS);
          }
        };
        // After a reconnection, pushes may have been missed: ask for the screen.
        source.onopen = () => {
          if (lost) {
            lost = false;
            cb();
          }
        };
      };
      open();
    },
  };
}

export function pickTransport(): Transport {
  if (window.norvelBridge && typeof window.norvelBridge.invoke === 'function') {
    return bridgeTransport(window.norvelBridge);
  }
  return httpTransport(readToken());
}
