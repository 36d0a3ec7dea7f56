import { describe, expect, it } from "vitest";
import {
  articleMinutes,
  finishReading,
  highlightPattern,
  linkTarget,
  markHighlights,
  notePopoverAt,
  parseFontSize,
  restoreTarget,
  scrollProgress,
  speakableBlocks,
} from "./reader";

function article(html: string): HTMLElement {
  const el = document.createElement("div");
  el.innerHTML = html;
  return el;
}

describe("reader", () => {
  it("counts words from the text when none are stored", () => {
    const words = (n: number) => Array(n).fill("w").join(" ");
    expect(articleMinutes({ words: 0, content: words(460), ocr: "" })).toBe(2);
    expect(articleMinutes({ words: 0, content: "", ocr: words(700) })).toBe(3);
    expect(articleMinutes({ words: 2300, content: "short", ocr: "" })).toBe(10);
  });

  it.each([
    [null, 19],
    ["", 19],
    ["0", 19],
    ["abc", 19],
    ["22", 22],
    ["3", 15],
    ["40", 26],
  ])("reads the stored font size %s as %i", (stored, size) => {
    expect(parseFontSize(stored)).toBe(size);
  });

  it("measures progress, counting an article that fits as read", () => {
    expect(scrollProgress(250, 1500, 1000)).toBe(0.5);
    expect(scrollProgress(0, 800, 1000)).toBe(1);
  });

  it.each([
    [0.02, 0, null],
    [0.97, 0, null],
    [null, 0, null],
    [0.5, 0, 500],
    [0.5, 499, null],
  ])("restores stored progress %s from %i to %s", (stored, top, target) => {
    expect(restoreTarget(stored, top, 2000, 1000)).toBe(target);
  });

  it.each([
    [
      "unread at 0.97",
      { status: "unread", progress: 0.2 },
      0.97,
      false,
      { kind: "finish", patch: { status: "read", progress: 1 }, undo: { status: "unread", progress: 0.2 } },
    ],
    ["done on an item already read", { status: "read", progress: 0.2 }, 0.5, true, { kind: "progress", patch: { progress: 0.5 } }],
    ["a small scroll", { status: "unread", progress: 0.3 }, 0.305, false, { kind: "none" }],
    [
      "done with no progress stored",
      { status: "", progress: null },
      0.1,
      true,
      { kind: "finish", patch: { status: "read", progress: 1 }, undo: { status: "", progress: 0 } },
    ],
  ])("finishing rule: %s", (_name, item, p, done, step) => {
    expect(finishReading(item, p, done)).toEqual(step);
  });

  it("builds literal highlight patterns and skips short ones", () => {
    expect(highlightPattern("  a b ")).toBeNull();
    expect(highlightPattern("cost (in $)?")!.test("the cost\n (in $)? here")).toBe(true);
    expect(highlightPattern("Cost")!.test("cost")).toBe(false);
  });

  it("marks each highlight once, in one text node only, and re-marks from scratch", () => {
    const root = article("<p>one two three one two</p><p>spans <b>bold</b> text</p>");
    const tip = (n: string) => (n ? `Note: ${n}` : "Click to add a note");
    markHighlights(
      root,
      [
        { id: "a", content: "one  two", note: "why" },
        { id: "b", content: "spans bold", note: "" },
        { id: "c", content: "abc", note: "" },
      ],
      tip,
    );
    const marks = root.querySelectorAll("mark[data-hl]");
    expect(marks).toHaveLength(1);
    expect(marks[0].outerHTML).toBe('<mark data-hl="a" data-note="" title="Note: why">one two</mark>');
    markHighlights(root, [{ id: "d", content: "three", note: "" }], tip);
    expect(root.innerHTML).toBe(
      '<p>one two <mark data-hl="d" title="Click to add a note">three</mark> one two</p><p>spans <b>bold</b> text</p>',
    );
  });

  it.each([
    ["#sec%20two", "https://a.com/x/", { kind: "anchor", id: "sec two" }],
    ["../b", "https://a.com/x/y", { kind: "open", url: "https://a.com/b" }],
    ["mailto:a@b.c", "https://a.com/", { kind: "none" }],
    ["javascript:alert(1)", "https://a.com/", { kind: "none" }],
    ["page", "", { kind: "none" }],
  ])("link %s against %s", (href, base, target) => {
    expect(linkTarget(href, base)).toEqual(target);
  });

  it("reads each list item and quotation once, nested lists with their item", () => {
    const root = article("<h2>T</h2><ul><li>a<ul><li>b</li></ul></li><li>c</li></ul><blockquote><p>q</p></blockquote><p> </p>");
    expect(speakableBlocks(root).map((e) => e.tagName + ":" + e.textContent)).toEqual(["H2:T", "LI:ab", "LI:c", "BLOCKQUOTE:q"]);
  });

  it("keeps the note popover inside the window", () => {
    expect(notePopoverAt({ left: 900, bottom: 700 }, 1000, 800)).toEqual({ left: 660, top: 580 });
    expect(notePopoverAt({ left: 0, bottom: 100 }, 300, 800)).toEqual({ left: 12, top: 108 });
  });
});
