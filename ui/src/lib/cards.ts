// Grid layout and what cards show, computed without drawing anything.
import { postAuthor, visibleAspect, youtubeId } from "./helpers";
import { hueOf } from "./helpers";
import { boundedAspect, cardBoxAspect } from "./pictures";
import { splitSite } from "./siteBrands";
import type { Item } from "./types";

export const CARD_WIDTHS = [190, 230, 276, 340, 420];
export const GAP = 16;
export const LEAD_CARD_HEIGHT = 130;

export function cardWidth(size: number): number {
  return CARD_WIDTHS[size] ?? 276;
}

export function columnCount(width: number, target: number): number {
  return Math.min(8, Math.max(1, Math.floor((width + GAP) / (target + GAP))));
}

/** Width jitter under 24 px does not re-lay the grid unless the column count changes. */
export function nextGridWidth(prev: number, next: number, target: number): number {
  const w = Math.round(next);
  if (columnCount(w, target) !== columnCount(prev, target) || Math.abs(w - prev) >= 24) return w;
  return prev;
}

export function columnWidth(width: number, columns: number): number {
  return (width - GAP * (columns - 1)) / columns;
}

/** Deals each element into the shortest column (leftmost on a tie). Answers indices per column. */
export function masonryColumns(heights: number[], columns: number): number[][] {
  const cols: number[][] = Array.from({ length: columns }, () => []);
  const running = new Array<number>(columns).fill(0);
  heights.forEach((h, i) => {
    let best = 0;
    for (let c = 1; c < columns; c++) if (running[c] < running[best]) best = c;
    cols[best].push(i);
    running[best] += h + GAP;
  });
  return cols;
}

/** Estimated height of a row in list mode before it has been drawn. */
export const LIST_ROW_HEIGHT = 64;

/** The part of one column to draw: elements start..end-1, with the space the others take above and below. */
export interface ColumnWindow {
  start: number;
  end: number;
  before: number;
  after: number;
}

/**
 * Which elements of a column (heights top to bottom, `gap` between them) meet the band from..to
 * (pixels from the column's top). `before`/`after` hold the height of the skipped elements and their gaps,
 * so the drawn ones sit where they would if every element were drawn.
 */
export function columnWindow(heights: number[], gap: number, from: number, to: number): ColumnWindow {
  const n = heights.length;
  let y = 0;
  let start = n;
  let end = n;
  let before = 0;
  for (let i = 0; i < n; i++) {
    const bottom = y + heights[i];
    if (start === n && bottom >= from) {
      start = i;
      before = y;
    }
    if (start !== n && y > to) {
      end = i;
      break;
    }
    y = bottom + gap;
  }
  if (start === n) return { start: n, end: n, before: n ? y - gap : 0, after: 0 };
  const total = heights.reduce((sum, h) => sum + h, 0) + gap * (n - 1);
  let drawnBottom = before;
  for (let i = start; i < end; i++) drawnBottom += heights[i] + (i > start ? gap : 0);
  return { start, end, before, after: end < n ? total - drawnBottom : 0 };
}

const textLength = (s: string) => [...(s ?? "")].length;

export function estimateCardHeight(item: Item, w: number): number {
  const c = (g: number) => Math.max(8, w / g);
  const lines = (text: string, most: number, g: number) => Math.min(most, Math.max(1, Math.ceil(textLength(text) / c(g))));
  let h: number;
  const hasPicture = !!(item.image_path || item.image_url);
  if (postAuthor(item)) {
    h = 58;
    if (item.content) h += lines(item.content, 9, 7.4) * 22.75 + 12;
    if (item.image_path) h += (w - 32) * boundedAspect(item.aspect || 0.5625) + 12;
    h += 20;
  } else if (youtubeId(item.url)) h = w * 0.5625;
  else if (hasPicture) h = w * cardBoxAspect(visibleAspect(item));
  else if (item.kind === "note") h = 28 + lines(item.content, 10, 7.4) * 22.75;
  else if (item.kind === "quote") h = 118 + lines(item.content, 10, 10.6) * 26.4;
  else h = 112;
  if (cardCaption(item)) h += 26;
  return h;
}

export function cardCaption(item: Pick<Item, "kind" | "title" | "domain" | "url" | "description">): string {
  if (item.kind === "note") return "";
  if (item.kind === "quote") return item.title || item.domain;
  if (item.title) return item.title;
  if (youtubeId(item.url) && item.description.startsWith("Video by ")) return item.description.slice(9);
  if (item.kind === "image") return "";
  return item.domain;
}

export function plainExcerpt(markdown: string): string {
  return (markdown ?? "")
    .replace(/!\[[^\]]*\]\([^)]*\)/g, "")
    .replace(/\[([^\]]*)\]\([^)]*\)/g, "$1")
    .replace(/[#>*_`|]+/g, "")
    .replace(/\s+/g, " ")
    .trim();
}

/** 0..3 from the 32-bit FNV-1a hash of the id, so a note keeps its tone. */
export function noteTone(id: string): number {
  let h = 2166136261;
  for (let i = 0; i < id.length; i++) {
    h ^= id.charCodeAt(i);
    h = Math.imul(h, 16777619) >>> 0;
  }
  return h >>> 30;
}

export function showsProgress(progress: number | null | undefined): boolean {
  const p = progress ?? 0;
  return p > 0.02 && p < 0.97;
}

export function cardLabel(item: Item, one: string, plural: string): string {
  const name = item.title || [...(item.content ?? "")].slice(0, 60).join("") || plural;
  return `${one}: ${name}`;
}

export const PLACEHOLDER_COLORS = [
  "#3f5e7a",
  "#6b5b7b",
  "#4f6b55",
  "#8a5a5f",
  "#5d6470",
  "#7a6142",
  "#3e6a6b",
  "#77584a",
  "#5b5f86",
  "#6a6a3f",
];

export const PLACEHOLDER_PATTERNS = [
  "radial-gradient(circle, rgb(255 255 255 / 0.17) 1.1px, transparent 1.3px) 0 0 / 13px 13px",
  "repeating-linear-gradient(135deg, rgb(255 255 255 / 0.09) 0 1px, transparent 1px 9px)",
  "repeating-radial-gradient(circle at 100% 0, rgb(255 255 255 / 0.11) 0 1px, transparent 1px 15px)",
  "linear-gradient(rgb(255 255 255 / 0.08) 1px, transparent 1px) 0 0 / 16px 16px, linear-gradient(90deg, rgb(255 255 255 / 0.08) 1px, transparent 1px) 0 0 / 16px 16px",
];

export function sitePlaceholder(domain: string): { background: string; suffix: string; word: string } {
  const h = hueOf(domain || "?");
  const { word, suffix } = splitSite(domain);
  return {
    background: `${PLACEHOLDER_PATTERNS[h % 4]}, ${PLACEHOLDER_COLORS[h % 10]}`,
    suffix: suffix ? suffix.slice(1) : "web",
    word,
  };
}
