// Rules of the reader: what it shows, how far the user has read, what closing writes, where
// highlights go and which links it follows.
import { readingMinutes } from "./helpers";
import type { Item, Patch } from "./types";

export const FONT_MIN = 15;
export const FONT_MAX = 26;
export const FONT_DEFAULT = 19;
export const FONT_KEY = "reader-font-size";

/** The article's text: the body, else the recognised text. */
export function articleText(item: Pick<Item, "content" | "ocr">): string {
  return item.content || item.ocr || "";
}

/** Stored word count, else the whitespace-separated words of the text. */
export function wordCount(item: Pick<Item, "words" | "content" | "ocr">): number {
  if (item.words > 0) return item.words;
  return articleText(item).split(/\s+/).filter(Boolean).length;
}

export function articleMinutes(item: Pick<Item, "words" | "content" | "ocr">): number {
  return readingMinutes(wordCount(item));
}

/** A stored font size; missing, empty, zero or non-numeric gives the default. */
export function parseFontSize(stored: string | null | undefined): number {
  const n = Number(stored);
  if (!stored || !Number.isFinite(n) || n === 0) return FONT_DEFAULT;
  return clampFont(Math.round(n));
}

export function clampFont(n: number): number {
  return Math.min(FONT_MAX, Math.max(FONT_MIN, n));
}

export function readFontSize(): number {
  try {
    return parseFontSize(localStorage.getItem(FONT_KEY));
  } catch {
    return FONT_DEFAULT;
  }
}

export function writeFontSize(n: number): void {
  try {
    localStorage.setItem(FONT_KEY, String(n));
  } catch {
    // Storage refused: the size lasts for this reader only.
  }
}

/** Fraction read: scroll position over the scrollable range, or 1 when nothing overflows. */
export function scrollProgress(top: number, scrollHeight: number, clientHeight: number): number {
  const range = scrollHeight - clientHeight;
  if (range <= 0) return 1;
  return Math.min(1, Math.max(0, top / range));
}

/** Where to restore the stored position, or null when the article should stay where it is. */
export function restoreTarget(stored: number | null, top: number, scrollHeight: number, clientHeight: number): number | null {
  const p = stored ?? 0;
  if (!(p > 0.02 && p < 0.97)) return null;
  const target = p * (scrollHeight - clientHeight);
  return Math.abs(top - target) <= 2 ? null : target;
}

export type FinishStep = { kind: "finish"; patch: Patch; undo: Patch } | { kind: "progress"; patch: Patch } | { kind: "none" };

/** What closing the reader at progress p writes. */
export function finishReading(item: Pick<Item, "status" | "progress">, p: number, done: boolean): FinishStep {
  if ((done || p >= 0.97) && item.status !== "read")
    return { kind: "finish", patch: { status: "read", progress: 1 }, undo: { status: item.status, progress: item.progress ?? 0 } };
  if (Math.abs(p - (item.progress ?? 0)) > 0.01) return { kind: "progress", patch: { progress: p } };
  return { kind: "none" };
}

/** The pattern that finds a highlight in the article, or null when it is too short to mark. */
export function highlightPattern(content: string): RegExp | null {
  const pieces = content.split(/\s+/).filter(Boolean);
  if (pieces.join(" ").length < 4) return null;
  return new RegExp(pieces.map((p) => p.replace(/[.*+?^${}()|[\]\\]/g, "\\$&")).join("\\s+"));
}

/** Marks each highlight at its first match inside one text node; earlier marks are removed first. */
export function markHighlights(
  root: HTMLElement,
  highlights: Pick<Item, "id" | "content" | "note">[],
  tooltip: (note: string) => string,
): void {
  for (const m of [...root.querySelectorAll("mark[data-hl]")]) {
    const parent = m.parentNode!;
    while (m.firstChild) parent.insertBefore(m.firstChild, m);
    parent.removeChild(m);
  }
  root.normalize();
  for (const h of highlights) {
    const pattern = highlightPattern(h.content);
    if (!pattern) continue;
    const walker = root.ownerDocument.createTreeWalker(root, NodeFilter.SHOW_TEXT);
    for (let node = walker.nextNode() as Text | null; node; node = walker.nextNode() as Text | null) {
      if (node.parentElement?.closest("mark[data-hl]")) continue;
      const m = pattern.exec(node.data);
      if (!m) continue;
      const hit = node.splitText(m.index);
      hit.splitText(m[0].length);
      const mark = root.ownerDocument.createElement("mark");
      mark.setAttribute("data-hl", h.id);
      if (h.note) mark.setAttribute("data-note", "");
      mark.title = tooltip(h.note ?? "");
      hit.parentNode!.insertBefore(mark, hit);
      mark.appendChild(hit);
      break;
    }
  }
}

export type LinkTarget = { kind: "anchor"; id: string } | { kind: "open"; url: string } | { kind: "none" };

/** What a click on a link does: scroll to an anchor, open a web address, or nothing. */
export function linkTarget(href: string, base: string): LinkTarget {
  if (href.startsWith("#")) {
    let id = href.slice(1);
    try {
      id = decodeURIComponent(id);
    } catch {
      // Keep the raw name.
    }
    return { kind: "anchor", id };
  }
  let url: URL;
  try {
    url = base ? new URL(href, base) : new URL(href);
  } catch {
    return { kind: "none" };
  }
  return url.protocol === "http:" || url.protocol === "https:" ? { kind: "open", url: url.href } : { kind: "none" };
}

/** The blocks read aloud, in order: a list item or quotation once, as a whole. */
export function speakableBlocks(root: HTMLElement): HTMLElement[] {
  return [...root.querySelectorAll<HTMLElement>("h1, h2, h3, h4, p, li, blockquote")].filter(
    (el) => (el.textContent ?? "").trim() !== "" && !el.parentElement?.closest("li, blockquote"),
  );
}

/** The popover's place for a highlight's box in a window of the given size. */
export function notePopoverAt(mark: { left: number; bottom: number }, width: number, height: number): { left: number; top: number } {
  const x = Math.min(mark.left, width - 340);
  const y = mark.bottom + 8;
  return { left: Math.max(12, x), top: Math.min(y, height - 220) };
}
