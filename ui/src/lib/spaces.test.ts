import { describe, expect, it } from "vitest";
import { emptyFilter } from "./filter";
import {
  fanSlots,
  fanTransform,
  loadSummaries,
  mergeTarget,
  normalizeTagName,
  pressDelete,
  renamedSpaces,
  shownTags,
  spaceNameInput,
  tagRenameTarget,
} from "./spaces";
import type { Item, Space } from "./types";

const counts = [
  { tag: "read-later", count: 5 },
  { tag: "food", count: 3 },
  { tag: "cook", count: 3 },
  { tag: "art", count: 1 },
];

describe("tag names", () => {
  it.each([
    ["#Read Later", "read-later"],
    ["  Cooking   Tips ", "cooking-tips"],
    ["##two", "#two"],
    ["", ""],
  ])("%j becomes %j", (text, name) => {
    expect(normalizeTagName(text)).toBe(name);
  });

  it("finds by the normalised text and orders by use, ties by name, or by name", () => {
    expect(shownTags(counts, "#Read Later", "used").map((c) => c.tag)).toEqual(["read-later"]);
    expect(shownTags(counts, "", "used").map((c) => c.tag)).toEqual(["read-later", "cook", "food", "art"]);
    expect(shownTags(counts, "", "name").map((c) => c.tag)).toEqual(["art", "cook", "food", "read-later"]);
    expect(shownTags(counts, "zzz", "used")).toEqual([]);
  });

  it.each([
    ["cook", "Cooking Tips", "cooking-tips", null],
    ["cook", "  cook  ", null, null],
    ["cook", "   ", null, null],
    ["cook", "Food", "food", { tag: "food", count: 3 }],
    ["cook", "#art", "art", { tag: "art", count: 1 }],
  ])("renaming %s to %j sends %j and merges into %j", (tag, typed, sent, merge) => {
    expect(tagRenameTarget(tag, typed)).toBe(sent);
    expect(mergeTarget(counts, tag, typed)).toEqual(merge);
  });

  it("arms delete on the first press and fires on the second press of the same row", () => {
    expect(pressDelete(null, "cook")).toEqual({ armed: "cook", fire: false });
    expect(pressDelete("cook", "food")).toEqual({ armed: "food", fire: false });
    expect(pressDelete("food", "food")).toEqual({ armed: null, fire: true });
  });
});

describe("spaces", () => {
  const spaces: Space[] = [
    { id: "a", name: "Reading", filter: { ...emptyFilter, space: "a" }, manual: true },
    { id: "b", name: "Blue", filter: { ...emptyFilter, color: "#3a72d0" }, manual: false },
  ];

  it.each([
    ["  Trips ", "a", "Trips"],
    ["   ", "a", null],
    ["Reading", "a", null],
    ["Trips", "zz", null],
  ])("name %j for %s gives %j", (text, id, name) => {
    const next = renamedSpaces(spaces, id, spaceNameInput(text));
    expect(next ? next.find((s) => s.id === id)?.name : null).toBe(name);
  });

  it("keeps the first three pictures and treats failures per space", async () => {
    const item = (id: string, pic: boolean) => ({ id, image_path: pic ? `/p/${id}.jpg` : "" }) as unknown as Item;
    const api = {
      list: (f: typeof emptyFilter) =>
        f.space === "a"
          ? Promise.resolve([item("1", true), item("2", false), item("3", true), item("4", true), item("5", true)])
          : Promise.reject(new Error("no")),
      count: (f: typeof emptyFilter) => (f.space === "a" ? Promise.resolve(5) : Promise.reject(new Error("no"))),
    };
    const out = await loadSummaries(api, spaces, (i) => !!i.image_path);
    expect(out.a.pictures.map((i) => i.id)).toEqual(["1", "3", "4"]);
    expect(out.a.count).toBe(5);
    expect(out.b).toEqual({ pictures: [], count: null });
  });

  it.each([
    [1, [0], [3]],
    [2, [-0.5, 0.5], [2.5, 2.5]],
    [3, [-1, 0, 1], [2, 3, 2]],
  ])("a fan of %i has offsets %j and layers %j", (n, ks, layers) => {
    expect(fanSlots(n).map((s) => s.k)).toEqual(ks);
    expect(fanSlots(n).map((s) => s.layer)).toEqual(layers);
  });

  it("spreads the fan further when lifted", () => {
    expect(fanTransform(-1, false)).toBe("translate(-30px, 0px) rotate(-7deg)");
    expect(fanTransform(1, true)).toBe("translate(50px, -6px) rotate(12deg)");
  });
});
