import { describe, expect, it } from "vitest";
import { carryEdit, keepTableLayout } from "./carryEdit";

describe("carryEdit", () => {
  it.each([
    // [case, before (the editor's form), after, source (the file's form), expected]
    ["typed inside emphasis", "*a*", "*ab*", "_a_", "_ab_"],
    ["typed after emphasis", "*a*", "*a*b", "_a_", "_a_b"],
    ["typed after a reference", "a © b", "a ©! b", "a &copy; b", "a &copy;! b"],
    ["typed before a reference", "a © b", "a !© b", "a &copy; b", "a !&copy; b"],
    ["a reference deleted", "a © b", "a  b", "a &copy; b", "a  b"],
    ["a break deleted", "a  \nb", "ab", "a\nb", "ab"],
    ["typed before a break", "a  \nb", "ax  \nb", "a\nb", "ax\nb"],
    ["typed inside a code span with spaces", "``a`b``", "``a`bc``", "`` a`b ``", "`` a`bc ``"],
    ["an edit inside a stretch written otherwise takes all of it", "AB", "AzB", "XY", "AzB"],
    ["nothing changed", "*a*", "*a*", "_a_", "_a_"],
    ["the same forms", "*a*", "*ab*", "*a*", "*ab*"],
  ])("%s", (_, before, after, source, expected) => {
    expect(carryEdit(before, after, source)).toBe(expected);
  });

  it("gives up on texts too far apart to align", () => {
    expect(carryEdit("a".repeat(2500), "a".repeat(2501), "b".repeat(2500))).toBeNull();
  });
});

describe("keepTableLayout", () => {
  it("puts back rows whose only change is the padding, and keeps rows with new text", () => {
    const source = "|a|b|\n|:-|-:|\n|1|2|\n";
    const carried = "| a   | b   |\n| :---- | ----: |\n| 1 xyz | 2 |\n";
    expect(keepTableLayout(carried, source)).toBe("|a|b|\n|:-|-:|\n| 1 xyz | 2 |\n");
    expect(keepTableLayout(source, source)).toBeNull();
  });
});
