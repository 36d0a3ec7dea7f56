import { describe, expect, it } from "vitest";
import { recoveryLine } from "./recovery";

describe("recoveryLine", () => {
  it("names the folder of the newest copy and offers to show it", () => {
    const copies = ["/d/recovered/a.md", "/lib/recovered/b.md"];
    expect(recoveryLine({ reloaded: false, copies })).toEqual({
      text: "Typing that could not be saved is kept in {folder}.",
      values: { folder: "/lib/recovered" },
      show: "/lib/recovered/b.md",
    });
    expect(recoveryLine({ reloaded: true, copies })?.text).toBe(
      "The window stopped working and was opened again; what you had not saved is kept in {folder}.",
    );
  });

  it("says the window was opened again, and nothing when there is nothing to say", () => {
    expect(recoveryLine({ reloaded: true, copies: [] })).toEqual({
      text: "The window stopped working and was opened again.",
      values: {},
      show: null,
    });
    expect(recoveryLine({ reloaded: false, copies: [] })).toBeNull();
    expect(recoveryLine(null)).toBeNull();
  });
});
