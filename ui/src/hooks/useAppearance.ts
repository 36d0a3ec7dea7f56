import { useEffect } from "react";
import { api } from "../lib/api";
import { applyTheme, resolvedMode, systemPrefersDark, themeOf, type Mode } from "../lib/theme";

/**
 * Keeps the root's theme attributes and the native side in step with the chosen theme and mode.
 * Only Glass with the system mode follows the system's colour scheme, so only then is it watched.
 */
export function useAppearance(theme: string, mode: Mode): void {
  useEffect(() => {
    const sync = () => {
      const dark = systemPrefersDark();
      applyTheme(theme, mode, dark);
      api.setAppearance(themeOf(theme).id, resolvedMode(theme, mode, dark)).catch(() => {});
    };
    sync();
    if (themeOf(theme).look || mode !== "system" || !window.matchMedia) return;
    const query = window.matchMedia("(prefers-color-scheme: dark)");
    query.addEventListener("change", sync);
    return () => query.removeEventListener("change", sync);
  }, [theme, mode]);
}
