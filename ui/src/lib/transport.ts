// The one place that knows how the page talks to the native shell. Everything else calls `api`
// (commands) or `listen` (events); tests swap the transport for a fake with `setTransport`.
import { traced } from "./pageTrace";
import { flushBeforeExit } from "./pendingEdits";

export type Reply = { ok: true; value: unknown } | { ok: false; error: string };

export interface Transport {
  /** A named command with one JSON object of arguments. */
  invoke(cmd: string, args: Record<string, unknown>): Promise<unknown>;
  /** A command whose request body is raw bytes (pictures, files). */
  invokeRaw(cmd: string, body: Uint8Array | ArrayBuffer | Blob, headers?: Record<string, string>): Promise<unknown>;
}

type Listener = (payload: unknown) => void;

declare global {
  interface Window {
    __pebblenookEmit?: (name: string, payload: unknown) => void;
    /** Asked by the native side before it quits; answers "" or the failures' texts. */
    __pebblenookFlushEdits?: () => Promise<string>;
    webkit?: { messageHandlers?: Record<string, { postMessage(message: unknown): Promise<unknown> }> };
  }
}

/**
 * The native side answers {ok, value} or {ok: false, error}, as an object or as its JSON text (the
 * window's channel sends text: it crosses to the page far faster than an object); anything else
 * is a broken channel.
 */
export function unwrapReply(reply: unknown): unknown {
  if (typeof reply === "string") {
    const text = reply;
    try {
      reply = traced("answer parse", () => JSON.parse(text));
    } catch {
      throw new Error("The app answered in a form it doesn't understand.");
    }
  }
  if (reply && typeof reply === "object" && "ok" in reply) {
    const r = reply as { ok: unknown; value?: unknown; error?: unknown };
    if (r.ok === true) return r.value ?? null;
    throw new Error(typeof r.error === "string" ? r.error : String(r.error));
  }
  throw new Error("The app answered in a form it doesn't understand.");
}

const RAW_ORIGIN = "pebblenook-raw://localhost/";

export const nativeTransport: Transport = {
  async invoke(cmd, args) {
    const handler = window.webkit?.messageHandlers?.pebblenook;
    if (!handler) throw new Error("The app's native side isn't reachable.");
    return unwrapReply(await handler.postMessage({ cmd, args }));
  },
  async invokeRaw(cmd, body, headers = {}) {
    const response = await fetch(RAW_ORIGIN + encodeURIComponent(cmd), {
      method: "POST",
      headers,
      body: body as BodyInit,
    });
    let reply: unknown;
    try {
      reply = await response.json();
    } catch {
      throw new Error(`The app answered in a form it doesn't understand.`);
    }
    return unwrapReply(reply);
  },
};

let current: Transport = nativeTransport;

export function setTransport(transport: Transport): void {
  current = transport;
}

export function transport(): Transport {
  return current;
}

// Events from the native side. The emitter is installed when this module is first evaluated, which
// is before any other module of the page runs (the boot module imports it first).
const listeners = new Map<string, Set<Listener>>();

export function emit(name: string, payload: unknown): void {
  const set = listeners.get(name);
  if (!set) return;
  traced("event " + name, () => dispatch(name, set, payload));
}

function dispatch(name: string, set: Set<Listener>, payload: unknown): void {
  for (const fn of [...set]) {
    try {
      fn(payload);
    } catch (err) {
      // One broken listener must not keep the others from hearing the event.
      console.error(`listener of ${name} failed`, err);
    }
  }
}

/** Subscribes to a native event; the returned function unsubscribes. */
export function listen<T = unknown>(name: string, fn: (payload: T) => void): () => void {
  let set = listeners.get(name);
  if (!set) {
    set = new Set();
    listeners.set(name, set);
  }
  const wrapped = fn as Listener;
  set.add(wrapped);
  return () => {
    set.delete(wrapped);
  };
}

if (typeof window !== "undefined") {
  window.__pebblenookEmit = emit;
  window.__pebblenookFlushEdits = () => flushBeforeExit(false);
}
