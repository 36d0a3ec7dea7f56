import { describe, expect, it } from "vitest";
import {
  cardCaption,
  columnCount,
  columnWindow,
  estimateCardHeight,
  masonryColumns,
  nextGridWidth,
  noteTone,
  plainExcerpt,
  showsProgress,
  sitePlaceholder,
} from "./cards";
import { siteBrand, splitSite } from "./siteBrands";
import type { Item } from "./types";

const base = {
  id: "x",
  kind: "bookmark",
  url: "",
  domain: "",
  title: "",
  description: "",
  content: "",
  image_path: "",
  image_url: "",
  aspect: 0,
  margins: [],
  status: "",
  progress: 0,
} as unknown as Item;
const mk = (o: Partial<Item>) => ({ ...base, ...o }) as Item;

describe("grid layout", () => {
  it.each([
    [1000, 276, 3],
    [1000, 190, 4],
    [100, 276, 1],
    [10_000, 190, 8],
  ])("columnCount(%d, %d) = %d", (w, target, n) => {
    expect(columnCount(w, target)).toBe(n);
  });

  it("ignores width jitter under 24 px unless the column count changes", () => {
    expect(nextGridWidth(900, 910, 276)).toBe(900);
    expect(nextGridWidth(900, 924, 276)).toBe(924);
    expect(nextGridWidth(859, 861, 276)).toBe(861);
  });

  it("deals equal heights left to right; lead cards first", () => {
    expect(masonryColumns([130, 130, 100, 100, 100], 3)).toEqual([[0, 4], [1], [2, 3]]);
    expect(masonryColumns([10, 10, 10, 10], 2)).toEqual([
      [0, 2],
      [1, 3],
    ]);
    expect(masonryColumns([300, 10, 10, 10], 2)).toEqual([[0], [1, 2, 3]]);
  });

  it("estimates card heights by kind", () => {
    const w = 200;
    expect(estimateCardHeight(mk({ kind: "note", content: "short" }), w)).toBeCloseTo(28 + 22.75);
    expect(estimateCardHeight(mk({ kind: "quote", content: "x".repeat(1000) }), w)).toBeCloseTo(118 + 10 * 26.4);
    expect(estimateCardHeight(mk({ kind: "image", image_url: "https://e/p.png", aspect: 0.5 }), w)).toBe(100);
    expect(estimateCardHeight(mk({ kind: "image", image_url: "https://e/p.png" }), w)).toBe(150);
    expect(estimateCardHeight(mk({ domain: "example.com" }), w)).toBe(112 + 26);
    expect(estimateCardHeight(mk({ url: "https://youtu.be/dQw4w9WgXcQ", title: "Song" }), w)).toBeCloseTo(200 * 0.5625 + 26);
  });
});

describe("column window", () => {
  // Elements 100 px tall with 10 px gaps: element i spans 110*i .. 110*i+100; the column is 540 px.
  const col = [100, 100, 100, 100, 100];
  it.each([
    ["the top", 0, 150, { start: 0, end: 2, before: 0, after: 330 }],
    ["the middle", 230, 330, { start: 2, end: 4, before: 220, after: 110 }],
    ["a band inside one gap", 212, 218, { start: 2, end: 2, before: 220, after: 320 }],
    ["the bottom edge", 500, 900, { start: 4, end: 5, before: 440, after: 0 }],
    ["everything", -1000, 5000, { start: 0, end: 5, before: 0, after: 0 }],
    ["a band below the column", 900, 1200, { start: 5, end: 5, before: 540, after: 0 }],
  ])("%s", (_, from, to, want) => {
    expect(columnWindow(col, 10, from, to)).toEqual(want);
  });

  it("keeps drawn elements where the full column puts them, whatever the heights", () => {
    const hs = [40, 250, 75, 12, 300, 90, 60];
    for (let from = -50; from < 900; from += 37) {
      const w = columnWindow(hs, 16, from, from + 120);
      const shown = hs.slice(w.start, w.end);
      const drawn = shown.reduce((s, h) => s + h, 0) + 16 * Math.max(0, shown.length - 1);
      const full = hs.reduce((s, h) => s + h, 0) + 16 * (hs.length - 1);
      expect(w.before + drawn + w.after).toBe(full);
      if (shown.length) expect(w.before).toBe(hs.slice(0, w.start).reduce((s, h) => s + h + 16, 0));
    }
  });

  it("is empty for an empty column", () => {
    expect(columnWindow([], 16, 0, 100)).toEqual({ start: 0, end: 0, before: 0, after: 0 });
  });
});

describe("card texts", () => {
  it.each([
    [{ kind: "note", title: "t", domain: "d" }, ""],
    [{ kind: "quote", title: "Book", domain: "d.com" }, "Book"],
    [{ kind: "quote", domain: "d.com" }, "d.com"],
    [{ kind: "image", domain: "d.com" }, ""],
    [{ kind: "bookmark", domain: "d.com" }, "d.com"],
    [{ kind: "bookmark", url: "https://youtu.be/dQw4w9WgXcQ", description: "Video by Rick" }, "Rick"],
  ])("caption of %j is %j", (o, caption) => {
    expect(cardCaption(mk(o as Partial<Item>))).toBe(caption);
  });

  it("makes a plain excerpt", () => {
    expect(plainExcerpt("# Title\n\n![p](a.png) See [the docs](https://x) **now** | `code`  > quote")).toBe(
      "Title See the docs now code quote",
    );
  });

  it("gives a stable tone between 0 and 3", () => {
    const tones = ["a", "b", "20260101-000000-note", "x-2"].map(noteTone);
    expect(tones.every((t) => t >= 0 && t <= 3)).toBe(true);
    expect(noteTone("a")).toBe(noteTone("a"));
    // FNV-1a of "a" is 0xe40c292c
    expect(noteTone("a")).toBe(0xe40c292c >>> 30);
  });

  it.each([
    [0.5, true],
    [0.97, false],
    [0.02, false],
    [0.03, true],
    [null, false],
  ])("progress %j shows a bar: %j", (p, shows) => {
    expect(showsProgress(p)).toBe(shows);
  });
});

describe("sites", () => {
  it.each([
    ["bbc.co.uk", "bbc", ".co.uk"],
    ["example.com", "example", ".com"],
    ["a.b.example.org", "example", ".org"],
    ["localhost", "localhost", ""],
    ["", "link", ""],
  ])("splitSite(%j)", (d, word, suffix) => {
    expect(splitSite(d)).toEqual({ word, suffix });
  });

  it.each([
    ["pinterest.co.uk", "Pinterest"],
    ["www.pinterest.com", "Pinterest"],
    ["pin.it", "Pinterest"],
    ["gist.github.com", "GitHub"],
    ["notgithub.com", null],
    ["twitter.com", "X"],
    ["etsy.de", "Etsy"],
    ["music.apple.com", "Apple Music"],
    ["", null],
  ])("siteBrand(%j) is %j", (d, name) => {
    expect(siteBrand(d)?.name ?? null).toBe(name);
  });

  it("labels placeholders by suffix, or web without one", () => {
    expect(sitePlaceholder("localhost").suffix).toBe("web");
    expect(sitePlaceholder("bbc.co.uk")).toMatchObject({ suffix: "co.uk", word: "bbc" });
    expect(sitePlaceholder("").word).toBe("link");
  });

  it.each(["127.0.0.1", "192.168.10.20", "[::1]", "::ffff:10.0.0.1"])("shows the address %s whole, not its last numbers", (host) => {
    expect(sitePlaceholder(host)).toMatchObject({ word: host, suffix: "web" });
  });
});
