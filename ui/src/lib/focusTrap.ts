// Dialogs keep the keyboard inside: Tab and Shift+Tab walk their own controls round and round, never
// the page under the veil. Only the dialog opened last holds the keyboard.

const FOCUSABLE = "a[href], button, input, select, textarea, summary, iframe, [tabindex], [contenteditable]:not([contenteditable='false'])";

/** The controls of `root` that Tab reaches, in document order (positive tab indexes are not used here). */
export function tabStops(root: Element): HTMLElement[] {
  return [...root.querySelectorAll<HTMLElement>(FOCUSABLE)].filter((el) => {
    // An editable region without a tab index of its own is a stop (not every engine says so).
    const editable = el.hasAttribute("contenteditable") && !el.hasAttribute("tabindex");
    if ((el.tabIndex < 0 && !editable) || (el as HTMLButtonElement).disabled) return false;
    if (el.closest("[inert], [hidden], [aria-hidden='true']")) return false;
    if (el instanceof HTMLInputElement && el.type === "hidden") return false;
    // Not drawn (display none, visibility hidden, or inside such): Tab skips it. Engines without
    // the check count it as drawn.
    return typeof el.checkVisibility === "function" ? el.checkVisibility({ visibilityProperty: true }) : true;
  });
}

/** Where Tab (or Shift+Tab, `backwards`) goes from `current` among `stops`, wrapping at the ends. */
export function nextStop(stops: HTMLElement[], current: Element | null, backwards: boolean): HTMLElement | undefined {
  if (!stops.length) return undefined;
  const at = current ? stops.indexOf(current as HTMLElement) : -1;
  if (at < 0) return backwards ? stops[stops.length - 1] : stops[0];
  return stops[(at + (backwards ? -1 : 1) + stops.length) % stops.length];
}

const held: HTMLElement[] = [];

// Shift+Tab may come with another key name (GTK calls it ISO_Left_Tab): its code still says Tab.
const isTab = (e: KeyboardEvent) => e.key === "Tab" || e.code === "Tab" || e.keyCode === 9;

/** Tab from inside `root`, or from nowhere (the page's body), walks `root`'s controls. */
function walk(root: HTMLElement, e: KeyboardEvent) {
  if (!isTab(e) || e.defaultPrevented || e.ctrlKey || e.altKey || e.metaKey || held.at(-1) !== root) return;
  e.preventDefault();
  const active = root.ownerDocument.activeElement;
  const inside = active && root.contains(active) && active !== root ? active : null;
  (nextStop(tabStops(root), inside, e.shiftKey) ?? root).focus();
}

/**
 * Holds the keyboard inside `root` until the answer is called. `root` should be focusable itself
 * (tabindex -1), so it can hold the focus while it has no controls. Its own listener sees Tab after
 * the controls inside (an editor that indents with Tab keeps it) and before the page's handlers;
 * focus in a menu of its own outside the dialog keeps that menu's Tab.
 */
export function holdFocus(root: HTMLElement): () => void {
  const doc = root.ownerDocument;
  const fromInside = (e: KeyboardEvent) => walk(root, e);
  const fromNowhere = (e: KeyboardEvent) => {
    if (doc.activeElement === doc.body || !doc.activeElement) walk(root, e);
  };
  root.addEventListener("keydown", fromInside);
  doc.addEventListener("keydown", fromNowhere);
  held.push(root);
  return () => {
    root.removeEventListener("keydown", fromInside);
    doc.removeEventListener("keydown", fromNowhere);
    const at = held.lastIndexOf(root);
    if (at >= 0) held.splice(at, 1);
  };
}
