import { renderHook } from "@testing-library/react";
import { afterEach, describe, expect, it, vi } from "vitest";
import { installFakeTransport } from "../test/fakeTransport";
import { nativeTransport, setTransport } from "../lib/transport";
import { useAppearance } from "./useAppearance";

afterEach(() => setTransport(nativeTransport));

describe("useAppearance", () => {
  it("tells the native side the resolved mode and follows the system while Glass follows it", () => {
    const listeners: (() => void)[] = [];
    let dark = false;
    vi.stubGlobal("matchMedia", (q: string) => ({
      get matches() {
        return q.includes("dark") && dark;
      },
      addEventListener: (_: string, fn: () => void) => listeners.push(fn),
      removeEventListener: (_: string, fn: () => void) => listeners.splice(listeners.indexOf(fn), 1),
    }));
    const { calls } = installFakeTransport({ set_appearance: () => null });
    const { rerender, unmount } = renderHook(({ theme, mode }) => useAppearance(theme, mode), {
      initialProps: { theme: "glass", mode: "system" as "system" | "light" | "dark" },
    });
    dark = true;
    listeners.forEach((fn) => fn());
    rerender({ theme: "kraft", mode: "dark" });
    expect(listeners).toHaveLength(0);
    expect(calls.map((c) => c.args)).toEqual([
      { theme: "glass", mode: "light" },
      { theme: "glass", mode: "dark" },
      { theme: "kraft", mode: "light" },
    ]);
    unmount();
    vi.unstubAllGlobals();
  });
});
