import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { flushBeforeExit, holdEdits, INPUT_QUIET_MS, onExitHeld } from "./pendingEdits";

beforeEach(() => vi.useFakeTimers());
afterEach(() => vi.useRealTimers());

describe("flushBeforeExit", () => {
  it("stores again what keys still on their way brought, and answers once none came for a while", async () => {
    let flushes = 0;
    const release = holdEdits(async () => {
      flushes++;
      return "";
    });
    let answer: string | null = null;
    void flushBeforeExit().then((a) => (answer = a));
    await vi.advanceTimersByTimeAsync(INPUT_QUIET_MS - 1);
    window.dispatchEvent(new KeyboardEvent("keydown", { key: "a" }));
    await vi.advanceTimersByTimeAsync(1);
    expect(answer).toBeNull();
    await vi.advanceTimersByTimeAsync(INPUT_QUIET_MS);
    expect(answer).toBe("");
    expect(flushes).toBe(2);
    release();
  });

  it("answers a failed write at once and tells the window why it stays", async () => {
    const release = holdEdits(async () => "No space left on device (os error 28)");
    const told: string[] = [];
    const stop = onExitHeld((e) => told.push(e));
    expect(await flushBeforeExit()).toBe("No space left on device (os error 28)");
    expect(told).toEqual(["No space left on device (os error 28)"]);
    // A quit is not held (what failed is kept as a recovered copy): nobody is told it was.
    expect(await flushBeforeExit(false)).toBe("No space left on device (os error 28)");
    expect(told).toHaveLength(1);
    stop();
    release();
  });
});
