import { afterEach, describe, expect, it } from "vitest";
import { installHiddenMark } from "./pageHidden";

let hidden = false;
Object.defineProperty(document, "hidden", { configurable: true, get: () => hidden });

afterEach(() => {
  hidden = false;
  delete document.documentElement.dataset.hidden;
});

describe("the hidden window's mark", () => {
  it("follows the page's visibility from the start", () => {
    hidden = true;
    const stop = installHiddenMark();
    expect(document.documentElement.dataset.hidden).toBe("");
    hidden = false;
    document.dispatchEvent(new Event("visibilitychange"));
    expect(document.documentElement.dataset.hidden).toBeUndefined();
    hidden = true;
    document.dispatchEvent(new Event("visibilitychange"));
    expect(document.documentElement.dataset.hidden).toBe("");
    stop();
  });
});
