// Where the page's thread spends its time, for the load benchmark (bench/window_load.mjs). Off
// unless the page was given an array at window.__pnPageTrace: then each traced span appends
// [name, start, duration] to it (milliseconds on the page's clock). Costs one property read when off.

type Entry = [string, number, number];

declare global {
  interface Window {
    __pnPageTrace?: Entry[];
  }
}

function sink(): Entry[] | null {
  const s = typeof window === "undefined" ? undefined : window.__pnPageTrace;
  return Array.isArray(s) ? s : null;
}

export function tracing(): boolean {
  return sink() !== null;
}

/** Runs fn, recording how long it took under name. */
export function traced<T>(name: string, fn: () => T): T {
  const s = sink();
  if (!s) return fn();
  const start = performance.now();
  try {
    return fn();
  } finally {
    s.push([name, start, performance.now() - start]);
  }
}

/** Counts an event under name (a span of no length). */
export function traceCount(name: string): void {
  sink()?.push([name, performance.now(), 0]);
}

const renderStarts = new Map<string, number>();

/**
 * Called first thing when a component draws. A drawing React throws away (a state that came out
 * the same) never commits: the span of a commit starts at the last drawing before it.
 */
export function traceRenderStart(name: string): void {
  if (sink()) renderStarts.set(name, performance.now());
}

/** Called at the end of the component's drawing function: how long the function itself ran. */
export function traceRenderBody(name: string): void {
  const s = sink();
  const start = renderStarts.get(name);
  if (s && start !== undefined) s.push([name + " body", start, performance.now() - start]);
}

/**
 * Called from the component's layout effect: ends the span of drawing and committing, then forces
 * the page's style and layout, so that their cost, which would otherwise come unnamed before the
 * next frame, is measured as name + " layout".
 */
export function traceCommit(name: string): void {
  const s = sink();
  const start = renderStarts.get(name);
  renderStarts.delete(name);
  if (!s || start === undefined) return;
  const committed = performance.now();
  s.push([name, start, committed - start]);
  void document.body.getBoundingClientRect();
  s.push([name + " layout", committed, performance.now() - committed]);
}
