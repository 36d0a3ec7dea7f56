// Task boxes ticked on a note card whose ticks the card's list may not show yet. Each tick is sent
// at once, with the body the card was drawn from and the state the user saw the box in, so the
// native side judges only that box; the states given here are drawn over whatever a reload brings
// meanwhile, so the next click on the same box is judged on what the user saw. A reload asked for
// before a tick's answer came can still be read before the tick was written and arrive after it: a
// landed tick is drawn over the list until a list asked for after its answer is shown.

interface Box {
  checked: boolean;
  /** Ticks of this box on their way. */
  pending: number;
  /** The answer after which the last of them landed; 0 while one is on its way. */
  landed: number;
}

const ticking = new Map<string, Map<number, Box>>();
let answers = 0;

/** The states the user gave the boxes of an item that its list may not show yet. */
export function tickedBoxes(id: string): ReadonlyMap<number, boolean> | undefined {
  const boxes = ticking.get(id);
  return boxes && new Map([...boxes].map(([index, box]) => [index, box.checked]));
}

/** Draws the pending ticks of an item over its boxes as rendered from a (possibly older) body. */
export function drawTicks(root: ParentNode | null, id: string): void {
  const boxes = tickedBoxes(id);
  if (!root || !boxes) return;
  for (const [index, checked] of boxes)
    root.querySelector(`span.task[data-task="${index}"]`)?.setAttribute("aria-checked", checked ? "true" : "false");
}

/** Marks the moment a list is asked for; give the mark to `listShown` when that list is shown. */
export function listAsked(): number {
  return answers;
}

/** A list asked for at `mark` is about to be shown: the ticks it holds need no drawing over it. */
export function listShown(mark: number): void {
  for (const [id, boxes] of ticking) {
    for (const [index, box] of boxes) if (box.pending === 0 && box.landed <= mark) boxes.delete(index);
    if (boxes.size === 0) ticking.delete(id);
  }
}

/** Ticks box `index` of an item, seen in state `seen`; `send` carries it to the native side. A
 *  refused tick (the error is passed on) no longer counts as given. */
export async function tickTask(id: string, index: number, seen: boolean, send: () => Promise<unknown>): Promise<void> {
  let boxes = ticking.get(id);
  if (!boxes) ticking.set(id, (boxes = new Map()));
  const box = boxes.get(index) ?? { checked: !seen, pending: 0, landed: 0 };
  box.checked = !seen;
  box.pending++;
  box.landed = 0;
  boxes.set(index, box);
  try {
    await send();
  } catch (err) {
    if (box.checked === !seen) box.checked = seen;
    if (--box.pending === 0 && boxes.get(index) === box) boxes.delete(index);
    if (boxes.size === 0 && ticking.get(id) === boxes) ticking.delete(id);
    throw err;
  }
  if (--box.pending === 0) box.landed = ++answers;
}
