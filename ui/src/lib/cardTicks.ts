// Task boxes ticked on a note card whose answers have not all come. Each tick is sent at once, with
// the body the card was drawn from and the state the user saw the box in, so the native side judges
// only that box; the states given here are drawn over whatever a reload brings meanwhile (a list read
// before a tick was written), so the next click on the same box is judged on what the user saw.

const ticking = new Map<string, { boxes: Map<number, boolean>; pending: number }>();

/** The states the user gave the boxes of an item whose ticks are still on their way. */
export function tickedBoxes(id: string): ReadonlyMap<number, boolean> | undefined {
  return ticking.get(id)?.boxes;
}

/** Draws the pending ticks of an item over its boxes as rendered from a (possibly older) body. */
export function drawTicks(root: ParentNode | null, id: string): void {
  const boxes = tickedBoxes(id);
  if (!root || !boxes) return;
  for (const [index, checked] of boxes)
    root.querySelector(`span.task[data-task="${index}"]`)?.setAttribute("aria-checked", checked ? "true" : "false");
}

/** Ticks box `index` of an item, seen in state `seen`; `send` carries it to the native side. A
 *  refused tick (the error is passed on) no longer counts as given. */
export async function tickTask(id: string, index: number, seen: boolean, send: () => Promise<unknown>): Promise<void> {
  let entry = ticking.get(id);
  if (!entry) ticking.set(id, (entry = { boxes: new Map(), pending: 0 }));
  entry.boxes.set(index, !seen);
  entry.pending++;
  try {
    await send();
  } catch (err) {
    if (entry.boxes.get(index) === !seen) entry.boxes.delete(index);
    throw err;
  } finally {
    if (--entry.pending === 0 && ticking.get(id) === entry) ticking.delete(id);
  }
}
