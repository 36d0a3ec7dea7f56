import { describe, expect, it } from "vitest";
import { masonryColumns } from "./cards";
import { hasHole, placeCards, type Placement } from "./placement";

/** The keys of each column, top to bottom. */
const columnsOf = (p: Placement, keys: string[]) => p.dealt.map((col) => col.map((i) => keys[i]));
const deal = (prev: Placement | null, list: [string, number][], columns = 3, layout = "w") =>
  placeCards(
    prev,
    list.map(([k]) => k),
    list.map(([, h]) => h),
    columns,
    layout,
  );

describe("card placement", () => {
  it.each([
    [[130, 130, 100, 100, 100], 3],
    [[300, 10, 10, 10, 250, 40, 90], 2],
    [[50, 60, 70, 80, 90, 100, 110, 120, 130], 4],
  ])("deals a fresh list like masonryColumns: %j in %d columns", (heights, columns) => {
    const keys = heights.map((_, i) => `k${i}`);
    const p = placeCards(null, keys, heights, columns, "w");
    expect(p.dealt).toEqual(masonryColumns(heights, columns));
    expect(keys.map((k) => p.slots.get(k)?.order)).toEqual(keys.map((_, i) => i));
  });

  it("keeps every card's column and order when new cards come at the top; each new one goes to the lowest column", () => {
    const first = deal(null, [
      ["a", 100],
      ["b", 300],
      ["c", 100],
      ["d", 100],
    ]);
    // a and d in column 0 (232), b in 1 (316), c in 2 (116)
    expect(columnsOf(first, ["a", "b", "c", "d"])).toEqual([["a", "d"], ["b"], ["c"]]);
    const list: [string, number][] = [
      ["n1", 100],
      ["n2", 100],
      ["a", 100],
      ["b", 300],
      ["c", 100],
      ["d", 100],
    ];
    const next = deal(first, list);
    const keys = list.map(([k]) => k);
    // n1 goes to column 2 (116 -> 232), n2 then to column 0 (232, leftmost on the tie)
    expect(columnsOf(next, keys)).toEqual([["n2", "a", "d"], ["b"], ["n1", "c"]]);
    for (const k of ["a", "b", "c", "d"]) expect(next.slots.get(k)).toEqual(first.slots.get(k));
    expect(next.slots.get("n1")?.order).toBe(0);
    expect(next.slots.get("n2")?.order).toBe(1);
  });

  it("places cards loaded at the end where a fresh deal of the whole list puts them", () => {
    const heights = [130, 130, 220, 90, 310, 120, 80, 260, 150, 100, 200, 140];
    const keys = heights.map((_, i) => `k${i}`);
    const first = placeCards(null, keys.slice(0, 5), heights.slice(0, 5), 3, "w");
    const more = placeCards(first, keys, heights, 3, "w");
    expect(more.dealt).toEqual(masonryColumns(heights, 3));
  });

  it("lets a removed card's neighbours stay where they are", () => {
    const list: [string, number][] = [
      ["a", 100],
      ["b", 120],
      ["c", 140],
      ["d", 160],
      ["e", 180],
    ];
    const first = deal(null, list);
    const rest = list.filter(([k]) => k !== "b");
    const next = deal(first, rest);
    const keys = rest.map(([k]) => k);
    expect(next.slots.has("b")).toBe(false);
    for (const k of keys) expect(next.slots.get(k)).toEqual(first.slots.get(k));
    expect(columnsOf(next, keys)).toEqual(
      columnsOf(
        first,
        list.map(([k]) => k),
      ).map((col) => col.filter((k) => k !== "b")),
    );
  });

  it("deals afresh when the column count or the layout changes", () => {
    const list: [string, number][] = [
      ["a", 300],
      ["b", 100],
      ["c", 100],
    ];
    const first = deal(null, list, 2);
    const moved = deal(first, [["n", 50], ...list], 2);
    expect(moved.dealt).not.toEqual(masonryColumns([50, 300, 100, 100], 2));
    expect(deal(moved, [["n", 50], ...list], 3).dealt).toEqual(masonryColumns([50, 300, 100, 100], 3));
    expect(deal(moved, [["n", 50], ...list], 2, "other filter").dealt).toEqual(masonryColumns([50, 300, 100, 100], 2));
  });

  // A view that changes under kept places: the lead card (getting-started, composer) and most cards
  // go, a few stay. Kept places would leave whole columns empty; the grid deals afresh instead.
  const lead: [string, number][] = [
    ["lead-0", 130],
    ["lead-1", 130],
  ];
  const library: [string, number][] = Array.from({ length: 12 }, (_, i) => [`k${i}`, 100 + 37 * (i % 5)]);
  it.each<[string, [string, number][], [string, number][], number]>([
    ["a collection of two, the getting-started card hidden", [...lead, ...library], [lead[0], ["k5", 100], ["k9", 200]], 4],
    ["a collection of three", [...lead, ...library], [lead[0], ["k2", 174], ["k6", 137], ["k11", 211]], 4],
    [
      "cards taken away until one column would hold none",
      library,
      [
        ["k0", 100],
        ["k3", 211],
        ["k6", 137],
        ["k9", 211],
      ],
      3,
    ],
  ])("leaves no column empty: %s", (_, before, after, columns) => {
    const first = deal(null, before, columns);
    const next = deal(first, after, columns);
    expect(hasHole(next.dealt)).toBe(false);
    expect(next.dealt).toEqual(
      masonryColumns(
        after.map(([, h]) => h),
        columns,
      ),
    );
  });

  it.each([
    [[[0, 1], [2], [3]], false],
    [[[0], [1], []], false],
    [[[0], [], [1]], true],
    [[[0, 1], [], []], true],
    [[[], [0], [1]], true],
  ])("finds a hole in %j: %s", (dealt, hole) => {
    expect(hasHole(dealt)).toBe(hole);
  });
});
