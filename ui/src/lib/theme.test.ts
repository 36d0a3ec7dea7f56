import { describe, expect, it } from "vitest";
import { applyTheme, resolvedMode, savedTheme, themeOf } from "./theme";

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
});
