// View transitions with a fallback: every use still works, immediately, where the webview has none.

type Transition = { finished: Promise<unknown>; ready?: Promise<unknown>; skipTransition?: () => void };
type DocWithVT = Document & { startViewTransition?: (cb: () => void) => Transition };

let running: Transition | null = null;

/**
 * A transition whose snapshots or whose first frame take longer than this is not worth its cost:
 * with software drawing (common in virtual machines and remote desktops) a transition over a grid
 * of named cards hides the new cards for seconds. Three frames at 60 Hz.
 */
export const SLOW_TRANSITION_MS = 50;

// Set once a transition ran slowly: from then on this window makes its changes at once.
let tooSlow = false;

export interface Clock {
  now: () => number;
  nextFrame: (then: () => void) => void;
}
const pageClock: Clock = {
  now: () => performance.now(),
  nextFrame: (then) => requestAnimationFrame(() => then()),
};

/** Whether changes run inside view transitions here: the webview has them and they are not too slow. */
export function viewTransitionsOn(doc: Document = document): boolean {
  return !tooSlow && typeof (doc as DocWithVT).startViewTransition === "function";
}

/** Forgets a slow transition (tests). */
export function resetTransitionCost(): void {
  tooSlow = false;
}

// A transition is watched at three points: when the old state was captured (its change runs),
// when it gets on screen and at its first frame. Slow at any of them, it is skipped to its end state
// and transitions stay off for the rest of this page's life.
function start(change: () => void, doc: Document, clock: Clock, after?: () => void): void {
  const d = doc as DocWithVT;
  if (!viewTransitionsOn(doc)) {
    change();
    return;
  }
  const began = clock.now();
  let current: Transition | null = null;
  let skipped = false;
  const slow = () => {
    tooSlow = true;
    skipped = true;
    current?.skipTransition?.();
  };
  const tr = d.startViewTransition!(() => {
    change();
    if (clock.now() - began > SLOW_TRANSITION_MS) slow();
  });
  current = tr;
  // A webview may run the change before answering; the skip then waits until here.
  if (skipped) tr.skipTransition?.();
  running = tr;
  tr.ready?.then(
    () => {
      if (skipped) return;
      const ready = clock.now();
      if (ready - began > SLOW_TRANSITION_MS) return slow();
      clock.nextFrame(() => {
        if (clock.now() - ready > SLOW_TRANSITION_MS) slow();
      });
    },
    () => {},
  );
  tr.finished.finally(() => {
    after?.();
    if (running === tr) running = null;
  });
}

export function withViewTransition(change: () => void, doc: Document = document, clock: Clock = pageClock): void {
  start(change, doc, clock);
}

export function transitionRunning(): boolean {
  return running !== null;
}

/**
 * While a transition runs its overlay swallows clicks (they land on the root element). Such a click
 * skips the transition and is delivered again to whatever lies under the same point.
 */
export function installTransitionClickHandler(doc: Document = document): void {
  doc.addEventListener(
    "click",
    (e) => {
      const tr = running;
      if (!tr || e.target !== doc.documentElement) return;
      e.preventDefault();
      e.stopPropagation();
      const { clientX: x, clientY: y } = e;
      tr.skipTransition?.();
      tr.finished.finally(() => {
        const el = doc.elementFromPoint(x, y);
        if (el instanceof HTMLElement && el !== doc.documentElement) el.click();
      });
    },
    true,
  );
}

/** Theme changes cross-fade the whole page: no element keeps its own transition name meanwhile. */
export function themeTransition(change: () => void, doc: Document = document, clock: Clock = pageClock): void {
  const root = doc.documentElement;
  if (viewTransitionsOn(doc)) root.dataset.theming = "";
  start(change, doc, clock, () => delete root.dataset.theming);
}
