import { describe, expect, it } from "vitest";
import { listPlacement, menuPosition, parseTagEdit, selectionFlags, stepIndex } from "./controls";

describe("shared control rules", () => {
  it.each([
    ["red -blue green", ["red", "green"], ["blue"]],
    ["  -a   b  ", ["b"], ["a"]],
    ["- x", ["x"], []],
    ["", [], []],
  ])("tag edit %j", (text, add, remove) => {
    expect(parseTagEdit(text)).toEqual({ add, remove });
  });

  it.each([
    [-1, 1, 3, 0],
    [-1, -1, 3, 2],
    [2, 1, 3, 0],
    [0, -1, 3, 2],
    [1, 1, 3, 2],
    [0, 1, 0, -1],
  ] as const)("stepIndex(%d, %d, %d) = %d", (cur, d, n, r) => {
    expect(stepIndex(cur, d, n)).toBe(r);
  });

  it("keeps menus 8 px inside the window", () => {
    const vp = { width: 800, height: 600 };
    expect(menuPosition(100, 100, { width: 200, height: 300 }, vp)).toEqual({ left: 100, top: 100 });
    expect(menuPosition(700, 500, { width: 200, height: 300 }, vp)).toEqual({ left: 592, top: 292 });
    expect(menuPosition(100, 200, { width: 200, height: 300 }, vp, true)).toEqual({ left: 100, top: 8 });
    expect(menuPosition(0, 0, { width: 900, height: 700 }, vp)).toEqual({ left: 8, top: 8 });
  });

  it("opens a list above only when it fits there and not below", () => {
    expect(listPlacement({ top: 100, bottom: 130 }, 200, 600)).toBe("below");
    expect(listPlacement({ top: 500, bottom: 530 }, 200, 600)).toBe("above");
    expect(listPlacement({ top: 150, bottom: 180 }, 500, 600)).toBe("below");
  });

  it("offers Unfavorite only when every selected item is a favourite", () => {
    const fav = { favorite: true, status: "" };
    expect(selectionFlags([fav, fav, fav]).allFavorite).toBe(true);
    expect(selectionFlags([fav, fav, fav, { favorite: false, status: "" }]).allFavorite).toBe(false);
    expect(selectionFlags([]).allFavorite).toBe(false);
    expect(selectionFlags([{ favorite: false, status: "unread" }]).allUnread).toBe(true);
  });
});
