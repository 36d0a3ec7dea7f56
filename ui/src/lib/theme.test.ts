import { renderHook } from "@testing-library/react";
import { afterEach, describe, expect, it, vi } from "vitest";
import { installFakeTransport } from "../test/fakeTransport";
import { useAppearance } from "../hooks/useAppearance";
import { applyTheme, resolvedMode, savedTheme, themeOf } from "./theme";
import { nativeTransport, setTransport } from "./transport";

afterEach(() => setTransport(nativeTransport));

describe("themes", () => {
  it.each([
    ["kraft", "dark", false, "light"],
    ["blueprint", "light", false, "dark"],
    ["gruvbox", "system", false, "dark"],
    ["glass", "system", true, "dark"],
    ["glass", "system", false, "light"],
    ["glass", "dark", false, "dark"],
    ["gone-theme", "light", true, "light"],
  ] as const)("%s in mode %s (system dark %j) looks %s", (theme, mode, sys, look) => {
    expect(resolvedMode(theme, mode, sys)).toBe(look);
  });

  it("shows Glass for a stored theme that no longer exists", () => {
    expect(themeOf("vaporwave").id).toBe("glass");
    const stored: Record<string, unknown> = { theme: "vaporwave", appearance: "sepia" };
    expect(savedTheme((k) => stored[k])).toEqual({ theme: "glass", mode: "system" });
    applyTheme("vaporwave", "dark", false);
    expect(document.documentElement.dataset).toMatchObject({ theme: "glass", mode: "dark" });
  });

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
