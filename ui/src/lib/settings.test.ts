import { describe, expect, it } from "vitest";
import { backupNote, cardSizeLine, modeLine, previewColumns, restoreMessage, sectionOf, settingsGridWidth } from "./settings";

describe("card size line", () => {
  it.each([
    [2, 952, "Medium", 3],
    [4, 952, "Extra large", 2],
    [0, 952, "Extra small", 4],
    [4, 100, "Extra large", 1],
    [0, 10, "Extra small", 1],
  ])("size %i at %i px reads %s with %i columns", (size, width, name, n) => {
    expect(cardSizeLine(size, width)).toEqual({ text: "{size} · {n} columns at your current window size", size: name, n });
  });

  it("reckons with 996 px until the main area has a width", () => {
    expect(settingsGridWidth(undefined)).toBe(948);
    expect(settingsGridWidth(0)).toBe(948);
    expect(settingsGridWidth(1000)).toBe(952);
  });
});

describe("preview", () => {
  it("lays n columns of four, numbering across and picking note cards and proportions", () => {
    const cols = previewColumns(3);
    expect(cols.map((c) => c.length)).toEqual([4, 4, 4]);
    // column 0 row 0: 0 % 4 === 0 -> note; column 1 row 1: 8 % 4 -> note
    expect(cols[0][0].picture).toBeNull();
    expect(cols[1][1].picture).toBeNull();
    // column 1 row 0: r = 1, odd sum -> 4:3, colour 1
    expect(cols[1][0]).toEqual({ key: 1, picture: { aspect: "4 / 3", color: "#c9a27e" } });
    // column 2 row 1: r = 2 + 3 = 5, 13 % 4 = 1 -> picture, odd sum -> 4:3, colour 5
    expect(cols[2][1]).toEqual({ key: 5, picture: { aspect: "4 / 3", color: "#c7b28a" } });
    // column 0 row 2: r = 6, 6 % 4 = 2 -> picture, even sum -> 16:10, colour 0
    expect(cols[0][2]).toEqual({ key: 6, picture: { aspect: "16 / 10", color: "#7d9cb0" } });
  });
});

describe("mode line", () => {
  it.each([
    ["glass", "Light or dark glass, or follow Windows.", undefined],
    ["chalkboard", "{theme} has its own dark look. Mode applies to Glass.", "Chalkboard"],
    ["kraft", "{theme} has its own light look. Mode applies to Glass.", "Kraft"],
    ["unknown", "Light or dark glass, or follow Windows.", undefined],
  ])("%s", (id, text, theme) => {
    expect(modeLine(id)).toEqual(theme ? { text, theme } : { text });
  });
});

describe("backups texts", () => {
  const fmt = (ms: number) => `D${ms}`;
  it.each([
    [
      { on: true, last: 5, count: 3 },
      { text: "Last backup {date}. {n} kept.", date: "D5", n: 3 },
    ],
    [
      { on: true, last: 0, count: 3 },
      { text: "Last backup {date}. {n} kept.", date: "", n: 3 },
    ],
    [{ on: false, last: 9, count: 0 }, { text: "No backup yet. The first one runs a couple of minutes after start." }],
  ])("note for %o", (status, note) => {
    expect(backupNote(status, fmt)).toEqual(note);
  });

  it.each([
    [null, null],
    [0, { text: "Nothing to bring back: everything in that backup is still here." }],
    [1, { text: "Brought back {n} items.", n: 1 }],
    [12, { text: "Brought back {n} items.", n: 12 }],
  ])("restore answer %o", (n, msg) => {
    expect(restoreMessage(n)).toEqual(msg);
  });
});

it("falls back to Appearance for an unknown section", () => {
  expect(sectionOf("cards")).toBe("cards");
  expect(sectionOf("keyboard")).toBe("keyboard");
  expect(sectionOf("ai")).toBe("ai");
  expect(sectionOf("models")).toBe("appearance");
  expect(sectionOf(null)).toBe("appearance");
});

describe("shortcut key caps", () => {
  it("translates only the marked key texts, then names the keys for the keyboard", async () => {
    const { shortcutList, shortcutKeys } = await import("./shortcuts");
    const { keyLabel } = await import("./i18n");
    const tr = (s: string) => (s === "Ctrl or Shift click" ? "Ctrl oder Shift + Klick" : `!${s}`);
    const de = (k: string) => keyLabel(k, "de");
    const byDesc = (d: string) => shortcutList.find((s) => s.description === d)!;
    expect(shortcutKeys(byDesc("Select items"), tr, de)).toBe("Strg oder Umschalt + Klick");
    expect(shortcutKeys(byDesc("Undo last delete"), tr, de)).toBe("Strg Z");
    expect(shortcutKeys(byDesc("Move to Trash"), tr, de)).toBe("Entf");
    expect(shortcutList).toHaveLength(19);
  });
});
