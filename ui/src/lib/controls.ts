// Rules of the shared controls (menus, lists, the selection toolbar), kept apart from their drawing.

/** Words starting with "-" name tags to remove (without the dash); the others tags to add. */
export function parseTagEdit(text: string): { add: string[]; remove: string[] } {
  const add: string[] = [];
  const remove: string[] = [];
  for (const word of text.split(/\s+/)) {
    if (!word) continue;
    if (word.startsWith("-")) {
      if (word.length > 1) remove.push(word.slice(1));
    } else add.push(word);
  }
  return { add, remove };
}

/** Next highlighted index with wrap-around; from nothing (-1), Up goes to the last and Down to the first. */
export function stepIndex(current: number, delta: 1 | -1, count: number): number {
  if (count <= 0) return -1;
  if (current < 0) return delta > 0 ? 0 : count - 1;
  return (current + delta + count) % count;
}

export interface Size {
  width: number;
  height: number;
}

const MARGIN = 8;

/** A menu at (x, y), or with its bottom at y when above; then kept 8 px inside the window. */
export function menuPosition(x: number, y: number, menu: Size, viewport: Size, above = false): { left: number; top: number } {
  let left = x;
  let top = above ? y - menu.height : y;
  left = Math.min(left, viewport.width - MARGIN - menu.width);
  top = Math.min(top, viewport.height - MARGIN - menu.height);
  return { left: Math.max(MARGIN, left), top: Math.max(MARGIN, top) };
}

/**
 * A list box 6 px below its button, or above it when it would come closer than 8 px to the
 * window's bottom and fits above.
 */
export function listPlacement(button: { top: number; bottom: number }, listHeight: number, viewportHeight: number): "below" | "above" {
  const fitsBelow = button.bottom + 6 + listHeight <= viewportHeight - MARGIN;
  const fitsAbove = button.top - 6 - listHeight >= MARGIN;
  return !fitsBelow && fitsAbove ? "above" : "below";
}

export interface SelectionFlags {
  allFavorite: boolean;
  allUnread: boolean;
}

export function selectionFlags(items: { favorite: boolean; status: string }[]): SelectionFlags {
  return {
    allFavorite: items.length > 0 && items.every((i) => i.favorite),
    allUnread: items.length > 0 && items.every((i) => i.status === "unread"),
  };
}
