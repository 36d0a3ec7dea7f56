import { describe, expect, it } from "vitest";
import { compareVersions, notesToShow } from "./versions";

describe("what's new", () => {
  it.each([
    ["0.9.0", "0.9.1", 3, false],
    [null, "0.9.1", 5, false],
    ["fresh", "0.9.1", 0, true],
    ["0.9.1", "0.9.1", 0, true],
    ["1.0.0", "0.9.1", 0, true],
    [null, "0.9.0", 2, false],
    ["garbage", "0.9.1", 5, false],
  ])("seen %j, running %j → %d notes, store now %j", (seen, running, count, storeNow) => {
    const r = notesToShow(seen, running);
    expect(r.notes).toHaveLength(count);
    expect(r.storeNow).toBe(storeNow);
  });

  it("shows exactly the notes of the versions in between", () => {
    expect(notesToShow("0.9.0", "0.9.1").notes.every((n) => n.since === "0.9.1")).toBe(true);
  });

  it.each([
    ["0.9.1", "0.9.0", 1],
    ["0.9", "0.9.0", 0],
    ["0.10.0", "0.9.9", 1],
    ["1.x.0", "1.0.0", 0],
    ["", "0.0.0", 0],
  ])("compareVersions(%j, %j) = %d", (a, b, r) => {
    expect(compareVersions(a, b)).toBe(r);
  });
});
