// The Settings page's rules: its sections, the card-size readout and preview, and the texts of the
// backups block. Texts are English keys; screens pass them through `t`.
import { CARD_WIDTHS, columnCount } from "./cards";
import { themeOf } from "./theme";
import type { BackupStatus } from "./types";

export type SectionId = "appearance" | "cards" | "library" | "ai" | "keyboard" | "about";

export const SETTINGS_SECTIONS: { id: SectionId; label: string; description: string }[] = [
  { id: "appearance", label: "Appearance", description: "The whole app changes: cards, the reader, every page." },
  { id: "cards", label: "Cards", description: "How big cards are in the grid." },
  { id: "library", label: "Library", description: "Bring things in, take them out, keep them tidy." },
  { id: "ai", label: "AI", description: "Runs on this computer. Nothing you save leaves it." },
  { id: "keyboard", label: "Keyboard", description: "Everything has a shortcut." },
  { id: "about", label: "About", description: "Your library, your files." },
];

export function sectionOf(id: string | null | undefined): SectionId {
  return SETTINGS_SECTIONS.find((s) => s.id === id)?.id ?? "appearance";
}

export const CARD_SIZE_NAMES = ["Extra small", "Small", "Medium", "Large", "Extra large"];

/** The grid width Settings reckons with: the main area's width (996 px before it is known) minus 48. */
export function settingsGridWidth(mainWidth: number | null | undefined): number {
  return (mainWidth && mainWidth > 0 ? mainWidth : 996) - 48;
}

/** The card-size line: its key, the size's name (a key too) and the column count. */
export function cardSizeLine(size: number, gridWidth: number): { text: string; size: string; n: number } {
  const s = Math.min(4, Math.max(0, Math.round(size)));
  return {
    text: "{size} · {n} columns at your current window size",
    size: CARD_SIZE_NAMES[s],
    n: columnCount(gridWidth, CARD_WIDTHS[s]),
  };
}

export const PREVIEW_COLORS = ["#7d9cb0", "#c9a27e", "#8fae8b", "#b08ca8", "#9aa4b8", "#c7b28a"];

export interface PreviewCard {
  key: number;
  /** null for a note-style card without a picture */
  picture: { aspect: "4 / 3" | "16 / 10"; color: string } | null;
}

/** The preview's n columns of four cards each. */
export function previewColumns(n: number): PreviewCard[][] {
  return Array.from({ length: n }, (_, column) =>
    Array.from({ length: 4 }, (_, row) => {
      const r = column + row * n;
      const note = (column * 5 + row * 3) % 4 === 0;
      return {
        key: r,
        picture: note ? null : { aspect: (column + row) % 2 === 1 ? "4 / 3" : "16 / 10", color: PREVIEW_COLORS[r % 6] },
      };
    }),
  );
}

/** The line under "Mode": its key and the theme's name for the themes with a look of their own. */
export function modeLine(themeId: string): { text: string; theme?: string } {
  const theme = themeOf(themeId);
  if (!theme.look) return { text: "Light or dark glass, or follow Windows." };
  return {
    text:
      theme.look === "dark"
        ? "{theme} has its own dark look. Mode applies to Glass."
        : "{theme} has its own light look. Mode applies to Glass.",
    theme: theme.name,
  };
}

/** The backups note; `formatDate` turns milliseconds into the interface locale's date and time. */
export function backupNote(status: BackupStatus, formatDate: (ms: number) => string): { text: string; date?: string; n?: number } {
  if (status.count > 0)
    return { text: "Last backup {date}. {n} kept.", date: status.last > 0 ? formatDate(status.last) : "", n: status.count };
  return { text: "No backup yet. The first one runs a couple of minutes after start." };
}

/** What restore_backup's answer shows: null (the file choice was cancelled) shows nothing. */
export function restoreMessage(n: number | null): { text: string; n?: number } | null {
  if (n === null || n === undefined) return null;
  if (n > 0) return { text: "Brought back {n} items.", n };
  return { text: "Nothing to bring back: everything in that backup is still here." };
}

/** A medium date with a short time in the given locale. */
export function backupDate(ms: number, locale: string): string {
  return new Intl.DateTimeFormat(locale, { dateStyle: "medium", timeStyle: "short" }).format(new Date(ms));
}
