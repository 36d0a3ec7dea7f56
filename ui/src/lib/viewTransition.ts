// View transitions with a fallback: every use still works, immediately, where the webview has none.

type Transition = { finished: Promise<unknown>; skipTransition?: () => void };
type DocWithVT = Document & { startViewTransition?: (cb: () => void) => Transition };

let running: Transition | null = null;

export function withViewTransition(change: () => void, doc: Document = document): void {
  const d = doc as DocWithVT;
  if (typeof d.startViewTransition !== "function") {
    change();
    return;
  }
  const tr = d.startViewTransition(change);
  running = tr;
  tr.finished.finally(() => {
    if (running === tr) running = null;
  });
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
export function themeTransition(change: () => void, doc: Document = document): void {
  const root = doc.documentElement;
  const d = doc as DocWithVT;
  if (typeof d.startViewTransition !== "function") {
    change();
    return;
  }
  root.dataset.theming = "";
  const tr = d.startViewTransition(change);
  running = tr;
  tr.finished.finally(() => {
    delete root.dataset.theming;
    if (running === tr) running = null;
  });
}
