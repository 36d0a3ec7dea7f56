import { act, cleanup, fireEvent, render, screen } from "@testing-library/react";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { installFakeTransport } from "../test/fakeTransport";
import { nativeTransport, setTransport } from "../lib/transport";
import type { PaletteEntry } from "../lib/palette";
import { CommandPalette } from "./CommandPalette";

beforeEach(() => {
  vi.useFakeTimers({ shouldAdvanceTime: false });
  Element.prototype.scrollIntoView = () => {};
});
afterEach(() => {
  cleanup();
  vi.useRealTimers();
  setTransport(nativeTransport);
});

const cmd = (id: string, label: string, run = () => {}): PaletteEntry => ({ id, group: "Actions", label, icon: "hash", run });

describe("CommandPalette", () => {
  it("drops item answers for an older query and closes before running the chosen entry", async () => {
    const answers: Record<string, (v: unknown) => void> = {};
    installFakeTransport({
      list_items: (args) => new Promise((resolve) => (answers[(args.filter as { query: string }).query] = resolve)),
    });
    const order: string[] = [];
    const close = vi.fn(() => order.push("close"));
    render(<CommandPalette commands={[cmd("a", "Alpha", () => order.push("run"))]} openItem={() => {}} close={close} />);
    const input = screen.getByPlaceholderText("Type a command or search your library…");
    fireEvent.change(input, { target: { value: "old" } });
    await act(async () => vi.advanceTimersByTime(130));
    fireEvent.change(input, { target: { value: "alp" } });
    await act(async () => vi.advanceTimersByTime(130));
    await act(async () => answers.old([{ id: "1", kind: "note", title: "Stale", content: "", domain: "" }]));
    expect(screen.queryByText("Stale")).toBeNull();
    await act(async () => answers.alp([{ id: "2", kind: "note", title: "Fresh", content: "", domain: "" }]));
    expect(screen.getByText("Fresh")).toBeTruthy();
    expect(screen.getAllByRole("option")[0].getAttribute("aria-selected")).toBe("true");
    fireEvent.keyDown(input, { key: "Enter" });
    expect(order).toEqual(["close", "run"]);
  });

  it("does nothing on Enter with an empty list and closes on Escape", () => {
    installFakeTransport({ list_items: () => [] });
    const close = vi.fn();
    render(<CommandPalette commands={[]} openItem={() => {}} close={close} />);
    const input = screen.getByPlaceholderText("Type a command or search your library…");
    fireEvent.keyDown(input, { key: "Enter" });
    expect(close).not.toHaveBeenCalled();
    fireEvent.keyDown(input, { key: "Escape" });
    expect(close).toHaveBeenCalledOnce();
  });
});
