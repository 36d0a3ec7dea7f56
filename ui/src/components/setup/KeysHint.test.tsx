import { act, cleanup, fireEvent, render, screen } from "@testing-library/react";
import { afterEach, describe, expect, it, vi } from "vitest";
import { KeysHint } from "./KeysHint";

afterEach(() => {
  cleanup();
  vi.useRealTimers();
});

describe("KeysHint", () => {
  it("comes up after 1.5 s and closes on Space without taking the key", () => {
    vi.useFakeTimers();
    const seen = vi.fn();
    render(<KeysHint seen={seen} />);
    expect(screen.queryByRole("status")).toBeNull();
    act(() => vi.advanceTimersByTime(1500));
    expect(screen.getByRole("status")).toBeTruthy();
    const ev = new KeyboardEvent("keydown", { key: " ", cancelable: true });
    act(() => void window.dispatchEvent(ev));
    expect(seen).toHaveBeenCalledTimes(1);
    expect(ev.defaultPrevented).toBe(false);
  });

  it("closes on Got it and by itself 15 s after it appeared", () => {
    vi.useFakeTimers();
    const seen = vi.fn();
    render(<KeysHint seen={seen} />);
    act(() => vi.advanceTimersByTime(1500));
    fireEvent.click(screen.getByRole("button", { name: "Got it" }));
    expect(seen).toHaveBeenCalledTimes(1);
    act(() => vi.advanceTimersByTime(14999));
    expect(seen).toHaveBeenCalledTimes(1);
    act(() => vi.advanceTimersByTime(1));
    expect(seen).toHaveBeenCalledTimes(2);
  });
});
