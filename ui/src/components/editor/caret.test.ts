import { describe, expect, it } from "vitest";
import { mapCaret } from "./caret";

describe("mapCaret", () => {
  const blocks = ["First.", "Second, typing here", "Third."];
  it.each([
    ["a block added before it", ["Zero.", ...blocks], { block: 2, offset: 7 }],
    ["the block before it removed", ["Second, typing here", "Third."], { block: 0, offset: 7 }],
    ["its own block changed before the caret", ["First.", "The second, typing here", "Third."], { block: 1, offset: 11 }],
    ["its own block changed after the caret", ["First.", "Second, typing there", "Third."], { block: 1, offset: 7 }],
    ["its own block split in two", ["First.", "Second,", "typing here", "Third."], { block: 1, offset: 7 }],
  ])("%s", (_what, to, at) => {
    expect(mapCaret(blocks, to, 1, 7)).toEqual(at);
  });

  it("follows text moved into the next block of a split", () => {
    expect(mapCaret(blocks, ["First.", "Second,", "typing here", "Third."], 1, 12)).toEqual({ block: 2, offset: 4 });
  });

  it("goes nowhere when the block it was in was deleted, never into the next one", () => {
    expect(mapCaret(blocks, ["First.", "Third."], 1, 7)).toBeNull();
    expect(mapCaret(blocks, ["First."], 2, 3)).toBeNull();
  });
});
