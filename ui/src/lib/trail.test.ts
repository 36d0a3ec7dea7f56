import { describe, expect, it } from "vitest";
import { climbTo, itemName, itemViewKind, preloadIndexes, quickLookKey, resultCaption, thumbLines, trailKey } from "./trail";
import type { Item } from "./types";

const item = (over: Partial<Item>) =>
  ({
    id: "x",
    kind: "bookmark",
    url: "",
    title: "",
    content: "",
    description: "",
    domain: "",
    image_path: "",
    image_url: "",
    ...over,
  }) as Item;
const k = (key: string, ctrl = false, alt = false) => ({ key, ctrl, alt });

describe("item view", () => {
  it.each([
    [{ kind: "bookmark", url: "https://x.com/a/status/1", description: "Post by Ann (@ann)" }, "post"],
    [{ kind: "bookmark", url: "https://www.youtube.com/watch?v=dQw4w9WgXcQ", image_url: "https://i.ytimg.com/a.jpg" }, "youtube"],
    [{ kind: "image", image_url: "https://e.org/a.png" }, "picture"],
    [{ kind: "quote", content: "q" }, "quote"],
    [{ kind: "note", content: "n" }, "note"],
    [{ kind: "bookmark", url: "https://e.org" }, "card"],
  ] as [Partial<Item>, string][])("%j shows as %s", (over, kind) => {
    expect(itemViewKind(item(over))).toBe(kind);
  });

  it("names an item by title, else its kind", () => {
    expect(itemName(item({ title: "T" }))).toEqual({ text: "T", key: false });
    expect(itemName(item({ kind: "quote" }))).toEqual({ text: "Quote", key: true });
    expect(itemName(undefined)).toEqual({ text: "item", key: true });
    expect(resultCaption(item({ content: "body" }))).toEqual({ text: "body", key: false });
    expect(resultCaption(item({ kind: "note" }))).toEqual({ text: "Note", key: true });
    expect(thumbLines("a\n\nb\nc\nd\ne\nf\ng")).toBe("a\nb\nc\nd\ne\nf");
  });
});

describe("quick look keys", () => {
  it.each([
    [k("Escape"), 0, 3, { type: "close" }],
    [k(" "), 1, 3, { type: "close" }],
    [k("Enter"), 1, 3, { type: "open" }],
    [k("ArrowLeft"), 0, 3, "ignore"],
    [k("ArrowUp"), 2, 3, { type: "move", index: 1 }],
    [k("ArrowRight"), 2, 3, "ignore"],
    [k("ArrowDown"), 0, 1, "ignore"],
    [k("ArrowRight"), 0, 3, { type: "move", index: 1 }],
    [k("ArrowRight", true), 0, 3, null],
    [k("x"), 0, 3, null],
  ])("%j at %i of %i → %j", (key, index, length, out) => {
    expect(quickLookKey(key, index, length)).toEqual(out);
  });

  it("preloads only neighbours that exist", () => {
    expect(preloadIndexes(0, 3)).toEqual([1]);
    expect(preloadIndexes(1, 3)).toEqual([0, 2]);
    expect(preloadIndexes(0, 1)).toEqual([]);
  });
});

describe("trail", () => {
  it.each([
    [k("Escape"), 0, 0, 0, { type: "leave" }],
    [k("ArrowRight"), 4, 5, 0, { type: "highlight", index: 0 }],
    [k("ArrowLeft"), 0, 5, 0, { type: "highlight", index: 4 }],
    [k("ArrowLeft"), 0, 0, 0, null],
    [k("Enter"), 2, 5, 0, { type: "deeper", index: 2 }],
    [k("ArrowDown"), 0, 0, 1, null],
    [k("ArrowUp"), 0, 5, 0, null],
    [k("Backspace"), 0, 5, 2, { type: "climb" }],
    [k("O"), 0, 0, 0, { type: "open" }],
    [k("o", false, true), 0, 0, 0, null],
  ])("%j (highlight %i of %i, depth %i) → %j", (key, hl, n, depth, out) => {
    expect(trailKey(key, hl, n, depth)).toEqual(out);
  });

  it("climbs back to a step and keeps the trail at the current step", () => {
    const trail = ["a", "b", "c", "d"];
    expect(climbTo(trail, 1)).toEqual(["a", "b"]);
    expect(climbTo(trail, 3)).toBe(trail);
    expect(climbTo(["a"], 0)).toEqual(["a"]);
  });
});
