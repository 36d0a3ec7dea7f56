// Edits the window still holds (the side panel's quiet time before an autosave). Before the program
// quits or restarts, the native side asks for them to be written, and waits a bounded time.

/** Writes what is pending; answers the error text of a write that failed, or "" when all is stored. */
type Flush = () => Promise<string>;

const flushes = new Set<Flush>();

/** Registers a holder of pending edits; the answer unregisters it. */
export function holdEdits(flush: Flush): () => void {
  flushes.add(flush);
  return () => void flushes.delete(flush);
}

const held = new Set<(error: string) => void>();

/** Tells `fn` of a quit or restart held back because pending edits could not be written. */
export function onExitHeld(fn: (error: string) => void): () => void {
  held.add(fn);
  return () => void held.delete(fn);
}

/** Writes every pending edit; answers the failures' texts ("" when everything is stored). */
export async function flushPendingEdits(): Promise<string> {
  const errors = await Promise.all([...flushes].map((f) => f().catch((e: unknown) => String((e as Error)?.message ?? e))));
  return errors.filter(Boolean).join("\n");
}

/**
 * Keys typed just before a quit can still be on their way from the window, which hands them to the
 * page one at a time. Once everything typed so far is stored, the exit waits until none has come
 * for this long, and stores what came meanwhile.
 */
export const INPUT_QUIET_MS = 150;

/** Whether a key or an edit reached the page within the next `ms`. */
function inputWithin(ms: number): Promise<boolean> {
  return new Promise((resolve) => {
    let came = false;
    const seen = () => void (came = true);
    window.addEventListener("keydown", seen, true);
    window.addEventListener("input", seen, true);
    setTimeout(() => {
      window.removeEventListener("keydown", seen, true);
      window.removeEventListener("input", seen, true);
      resolve(came);
    }, ms);
  });
}

/**
 * Before the program quits or restarts: the pending edits are written. A restart asked for in the
 * window is held by a failure, and the window says why; a quit is not held (what could not be
 * written is kept as a recovered copy), so it tells nobody (`tellHeld` false).
 */
export async function flushBeforeExit(tellHeld = true): Promise<string> {
  let failed = await flushPendingEdits();
  while (!failed && (await inputWithin(INPUT_QUIET_MS))) failed = await flushPendingEdits();
  if (failed && tellHeld) held.forEach((fn) => fn(failed));
  return failed;
}

let running = 0;

/** A save of edits under way: the page's root element tells how many run (data-saves), so a test
 *  or a tool can wait for the saves to end instead of guessing a time. */
export function trackSave(p: Promise<void>): Promise<void> {
  const tell = () => {
    if (typeof document !== "undefined") document.documentElement.dataset.saves = String(running);
  };
  running++;
  tell();
  return p.finally(() => {
    running--;
    tell();
  });
}
