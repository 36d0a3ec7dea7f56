import { describe, expect, it } from "vitest";
import { editorRows, rowPieces, validRules } from "./rules";

describe("rules editor rows", () => {
  it("keeps rows with both fields non-blank, in order", () => {
    const rows = [
      { field: "site", contains: "github.com", tags: "dev" },
      { field: "url", contains: "x", tags: "   " },
      { field: "title", contains: "  ", tags: "a" },
      { field: "text", contains: "recipe", tags: "food cook" },
    ];
    expect(validRules(rows)).toEqual([rows[0], rows[3]]);
    expect(validRules([{ field: "site", contains: "", tags: "" }])).toEqual([]);
  });

  it("turns an empty answer into one blank site rule and copies the others", () => {
    expect(editorRows([])).toEqual([{ field: "site", contains: "", tags: "" }]);
    const rules = [{ field: "url", contains: "a", tags: "b" }];
    const rows = editorRows(rules);
    expect(rows).toEqual(rules);
    expect(rows[0]).not.toBe(rules[0]);
  });

  it.each([
    [
      ["When ", 1, " contains ", 2, " add ", 3],
      ["When", 1, "contains", 2, "add", 3],
    ],
    [
      [1, " に ", 2, " が含まれていたら ", 3, " を追加"],
      [1, "に", 2, "が含まれていたら", 3, "を追加"],
    ],
    [
      ["  ", 1, "", 2, 3, " "],
      [1, 2, 3],
    ],
  ])("cuts %j into words and controls", (parts, pieces) => {
    expect(rowPieces<number>(parts)).toEqual(pieces);
  });
});
