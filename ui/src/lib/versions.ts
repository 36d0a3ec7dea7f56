// Release notes shown once after an update, and the version comparison they need.

export interface WhatsNewNote {
  since: string;
  icon: string;
  text: string;
}

export const whatsNewNotes: WhatsNewNote[] = [
  {
    since: "0.9.0",
    icon: "languages",
    text: "pebblenook speaks Spanish, Portuguese, German, French and Japanese (Settings, Appearance, Language).",
  },
  { since: "0.9.0", icon: "maximize-2", text: "Cards open with a smooth zoom, and Spaces show their pictures as covers." },
  { since: "0.9.1", icon: "layers", text: "Spaces show how many items they hold." },
  { since: "0.9.1", icon: "arrow-left-right", text: "Pages slide in from the side you're heading to." },
  { since: "0.9.1", icon: "logo", text: "In the pebble hole, a little pebble follows your trail." },
];

/** Compares three dot-separated numbers; a missing or non-numeric part counts 0. */
export function compareVersions(a: string, b: string): number {
  const parts = (v: string) => {
    const p = v.split(".");
    return [0, 1, 2].map((i) => {
      const n = Number.parseInt(p[i] ?? "", 10);
      return /^\d+$/.test((p[i] ?? "").trim()) && Number.isFinite(n) ? n : 0;
    });
  };
  const pa = parts(a);
  const pb = parts(b);
  for (let i = 0; i < 3; i++) if (pa[i] !== pb[i]) return pa[i] < pb[i] ? -1 : 1;
  return 0;
}

/**
 * What the what's-new card shows for a stored "seen-version" (null when none is stored) and the
 * running version. `storeNow` is true when nothing is shown and the running version should be stored.
 */
export function notesToShow(stored: string | null, running: string): { notes: WhatsNewNote[]; storeNow: boolean } {
  if (stored === "fresh") return { notes: [], storeNow: true };
  const seen = stored ?? "0.0.0";
  const notes = whatsNewNotes.filter((n) => compareVersions(n.since, seen) > 0 && compareVersions(n.since, running) <= 0);
  return { notes, storeNow: notes.length === 0 };
}

declare const __APP_VERSION__: string;
/** The version of package.json, fixed at build time. */
export const APP_VERSION = __APP_VERSION__;
