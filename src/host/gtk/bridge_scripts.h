// The scripts the window injects at the start of each page of the app's own
// origin, in its top frame only.
//
// The message handler lives in a separate script world that only the relay
// below runs in: frames and scripts of the page cannot reach it directly.
// The page's side (window.norvelBridge) and the relay talk through events on
// the document, carrying JSON text.
#pragma once

namespace norvel::host {

inline constexpr const char* kBridgeWorld = "norvel-bridge";
inline constexpr const char* kBridgeHandler = "norvel";

// Page world: window.norvelBridge = {invoke(name, args) → Promise, onPush(cb), startedAt}.
// invoke resolves with the command's result, or rejects with the French text;
// startedAt is when the program started (ms since the epoch) on its first
// page, null on the next ones (a reload starts the page's own splash again).
// A function of startedAt: the window calls it.
inline constexpr const char* kPageBridgeScript = R"JS(((startedAt) => {
  'use strict';
  if (window.norvelBridge) return;
  const pending = new Map();
  const listeners = [];
  let next = 1;
  document.addEventListener('norvel:reply', (event) => {
    let reply;
    try { reply = JSON.parse(String(event.detail)); } catch { return; }
    const call = pending.get(reply && reply.id);
    if (!call) return;
    pending.delete(reply.id);
    if (reply.ok) call.resolve(reply.value); else call.reject(String(reply.error));
  });
  document.addEventListener('norvel:push', (event) => {
    for (const listener of listeners) {
      try { listener(String(event.detail)); } catch (error) { console.error(error); }
    }
  });
  const bridge = {
    invoke(name, args) {
      return new Promise((resolve, reject) => {
        const id = next++;
        let message;
        try {
          message = JSON.stringify({ id, name: String(name), args: args === undefined ? {} : args });
        } catch (error) {
          reject(String(error));
          return;
        }
        pending.set(id, { resolve, reject });
        document.dispatchEvent(new CustomEvent('norvel:call', { detail: message }));
      });
    },
    onPush(listener) {
      if (typeof listener === 'function') listeners.push(listener);
    },
    startedAt: typeof startedAt === 'number' ? startedAt : null,
  };
  Object.defineProperty(window, 'norvelBridge', { value: Object.freeze(bridge) });
}))JS";

// Bridge world: hands each call to the host and the answer back.
inline constexpr const char* kRelayScript = R"JS((() => {
  'use strict';
  const handler = window.webkit.messageHandlers.norvel;
  const answer = (text) => document.dispatchEvent(new CustomEvent('norvel:reply', { detail: text }));
  document.addEventListener('norvel:call', (event) => {
    const message = event.detail;
    if (typeof message !== 'string') return;
    handler.postMessage(message).then(
      (reply) => answer(String(reply)),
      (error) => {
        let id = null;
        try { id = JSON.parse(message).id; } catch {}
        answer(JSON.stringify({ id, ok: false, error: String((error && error.message) || error) }));
      });
  });
})();)JS";

// Evaluated in the bridge world when the session has news for the page.
inline constexpr const char* kPushScript =
    "document.dispatchEvent(new CustomEvent('norvel:push', { detail: 'refresh' }));";

// Measurement only ($NORVEL_BENCH_PAINT = a CSS selector): tells the host when
// the first element matching it has been painted.
inline constexpr const char* kPaintProbeScript = R"JS((selector) => {
  const painted = () => requestAnimationFrame(() => requestAnimationFrame(() =>
      window.webkit.messageHandlers.norvelPaint.postMessage('painted')));
  const look = () => {
    if (document.querySelector(selector)) { observer.disconnect(); painted(); return true; }
    return false;
  };
  const observer = new MutationObserver(look);
  observer.observe(document, { childList: true, subtree: true });
  look();
})JS";

}  // namespace norvel::host
