// Small rules of the library actions.
import type { Item } from "./types";

/** After trashing the cursor item: the next shown item, else the previous, else none. */
export function cursorAfterRemoval(list: { id: string }[], id: string): string | null {
  const i = list.findIndex((x) => x.id === id);
  if (i < 0) return null;
  return list[i + 1]?.id ?? list[i - 1]?.id ?? null;
}

/** With a range and an anchor both in the list, everything between joins; otherwise the item toggles. */
export function selectItems(
  selection: Set<string>,
  list: { id: string }[],
  anchor: string | null,
  id: string,
  range: boolean,
): Set<string> {
  const next = new Set(selection);
  const a = anchor ? list.findIndex((x) => x.id === anchor) : -1;
  const b = list.findIndex((x) => x.id === id);
  if (range && a >= 0 && b >= 0) {
    const [lo, hi] = a < b ? [a, b] : [b, a];
    for (let i = lo; i <= hi; i++) next.add(list[i].id);
  } else if (next.has(id)) next.delete(id);
  else next.add(id);
  return next;
}

/** A new space's id: the current time in ms, base 36. */
export function newSpaceId(now: number = Date.now()): string {
  return now.toString(36);
}

/** "Down the hole: {start}" with the start cut to 31 characters and "…" when it was longer than 32. */
export function trailStart(first: Pick<Item, "title" | "content"> | undefined, fallback: string): string {
  const start = first?.title || first?.content || fallback;
  const chars = [...start];
  if (chars.length <= 32) return start;
  return chars.slice(0, 31).join("").trimEnd() + "…";
}

/** The last part of a folder path, split at "\" or "/". */
export function folderName(path: string): string {
  const parts = path.split(/[\\/]/).filter(Boolean);
  return parts[parts.length - 1] ?? path;
}

/** What dragging a card carries: the whole selection when the card is in it, else the card alone. */
export function dragIds(selection: Set<string>, id: string): string[] {
  return selection.has(id) ? [...selection] : [id];
}
