// Themes: screens draw with palette names, tokens and hook classes; the theme layer (CSS) gives them
// their values per theme. This file only decides which theme and mode the root carries.

export type Mode = "system" | "light" | "dark";

export interface Theme {
  id: string;
  name: string;
  blurb: string;
  /** the theme's own fixed look, or null when it follows the mode */
  look: "light" | "dark" | null;
}

export const themes: Theme[] = [
  { id: "glass", name: "Glass", blurb: "Frosted glass over your desktop", look: null },
  { id: "kraft", name: "Kraft", blurb: "Paper cards taped to cardboard", look: "light" },
  { id: "notebook", name: "Notebook", blurb: "Index cards on a dotted page", look: "light" },
  { id: "newsprint", name: "Newsprint", blurb: "Ink, headlines and halftone", look: "light" },
  { id: "brutal", name: "Neo Brutal", blurb: "Bold outlines, hard shadows, loud color", look: "light" },
  { id: "blueprint", name: "Blueprint", blurb: "White lines on drafting blue", look: "dark" },
  { id: "chalkboard", name: "Chalkboard", blurb: "Chalk on a dark slate", look: "dark" },
  { id: "gruvbox", name: "Gruvbox", blurb: "Retro color tiles on dark espresso", look: "dark" },
];

export const modes: Mode[] = ["system", "light", "dark"];

export function themeOf(id: string | null | undefined): Theme {
  return themes.find((t) => t.id === id) ?? themes[0];
}

export function isDark(theme: string, mode: Mode, systemDark: boolean): boolean {
  const look = themeOf(theme).look;
  if (look) return look === "dark";
  return mode === "system" ? systemDark : mode === "dark";
}

export function resolvedMode(theme: string, mode: Mode, systemDark: boolean): "light" | "dark" {
  return isDark(theme, mode, systemDark) ? "dark" : "light";
}

export function systemPrefersDark(): boolean {
  try {
    return window.matchMedia?.("(prefers-color-scheme: dark)").matches ?? false;
  } catch {
    return false;
  }
}

export function applyTheme(theme: string, mode: Mode, systemDark: boolean = systemPrefersDark()): void {
  const root = document.documentElement;
  root.dataset.theme = themeOf(theme).id;
  root.dataset.mode = resolvedMode(theme, mode, systemDark);
}

export function normaliseMode(value: unknown): Mode {
  return value === "light" || value === "dark" ? value : "system";
}

/** The stored theme and mode (JSON under "theme" and "appearance"), defaults when unreadable. */
export function savedTheme(read: (key: string) => unknown): { theme: string; mode: Mode } {
  const theme = read("theme");
  return { theme: themeOf(typeof theme === "string" ? theme : "glass").id, mode: normaliseMode(read("appearance")) };
}
