// Where each card of the grid sits across reloads of the list. A fresh deal is `masonryColumns`;
// after that, a card keeps its column and its place number while it stays in the list, so a
// reload that brings a few new cards moves no other card from one column element to another.
import { GAP, masonryColumns } from "./cards";

export interface Slot {
  column: number;
  /** the list position the card was dealt at: its entry delay and alternate look follow it */
  order: number;
}

export interface Placement {
  columns: number;
  /** the deal starts afresh when this changes (a new filter, a new column width) */
  layout: string;
  slots: Map<string, Slot>;
  /** each column's elements, as indices into the list, top to bottom */
  dealt: number[][];
}

function fresh(keys: string[], heights: number[], columns: number, layout: string): Placement {
  const dealt = masonryColumns(heights, columns);
  const slots = new Map<string, Slot>();
  dealt.forEach((col, column) => col.forEach((i) => slots.set(keys[i], { column, order: i })));
  return { columns, layout, slots, dealt };
}

/**
 * Places the list's elements (keys and estimated heights, in list order). Without an earlier
 * placement of the same columns and layout (a new view), deals afresh. Otherwise each element placed before
 * keeps its slot, and each new one, in list order, goes to the column whose elements add up to the
 * least height (the leftmost on a tie), taking its list position as its place number: new cards
 * at the end of the list land where a fresh deal would put them.
 */
export function placeCards(prev: Placement | null, keys: string[], heights: number[], columns: number, layout: string): Placement {
  if (!prev || prev.columns !== columns || prev.layout !== layout) return fresh(keys, heights, columns, layout);
  const slots = new Map<string, Slot>();
  const totals = new Array<number>(columns).fill(0);
  const column = new Array<number>(keys.length).fill(-1);
  keys.forEach((key, i) => {
    const slot = prev.slots.get(key);
    if (!slot) return;
    slots.set(key, slot);
    column[i] = slot.column;
    totals[slot.column] += heights[i] + GAP;
  });
  keys.forEach((key, i) => {
    if (column[i] >= 0) return;
    let best = 0;
    for (let c = 1; c < columns; c++) if (totals[c] < totals[best]) best = c;
    column[i] = best;
    totals[best] += heights[i] + GAP;
    slots.set(key, { column: best, order: i });
  });
  const dealt: number[][] = Array.from({ length: columns }, () => []);
  column.forEach((c, i) => dealt[c].push(i));
  // Kept places must not leave a hole (cards gone from the list, a lead card hidden): then the
  // list is dealt afresh, as a new view would be.
  if (hasHole(dealt)) return fresh(keys, heights, columns, layout);
  return { columns, layout, slots, dealt };
}

/**
 * A column stands empty while the cards could fill it: another column holds two or more, or a
 * column to its right holds one. A fresh deal never leaves one.
 */
export function hasHole(dealt: number[][]): boolean {
  const empty = dealt.findIndex((col) => col.length === 0);
  if (empty < 0) return false;
  return dealt.some((col, c) => col.length >= 2 || (c > empty && col.length > 0));
}

/** Places one grid's cards, each time against the placement it made the time before. */
export class CardPlacer {
  private last: Placement | null = null;

  place(keys: string[], heights: number[], columns: number, layout: string): Placement {
    this.last = placeCards(this.last, keys, heights, columns, layout);
    return this.last;
  }

  /** The next placement deals afresh. */
  forget(): void {
    this.last = null;
  }
}
