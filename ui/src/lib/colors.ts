// Colour naming and the colour search's data: the named reference colours, the picker's shade
// grid and the choices of the colour dock.
import type { Swatch } from "./types";

const HEX = /^#[0-9a-fA-F]{6}$/;

/** The reference colours that give every colour a name; earlier entries win ties. */
export const NAMED_COLORS: readonly { name: string; hex: string }[] = [
  ["Crimson", "#b4232f"],
  ["Red", "#e03a3a"],
  ["Coral", "#f27b6b"],
  ["Blush", "#f2b8b5"],
  ["Rose", "#d95f8a"],
  ["Terracotta", "#c2593a"],
  ["Rust", "#9a4a24"],
  ["Orange", "#f08a2c"],
  ["Peach", "#f7c59f"],
  ["Sand", "#dcc7a1"],
  ["Mustard", "#d9a927"],
  ["Gold", "#e7c24a"],
  ["Lemon", "#f4e06d"],
  ["Olive", "#7c7d2a"],
  ["Moss", "#5d6b2f"],
  ["Sage", "#9cae8a"],
  ["Green", "#3f9a4a"],
  ["Forest", "#2f5236"],
  ["Mint", "#a6dcc0"],
  ["Teal", "#2b8a8a"],
  ["Sky", "#8ec9ec"],
  ["Blue", "#3a72d0"],
  ["Navy", "#1f2f5c"],
  ["Indigo", "#4b3fa6"],
  ["Lavender", "#a99ae0"],
  ["Purple", "#7a4bb3"],
  ["Plum", "#6b2d5c"],
  ["Brown", "#6b4a33"],
  ["Caramel", "#b07b48"],
  ["Cream", "#f3ead5"],
  ["White", "#f7f7f5"],
  ["Silver", "#bfc1c4"],
  ["Gray", "#8a8d91"],
  ["Slate", "#4f5b66"],
  ["Charcoal", "#2e3033"],
  ["Black", "#111214"],
].map(([name, hex]) => ({ name, hex }));

export function isHexColor(s: string | null | undefined): s is string {
  return typeof s === "string" && HEX.test(s);
}

function rgb(hex: string): [number, number, number] {
  const v = parseInt(hex.slice(1), 16);
  return [(v >> 16) & 255, (v >> 8) & 255, v & 255];
}

/** The "redmean" approximation of perceived distance between two colours (squared). */
export function redmeanDistance(a: string, b: string): number {
  const [r1, g1, b1] = rgb(a);
  const [r2, g2, b2] = rgb(b);
  const m = (r1 + r2) / 2;
  const dr = r1 - r2;
  const dg = g1 - g2;
  const db = b1 - b2;
  return (2 + m / 256) * dr * dr + 4 * dg * dg + (2 + (255 - m) / 256) * db * db;
}

/** The English name (a translation key) of the nearest reference colour; "Color" for anything else. */
export function colorName(hex: string): string {
  if (!isHexColor(hex)) return "Color";
  let best = NAMED_COLORS[0];
  let bestD = Infinity;
  for (const c of NAMED_COLORS) {
    const d = redmeanDistance(hex, c.hex);
    if (d < bestD) {
      best = c;
      bestD = d;
    }
  }
  return best.name;
}

/** The colour of the tick drawn over a chosen swatch. */
export function inkFor(hex: string): string {
  if (!isHexColor(hex)) return "#ffffff";
  const [r, g, b] = rgb(hex);
  return 0.299 * r + 0.587 * g + 0.114 * b > 150 ? "#1a1a1a" : "#ffffff";
}

/** h in degrees, s and l in percent; "#" and six lowercase hex digits. */
export function hslToHex(h: number, s: number, l: number): string {
  const sf = s / 100;
  const lf = l / 100;
  const a = sf * Math.min(lf, 1 - lf);
  const channel = (n: number) => {
    const k = (n + h / 30) % 12;
    const v = lf - a * Math.max(-1, Math.min(k - 3, 9 - k, 1));
    return Math.floor(v * 255 + 0.5)
      .toString(16)
      .padStart(2, "0");
  };
  return `#${channel(0)}${channel(8)}${channel(4)}`;
}

const GRID_HUES = [0, 18, 34, 48, 62, 95, 140, 172, 195, 220, 258, 318];
const GRID_ROWS: [number, number][] = [
  [75, 84],
  [68, 64],
  [62, 46],
  [55, 28],
];

/** The picker's 60 shades: four rows of twelve hues, then twelve greys. */
export const SHADE_GRID: readonly string[] = [
  ...GRID_ROWS.flatMap(([s, l]) => GRID_HUES.map((h) => hslToHex(h, s, l))),
  ...Array.from({ length: 12 }, (_, i) => hslToHex(30, 6, 97 - 8.3 * i)),
];

export const GRID_COLUMNS = 12;

const same = (a: string, b: string) => a.toLowerCase() === b.toLowerCase();

/** The dock's dots: the five most frequent swatches, after the current colour when it is not among them. */
export function dockColors(swatches: readonly Swatch[], current: string): { hex: string; count: number | null; current: boolean }[] {
  const top = swatches
    .map((s, i) => ({ s, i }))
    .sort((a, b) => b.s.count - a.s.count || a.i - b.i)
    .slice(0, 5)
    .map(({ s }) => ({ hex: s.hex, count: s.count as number | null, current: isHexColor(current) && same(s.hex, current) }));
  if (isHexColor(current) && !top.some((d) => d.current)) return [{ hex: current, count: null, current: true }, ...top];
  return top;
}

/** Shares of the palette strip's width (fractions before the minimum width in pixels is applied). */
export function stripShares(swatches: readonly Swatch[], hovered: number | null): number[] {
  const total = swatches.reduce((sum, s) => sum + s.count, 0);
  return swatches.map((s, i) => {
    const share = Math.max(total > 0 ? s.count / total : 0, 0.035);
    return i === hovered ? share * 2.2 : share;
  });
}

/** The grid colours that hold items, in grid order, with their counts; none when the answer does not fit. */
export function usedShades(counts: readonly number[] | null): { hex: string; count: number }[] {
  if (!counts || counts.length !== SHADE_GRID.length) return [];
  return SHADE_GRID.map((hex, i) => ({ hex, count: counts[i] })).filter((c) => c.count > 0);
}

/** Keyboard movement in the shade grid: by one sideways, by a row up and down, clamped to the ends. */
export function moveInGrid(index: number, key: string, length: number): number {
  if (length <= 0) return 0;
  const step =
    key === "ArrowRight" ? 1 : key === "ArrowLeft" ? -1 : key === "ArrowDown" ? GRID_COLUMNS : key === "ArrowUp" ? -GRID_COLUMNS : 0;
  return Math.min(length - 1, Math.max(0, index + step));
}

/** The count shown for a colour in the picker's head: the palette's count, else the grid's, else none. */
export function countFor(hex: string, swatches: readonly Swatch[], shades: readonly { hex: string; count: number }[]): number | null {
  const s = swatches.find((w) => same(w.hex, hex)) ?? shades.find((w) => same(w.hex, hex));
  return s ? s.count : null;
}
