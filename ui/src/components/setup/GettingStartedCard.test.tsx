import { act, cleanup, render, screen } from "@testing-library/react";
import { afterEach, describe, expect, it, vi } from "vitest";
import { GettingStartedCard } from "./GettingStartedCard";

afterEach(() => {
  cleanup();
  vi.useRealTimers();
});

const props = (over = {}) => ({
  extensionSeen: false,
  imported: false,
  searched: false,
  addExtension: vi.fn(),
  importFile: vi.fn(),
  search: vi.fn(),
  dismiss: vi.fn(),
  ...over,
});

describe("GettingStartedCard", () => {
  it("shows the open steps with their actions and the count done", () => {
    render(<GettingStartedCard {...props({ imported: true })} />);
    expect(screen.getByText("1 of 3 done")).toBeTruthy();
    expect(screen.getByRole("button", { name: "Add to Chrome" })).toBeTruthy();
    expect(screen.queryByRole("button", { name: "Import" })).toBeNull();
    expect(screen.getByRole("button", { name: "Try a search" })).toBeTruthy();
  });

  it("dismisses itself 5 s after every step is done, unless it went away first", () => {
    vi.useFakeTimers();
    const p = props({ extensionSeen: true, imported: true, searched: true });
    const { unmount } = render(<GettingStartedCard {...p} />);
    expect(screen.getByText("You're all set. Happy digging.")).toBeTruthy();
    act(() => vi.advanceTimersByTime(4999));
    expect(p.dismiss).not.toHaveBeenCalled();
    act(() => vi.advanceTimersByTime(1));
    expect(p.dismiss).toHaveBeenCalledTimes(1);

    const q = props({ extensionSeen: true, imported: true, searched: true });
    render(<GettingStartedCard {...q} />);
    unmount();
    cleanup();
    act(() => vi.advanceTimersByTime(6000));
    expect(q.dismiss).not.toHaveBeenCalled();
  });
});
