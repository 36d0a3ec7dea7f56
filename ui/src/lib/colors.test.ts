import { describe, expect, it } from "vitest";
import {
  colorName,
  countFor,
  dockColors,
  hslToHex,
  inkFor,
  moveInGrid,
  NAMED_COLORS,
  redmeanDistance,
  SHADE_GRID,
  stripShares,
  usedShades,
} from "./colors";

describe("colour names", () => {
  it.each([
    ["#b4232f", "Crimson"],
    ["#E03A3A", "Red"],
    ["#000000", "Black"],
    ["#ffffff", "White"],
    ["#2b8a8b", "Teal"],
    ["#3a72d1", "Blue"],
    ["red", "Color"],
    ["#12345", "Color"],
    ["#12345g", "Color"],
    ["", "Color"],
  ])("%s is %s", (hex, name) => {
    expect(colorName(hex)).toBe(name);
  });

  it("keeps the stated order of the reference colours", () => {
    expect(NAMED_COLORS).toHaveLength(36);
    expect([NAMED_COLORS[0].name, NAMED_COLORS[9].name, NAMED_COLORS[19].name, NAMED_COLORS[35].name]).toEqual([
      "Crimson",
      "Sand",
      "Teal",
      "Black",
    ]);
  });

  it("weighs channels by the redmean formula", () => {
    expect(redmeanDistance("#000000", "#000000")).toBe(0);
    // the red mean m = 5 shifts weight from blue to red
    expect(redmeanDistance("#0a0000", "#000000")).toBeCloseTo((2 + 5 / 256) * 100);
    expect(redmeanDistance("#00000a", "#000000")).toBeCloseTo((2 + 255 / 256) * 100);
    expect(redmeanDistance("#000a00", "#000000")).toBe(400);
  });

  it.each([
    ["#ffffff", "#1a1a1a"],
    ["#979797", "#1a1a1a"],
    ["#969696", "#ffffff"],
    ["#808080", "#ffffff"],
    ["#111214", "#ffffff"],
  ])("ink over %s is %s", (hex, ink) => {
    expect(inkFor(hex)).toBe(ink);
  });
});

describe("shade grid", () => {
  it("holds four rows of hues and a row of greys", () => {
    expect(SHADE_GRID).toHaveLength(60);
    expect(SHADE_GRID.slice(0, 2)).toEqual(["#f5b8b8", "#f5cab8"]);
    expect(SHADE_GRID[24]).toBe("#be2d2d");
    expect(SHADE_GRID[48]).toBe("#f8f7f7");
    expect(SHADE_GRID[59]).toBe("#0f0f0e");
    for (const c of SHADE_GRID) expect(c).toMatch(/^#[0-9a-f]{6}$/);
  });

  it("converts the primaries", () => {
    expect(hslToHex(0, 100, 50)).toBe("#ff0000");
    expect(hslToHex(120, 100, 50)).toBe("#00ff00");
    expect(hslToHex(240, 100, 50)).toBe("#0000ff");
    expect(hslToHex(0, 0, 100)).toBe("#ffffff");
  });

  it.each([
    [0, "ArrowRight", 20, 1],
    [0, "ArrowLeft", 20, 0],
    [19, "ArrowRight", 20, 19],
    [3, "ArrowDown", 20, 15],
    [10, "ArrowDown", 20, 19],
    [5, "ArrowUp", 20, 0],
    [15, "ArrowUp", 20, 3],
    [4, "Enter", 20, 4],
  ])("from %i, %s in %i cells goes to %i", (from, key, length, to) => {
    expect(moveInGrid(from, key, length)).toBe(to);
  });

  it("keeps the used shades in grid order and drops an answer of the wrong length", () => {
    const counts = SHADE_GRID.map((_, i) => (i === 3 || i === 40 ? i : 0));
    expect(usedShades(counts)).toEqual([
      { hex: SHADE_GRID[3], count: 3 },
      { hex: SHADE_GRID[40], count: 40 },
    ]);
    expect(usedShades([1, 2])).toEqual([]);
    expect(usedShades(null)).toEqual([]);
  });
});

describe("dock and palette", () => {
  const swatches = [
    { hex: "#111111", count: 3 },
    { hex: "#222222", count: 9 },
    { hex: "#333333", count: 3 },
    { hex: "#444444", count: 1 },
    { hex: "#555555", count: 5 },
    { hex: "#666666", count: 3 },
  ];

  it("shows the five most frequent, ties in answer order", () => {
    expect(dockColors(swatches, "").map((d) => d.hex)).toEqual(["#222222", "#555555", "#111111", "#333333", "#666666"]);
  });

  it("puts a current colour that is not among them in front, and marks one that is", () => {
    const withCurrent = dockColors(swatches, "#abcdef");
    expect(withCurrent[0]).toEqual({ hex: "#abcdef", count: null, current: true });
    expect(withCurrent).toHaveLength(6);
    const marked = dockColors(swatches, "#555555");
    expect(marked).toHaveLength(5);
    expect(marked.filter((d) => d.current).map((d) => d.hex)).toEqual(["#555555"]);
    expect(dockColors(swatches, "nope")).toHaveLength(5);
  });

  it("gives every strip segment at least its minimum share and widens the hovered one", () => {
    const shares = stripShares(
      [
        { hex: "#000000", count: 99 },
        { hex: "#ffffff", count: 1 },
      ],
      1,
    );
    expect(shares[0]).toBeCloseTo(0.99);
    expect(shares[1]).toBeCloseTo(0.035 * 2.2);
  });

  it("takes the head's count from the palette, then the grid", () => {
    const shades = [{ hex: "#abcdef", count: 7 }];
    expect(countFor("#222222", swatches, shades)).toBe(9);
    expect(countFor("#ABCDEF", swatches, shades)).toBe(7);
    expect(countFor("#fefefe", swatches, shades)).toBeNull();
  });
});
