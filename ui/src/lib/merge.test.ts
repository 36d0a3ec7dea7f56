import { describe, expect, it } from "vitest";
import { mergeText } from "./merge";

describe("mergeText", () => {
  const base = "One.\n\nTwo.";
  it.each([
    [
      "a word typed at the end and a paragraph added after it",
      "One.\n\nTwo. word",
      "One.\n\nTwo.\n\nThree.",
      "One.\n\nTwo. word\n\nThree.",
    ],
    ["edits of different paragraphs", "One!\n\nTwo.", "One.\n\nTwo?", "One!\n\nTwo?"],
    ["the same edit on both sides", "One.\n\nTwo!", "One.\n\nTwo!", "One.\n\nTwo!"],
    ["a line removed here, one added there", "Two.", "One.\n\nTwo.\n\nThree.", "Two.\n\nThree."],
    ["only theirs changed", base, "Zero.\n\n" + base, "Zero.\n\n" + base],
    ["only mine changed", "One.", base, "One."],
    ["both changed the same line", "One.\n\nTwo, mine.", "One.\n\nTwo, theirs.", null],
    ["both added at the same place", base + "\n\nMine.", base + "\n\nTheirs.", null],
  ])("%s", (_what, mine, theirs, merged) => {
    expect(mergeText(base, mine, theirs)).toBe(merged);
  });
});
