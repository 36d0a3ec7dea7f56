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

/**
 * Height-to-width ratio a picture box keeps while its picture loads, so the card has the height the
 * grid dealt it (and can be clicked) before the picture arrives or when it never does.
 */
export function loadingAspect(visible: number): number {
  return visible > 0 ? visible : 0.75;
}
