// Rules of quick look and the trail: which view shows an item, the keys of both views and the
// walk down the trail.
import { kindOf } from "./filter";
import { pictureSrc, postAuthor, youtubeId } from "./helpers";
import type { Item } from "./types";

export type ItemViewKind = "post" | "youtube" | "picture" | "quote" | "note" | "card";

/** The first rule that applies: a post, a video, a picture, a quote, a note, else a plain card. */
export function itemViewKind(item: Item): ItemViewKind {
  if (postAuthor(item)) return "post";
  if (item.url && youtubeId(item.url)) return "youtube";
  if (pictureSrc(item)) return "picture";
  if (item.kind === "quote") return "quote";
  if (item.kind === "note") return "note";
  return "card";
}

/** Notes and quotes arrive with an excerpt only; the whole text is fetched for them. */
export function needsFullText(item: Item): boolean {
  return item.kind === "note" || item.kind === "quote";
}

/** An item's name in labels and tooltips: its title, else its kind's singular name (English key). */
export function itemName(item: Pick<Item, "title" | "kind"> | undefined, fallback = "item"): { text: string; key: boolean } {
  if (item?.title) return { text: item.title, key: false };
  if (item && kindOf(item.kind).one) return { text: kindOf(item.kind).one, key: true };
  return { text: fallback, key: true };
}

interface Mods {
  key: string;
  ctrl: boolean;
  alt: boolean;
}

export type QuickLookKey = { type: "close" } | { type: "open" } | { type: "move"; index: number };

/** Quick look's keys; moving stops at the ends (null: the key is not handled). */
export function quickLookKey(k: Mods, index: number, length: number): QuickLookKey | "ignore" | null {
  if (k.ctrl || k.alt) return null;
  switch (k.key) {
    case "Escape":
    case " ":
      return { type: "close" };
    case "Enter":
      return { type: "open" };
    case "ArrowLeft":
    case "ArrowUp":
      return index > 0 ? { type: "move", index: index - 1 } : "ignore";
    case "ArrowRight":
    case "ArrowDown":
      return index < length - 1 ? { type: "move", index: index + 1 } : "ignore";
  }
  return null;
}

/** The indexes whose pictures are worth loading ahead: the neighbours of the shown one. */
export function preloadIndexes(index: number, length: number): number[] {
  return [index - 1, index + 1].filter((i) => i >= 0 && i < length);
}

export type TrailKey =
  { type: "leave" } | { type: "highlight"; index: number } | { type: "deeper"; index: number } | { type: "climb" } | { type: "open" };

/** The trail's keys; null when the key is not handled or there is nothing to do. */
export function trailKey(k: Mods, highlighted: number, results: number, depth: number): TrailKey | null {
  if (k.ctrl || k.alt) return null;
  switch (k.key) {
    case "Escape":
      return { type: "leave" };
    case "ArrowLeft":
      return results > 0 ? { type: "highlight", index: (highlighted - 1 + results) % results } : null;
    case "ArrowRight":
      return results > 0 ? { type: "highlight", index: (highlighted + 1) % results } : null;
    case "ArrowDown":
    case "Enter":
      return results > 0 ? { type: "deeper", index: Math.min(highlighted, results - 1) } : null;
    case "ArrowUp":
    case "Backspace":
      return depth > 0 ? { type: "climb" } : null;
    case "o":
    case "O":
      return { type: "open" };
  }
  return null;
}

/** The trail after climbing back to step k (the first k + 1 items); unchanged for the current step. */
export function climbTo<T>(trail: readonly T[], k: number): readonly T[] {
  if (k < 0 || k >= trail.length - 1) return trail;
  return trail.slice(0, k + 1);
}

/** The first lines of a text for a paper thumbnail. */
export function thumbLines(text: string, max = 6): string {
  return text
    .split("\n")
    .filter((l) => l.trim())
    .slice(0, max)
    .join("\n");
}

/** The caption of a result: title, else content, else the kind's singular name (as an English key). */
export function resultCaption(item: Item): { text: string; key: boolean } {
  if (item.title) return { text: item.title, key: false };
  if (item.content) return { text: item.content, key: false };
  return { text: kindOf(item.kind).one, key: true };
}
