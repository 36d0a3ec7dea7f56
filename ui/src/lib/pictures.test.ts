import { describe, expect, it, vi } from "vitest";
import { estimateCardHeight } from "./cards";
import { boundedPictureStyle, cardBoxAspect, PictureFailures, shownItem } from "./pictures";
import { itemViewKind } from "./trail";
import type { Item } from "./types";

const item = (o: Partial<Item>) =>
  ({
    id: "x",
    kind: "bookmark",
    url: "https://example.com/a",
    domain: "example.com",
    title: "",
    description: "",
    content: "",
    image_path: "",
    image_url: "",
    video: "",
    aspect: null,
    margins: [],
    ...o,
  }) as unknown as Item;

const DEAD = "http://10.0.0.1/gone.png";

describe("a picture that fails to load", () => {
  it.each([
    // kind, before: the picture's height at width 200 (+ caption), after: the card without a picture
    ["bookmark", item({ image_url: DEAD, aspect: 2 }), 400 + 26, 112 + 26, "picture", "card"],
    ["bookmark without aspect", item({ image_url: DEAD }), 150 + 26, 112 + 26, "picture", "card"],
    ["note", item({ kind: "note", domain: "", content: "hello", image_url: DEAD, aspect: 1 }), 200, 28 + 22.75, "picture", "note"],
    ["quote", item({ kind: "quote", content: "so it goes", image_url: DEAD, aspect: 1 }), 200 + 26, 118 + 26.4 + 26, "picture", "quote"],
  ])("turns a %s into the card it is without a picture", (_, it0, before, after, viewBefore, viewAfter) => {
    const failures = new PictureFailures();
    expect(estimateCardHeight(shownItem(it0, failures), 200)).toBeCloseTo(before);
    expect(itemViewKind(shownItem(it0, failures))).toBe(viewBefore);
    failures.mark(DEAD);
    const drawn = shownItem(it0, failures);
    expect(estimateCardHeight(drawn, 200)).toBeCloseTo(after);
    expect(itemViewKind(drawn)).toBe(viewAfter);
    // The record itself is untouched: only what is drawn changes.
    expect(it0.image_url).toBe(DEAD);
  });

  it("fails a stored picture by its asset address, and leaves other items alone", () => {
    const failures = new PictureFailures();
    const stored = item({ image_path: "/lib/assets/a.png", image_url: DEAD });
    const other = item({ id: "y", image_url: "https://example.com/ok.png" });
    failures.mark(DEAD);
    // The stored picture is what is drawn, so a failed web address does not matter for it.
    expect(shownItem(stored, failures)).toBe(stored);
    expect(shownItem(other, failures)).toBe(other);
  });

  it("keeps one drawn copy per record, so memoised cards and cached estimates stay put", () => {
    const failures = new PictureFailures();
    const it0 = item({ image_url: DEAD });
    failures.mark(DEAD);
    expect(shownItem(it0, failures)).toBe(shownItem(it0, failures));
    expect(shownItem(null, failures)).toBeNull();
  });

  it("tells listeners of each new failure once and clears when asked", () => {
    const failures = new PictureFailures();
    const heard = vi.fn();
    const stop = failures.subscribe(heard);
    failures.mark(DEAD);
    failures.mark(DEAD);
    failures.mark("");
    expect(heard).toHaveBeenCalledTimes(1);
    expect(failures.has("")).toBe(false);
    const v = failures.snapshot();
    failures.clear();
    expect(failures.has(DEAD)).toBe(false);
    expect(failures.snapshot()).not.toBe(v);
    expect(heard).toHaveBeenCalledTimes(2);
    failures.clear();
    stop();
    failures.mark(DEAD);
    expect(heard).toHaveBeenCalledTimes(2);
  });

  it("keeps the dealt height while loading: the visible aspect, else the grid's 3:4 guess", () => {
    expect(cardBoxAspect(1.5)).toBe(1.5);
    expect(cardBoxAspect(0)).toBe(0.75);
  });
});

describe("a picture of an extreme shape", () => {
  // picture (width x height, margins), then the card's estimated height at width 300 (+ caption)
  it.each([
    ["1 x 10000", { aspect: 10000 }, 900 + 26],
    ["10000 x 1", { aspect: 0.0001 }, 100 + 26],
    ["3 x 1, just within", { aspect: 1 / 3 }, 100 + 26],
    ["1 x 3, just within", { aspect: 3 }, 900 + 26],
    ["tall once its side margins are cropped", { aspect: 2, margins: [0, 0.4, 0, 0.4] }, 900 + 26],
  ])("%s keeps its box within 1:3 to 3:1 in the estimate", (_, part, height) => {
    expect(estimateCardHeight(item({ image_url: "https://example.com/p.png", ...part }), 300)).toBeCloseTo(height);
  });

  it("bounds a post's picture the same way", () => {
    const post = item({ kind: "bookmark", url: "https://x.com/someone/status/1", description: "Post by Someone (@someone)" });
    const tall = estimateCardHeight({ ...post, image_path: "/a.png", aspect: 10000 }, 332);
    const bounded = estimateCardHeight({ ...post, image_path: "/a.png", aspect: 3 }, 332);
    expect(tall).toBeCloseTo(bounded);
  });

  it("is boxed in the panel and quick look only when out of bounds", () => {
    expect(boundedPictureStyle(1.5, "80vh")).toBeUndefined();
    expect(boundedPictureStyle(0, "80vh")).toBeUndefined();
    expect(boundedPictureStyle(10000, "80vh")).toMatchObject({ aspectRatio: "1 / 3", width: "calc(80vh / 3)", objectFit: "contain" });
    expect(boundedPictureStyle(0.0001, "80vh")).toMatchObject({
      aspectRatio: "1 / 0.333333",
      width: "calc(80vh / 0.333333)",
      objectFit: "contain",
    });
  });
});
