import { flushSync } from "react-dom";
import { useCallback } from "react";
import { useAppearance } from "../../hooks/useAppearance";
import { usePersistentState } from "../../hooks/usePersistentState";
import { normaliseMode, themeOf, type Mode } from "../../lib/theme";
import { themeTransition } from "../../lib/viewTransition";

export type View = "grid" | "list";

/** The user's choices kept across starts: grid or list, card size, theme and light or dark. */
export function usePreferencesState() {
  const [view, setView] = usePersistentState<View>("view", "grid", (v) => v === "grid" || v === "list");
  const [density, setDensity] = usePersistentState<number>(
    "density",
    2,
    (v) => Number.isInteger(v) && (v as number) >= 0 && (v as number) <= 4,
  );
  const [storedTheme, setStoredTheme] = usePersistentState<string>("theme", "glass", (v) => typeof v === "string");
  const [mode, setMode] = usePersistentState<Mode>("appearance", "system", (v) => normaliseMode(v) === v);
  const theme = themeOf(storedTheme).id;
  useAppearance(theme, mode);

  /** A theme change sweeps over the window when view transitions are available. */
  const setTheme = useCallback((id: string) => themeTransition(() => flushSync(() => setStoredTheme(id))), [setStoredTheme]);
  const toggleView = useCallback(() => setView((v) => (v === "grid" ? "list" : "grid")), [setView]);

  return { view, setView, toggleView, density, setDensity, theme, setTheme, mode, setMode };
}

export type Preferences = ReturnType<typeof usePreferencesState>;
