// Serialises events: one in flight at a time, in the order of the gestures.
// Consecutive events of one source (keystrokes in a field, scrolling of a
// table, refresh pushes) are merged while they wait, so a slow session never
// receives a backlog. Plain JS so that `node --test` checks it as it ships.
import { RevisionGate } from './logic.js';

export class TransportError extends Error {
  /** @param {string} message @param {number} status HTTP status, 0 when nothing answered */
  constructor(message, status) {
    super(message);
    this.status = status;
  }
}

/**
 * @typedef {{rev: number, action: string, args: Record<string, unknown>, values: Record<string, string>, held?: string[]}} OutEvent
 * @typedef {{rev: number, screen?: unknown, effects?: unknown}} InReply
 * @typedef {{event: OutEvent, key?: string}} Outgoing
 * @typedef {{
 *   draw(reply: any): void,
 *   failed(error: TransportError, event: OutEvent): void,
 *   succeeded(): void,
 *   held?(): string[],
 *   busy?(waiting: boolean): void,
 * }} DispatcherHooks
 */

export class Dispatcher {
  /**
   * @param {{dispatch(event: OutEvent): Promise<any>}} transport
   * @param {DispatcherHooks} hooks
   */
  constructor(transport, hooks) {
    this.transport = transport;
    this.hooks = hooks;
    /** @type {Outgoing[]} */
    this.queue = [];
    /** @type {Outgoing | null} */
    this.inFlight = null;
    this.gate = new RevisionGate();
  }

  /** A reply the page did not ask for (the host's own events): drawn in revision order.
   * @param {InReply} reply */
  receive(reply) {
    if (reply && this.gate.accept(reply.rev)) this.hooks.draw(reply);
  }

  /** Revision of the screen on display (0 before the first one). */
  get rev() {
    return Number.isFinite(this.gate.last) ? this.gate.last : 0;
  }

  /**
   * @param {string} action
   * @param {Record<string, unknown>} [args]
   * @param {Record<string, string>} [values]
   * @param {string} [key] source of the event; a waiting event of the same source is replaced
   */
  send(action, args = {}, values = {}, key) {
    /** @type {Outgoing} */
    const out = { event: { rev: this.rev, action, args, values }, key };
    const tail = this.queue[this.queue.length - 1];
    if (key !== undefined && tail && tail.key === key) this.queue[this.queue.length - 1] = out;
    else this.queue.push(out);
    void this.pump();
  }

  /** Number of events of this source queued or in flight. @param {string} key */
  pending(key) {
    let n = this.inFlight && this.inFlight.key === key ? 1 : 0;
    for (const q of this.queue) if (q.key === key) n++;
    return n;
  }

  async pump() {
    if (this.inFlight) return;
    const next = this.queue.shift();
    if (!next) {
      this.hooks.busy?.(false);
      return;
    }
    this.inFlight = next;
    this.hooks.busy?.(true);
    /** @type {InReply | null} */
    let reply = null;
    try {
      // Keys of data the renderer holds, read when the event leaves.
      const held = this.hooks.held?.() ?? [];
      reply = await this.transport.dispatch(held.length ? { ...next.event, held } : next.event);
    } catch (e) {
      this.inFlight = null;
      this.hooks.failed(e instanceof TransportError ? e : new TransportError(String(e), 0), next.event);
    }
    if (reply) {
      this.inFlight = null;
      this.hooks.succeeded();
      if (this.gate.accept(reply.rev)) this.hooks.draw(reply);
    }
    void this.pump();
  }
}
