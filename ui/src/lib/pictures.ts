// Pictures the window could not load. An item whose picture fails is drawn everywhere as the
// card it would be without one (a site placeholder, a text card, the kind's icon), so a dead,
// blocked or offline address never leaves an empty or zero-height card behind.
import { pictureSrc } from "./helpers";
import type { Item } from "./types";

type Listener = () => void;

/** The addresses that failed to load in this window, with a version that changes on every change. */
export class PictureFailures {
  private failed = new Set<string>();
  private listeners = new Set<Listener>();
  private version = 0;

  has(src: string): boolean {
    return !!src && this.failed.has(src);
  }

  mark(src: string): void {
    if (!src || this.failed.has(src)) return;
    this.failed.add(src);
    this.changed();
  }

  /** Back online, every address gets another try. */
  clear(): void {
    if (this.failed.size === 0) return;
    this.failed.clear();
    this.changed();
  }

  subscribe = (fn: Listener): (() => void) => {
    this.listeners.add(fn);
    return () => this.listeners.delete(fn);
  };

  snapshot = (): number => this.version;

  private changed() {
    this.version++;
    for (const fn of [...this.listeners]) fn();
  }
}

export const pictureFailures = new PictureFailures();

// One copy per item record, so memoised cards and cached height estimates see a stable object.
const stripped = new WeakMap<Item, Item>();

/** The item as it is drawn without its picture: no stored picture, no address, no aspect or margins. */
export function withoutPicture(item: Item): Item {
  let copy = stripped.get(item);
  if (!copy) {
    copy = { ...item, image_path: "", image_url: "", aspect: null, margins: [] };
    stripped.set(item, copy);
  }
  return copy;
}

/** The item as the window draws it: itself, or without its picture once that failed to load. */
export function shownItem<T extends Item | null | undefined>(item: T, failures: PictureFailures = pictureFailures): T {
  if (!item) return item;
  return (failures.has(pictureSrc(item)) ? withoutPicture(item) : item) as T;
}

/** The tallest and the widest shape a picture box takes (height ÷ width): 3:1 and 1:3. */
export const TALLEST_BOX = 3;
export const WIDEST_BOX = 1 / 3;

/**
 * The shape (height ÷ width) of the box a picture of this shape is drawn in: its own within 1:3 to
 * 3:1, else the nearest bound, the picture fitted inside. A 1 × 10000 picture would otherwise make
 * a card millions of pixels high, and a 10000 × 1 one a card no pixel high.
 */
export function boundedAspect(aspect: number): number {
  return Math.min(TALLEST_BOX, Math.max(WIDEST_BOX, aspect));
}

/**
 * How a picture drawn at most `maxHeight` high (a CSS length; its width bounded by its own max-width)
 * is boxed: nothing when its shape is within bounds (it is drawn at its own shape), else a box of the
 * bounded shape as large as fits, the picture fitted inside.
 */
export function boundedPictureStyle(
  aspect: number,
  maxHeight: string,
): { aspectRatio: string; width: string; objectFit: "contain"; backgroundColor: string } | undefined {
  if (!(aspect > 0)) return undefined;
  const shape = boundedAspect(aspect);
  if (shape === aspect) return undefined;
  const ratio = +shape.toFixed(6);
  // A faint ground shows the box: the picture inside may be a hair's width.
  return { aspectRatio: `1 / ${ratio}`, width: `calc(${maxHeight} / ${ratio})`, objectFit: "contain", backgroundColor: FITTED_GROUND };
}

/** The ground of a box a picture is fitted into. */
export const FITTED_GROUND = "rgb(128 128 128 / 0.12)";

/**
 * Shape (height ÷ width) of a card's picture box: the picture's visible shape within bounds, else
 * the grid's 3:4 guess until the picture tells its own. The box keeps it while the picture loads,
 * so the card has the height the grid dealt it (and can be clicked) before the picture arrives or
 * when it never does.
 */
export function cardBoxAspect(visible: number): number {
  return boundedAspect(visible > 0 ? visible : 0.75);
}
