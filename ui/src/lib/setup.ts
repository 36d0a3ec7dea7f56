// Rules of the setup guide and of the welcome items saved after it: plain data, no React.
import type { NewItem, SetupStatus } from "./types";

export interface FolderOption {
  kind: string;
  label: string;
  path: string;
  items: number;
  icon: string | null;
}

export const GUIDE_STEPS = ["Welcome", "Library", "Extension", "Ready"] as const;
export const GUIDE_STEP_COUNT = GUIDE_STEPS.length;
/** How long the step being left stays on screen while its exit plays. */
export const STEP_EXIT_MS = 320;

/** The folder options of a setup status, with missing or odd fields made safe. */
export function folderOptions(status: SetupStatus): FolderOption[] {
  const list = Array.isArray(status.options) ? status.options : [];
  return list
    .filter((o) => typeof o.path === "string" && o.path !== "")
    .map((o) => ({
      kind: typeof o.kind === "string" ? o.kind : "local",
      label: typeof o.label === "string" ? o.label : String(o.path),
      path: o.path as string,
      items: typeof o.items === "number" && o.items > 0 ? o.items : 0,
      icon: typeof o.icon === "string" && o.icon !== "" ? o.icon : null,
    }));
}

/** The option in use, else the first one, else nothing. */
export function initialChoice(options: FolderOption[], currentDir: string): string | null {
  const current = options.find((o) => o.path === currentDir);
  return current ? current.path : (options[0]?.path ?? null);
}

/** A picked folder joins the options once, as a local "Custom folder". */
export function addCustomFolder(options: FolderOption[], path: string, label: string): FolderOption[] {
  if (options.some((o) => o.path === path)) return options;
  return [...options, { kind: "local", label, path, items: 0, icon: null }];
}

/** The note under the rows: local (or nothing chosen) versus a synced folder. */
export function choiceIsLocal(options: FolderOption[], chosen: string | null): boolean {
  const option = options.find((o) => o.path === chosen);
  return !option || option.kind === "local";
}

const KIND_TINTS: Record<string, string> = {
  local: "bg-neutral-500/15 text-neutral-600 dark:text-neutral-300",
  onedrive: "bg-sky-500/15 text-sky-600 dark:text-sky-300",
  proton: "bg-violet-500/15 text-violet-600 dark:text-violet-300",
  dropbox: "bg-blue-500/15 text-blue-600 dark:text-blue-300",
  gdrive: "bg-green-500/15 text-green-600 dark:text-green-300",
  icloud: "bg-cyan-500/15 text-cyan-600 dark:text-cyan-300",
  box: "bg-indigo-500/15 text-indigo-600 dark:text-indigo-300",
};

/** The icon tile's tint for a folder kind; cloud and every unknown kind are teal. */
export function kindTint(kind: string): string {
  return KIND_TINTS[kind] ?? "bg-teal-500/15 text-teal-600 dark:text-teal-300";
}

/** The welcome items are saved only on an empty library that was never seeded. */
export function shouldSeedWelcome(total: number | undefined, seeded: string | null): boolean {
  return (total ?? 0) === 0 && seeded !== "1";
}

export const PRODUCT_SITE = "https://pebblenook.app";
const NOVEL_URL = "https://www.gutenberg.org/ebooks/11";
const NOVEL = "Alice's Adventures in Wonderland — Lewis Carroll";

/** The three welcome items, texts in the current language through tr. */
export function welcomeItems(tr: (text: string, values?: Record<string, string | number>) => string): NewItem[] {
  const note = [
    tr("Welcome to pebblenook."),
    "",
    tr("Everything you save lands here, as plain files on your computer. Nothing leaves it."),
    "",
    tr("A few ways in:"),
    "- " + tr("Paste a link, a picture or some text anywhere in this window"),
    "- " + tr("Click the pebble in your browser to save the page you're on"),
    "- " + tr("Type in “{placeholder}” to find anything, even words inside saved articles", { placeholder: tr("Down the pebble hole…") }),
    "- " + tr("Press Space on a card for a quick look, Enter to open it"),
    "",
    tr("Done with these welcome cards? Select them and press Delete."),
  ].join("\n");
  return [
    {
      kind: "bookmark",
      url: PRODUCT_SITE,
      title: "pebblenook",
      description: tr("The private bookmark manager for Windows: your library, on your computer."),
      tags: "welcome",
    },
    { kind: "quote", url: NOVEL_URL, title: NOVEL, content: tr("Curiouser and curiouser!"), tags: "welcome" },
    { kind: "note", content: note, tags: "welcome" },
  ];
}

/**
 * Saves the welcome items one after another. A failure stops the rest and is thrown; the items saved
 * before it stay, and the caller leaves the seeded mark unset.
 */
export async function seedWelcome(items: NewItem[], save: (item: NewItem) => Promise<unknown>): Promise<void> {
  for (const item of items) await save(item);
}

/** The library size from which the getting-started card gives way to the keyboard hint. */
export const GETTING_STARTED_LIMIT = 50;
/** How long the finished getting-started card stays before it dismisses itself. */
export const GETTING_STARTED_DONE_MS = 5000;

/** The getting-started card leads the grid on the unfiltered library page of a small library. */
export function showGettingStarted(p: { libraryPage: boolean; hidden: boolean; filtered: boolean; total: number | undefined }): boolean {
  return p.libraryPage && !p.hidden && !p.filtered && (p.total ?? 0) < GETTING_STARTED_LIMIT;
}

/** How long after it may show the keyboard hint comes up, and how long it then stays. */
export const KEYS_HINT_DELAY_MS = 1500;
export const KEYS_HINT_STAY_MS = 15000;

/** The keyboard hint is for users past the getting-started card, on a plain library page with a few items. */
export function keysHintAllowed(p: {
  gsHidden: boolean;
  total: number | undefined;
  libraryPage: boolean;
  settingsOpen: boolean;
  tagsOpen: boolean;
  selected: number;
}): boolean {
  const total = p.total ?? 0;
  return (
    (p.gsHidden || total >= GETTING_STARTED_LIMIT) && p.libraryPage && !p.settingsOpen && !p.tagsOpen && p.selected === 0 && total >= 3
  );
}

/** The keys the hint teaches close it (the key still does its own work). */
export function closesKeysHint(e: { key: string; ctrlKey: boolean; metaKey: boolean }): boolean {
  if (e.key === " " || e.key === "Enter" || e.key === "?") return true;
  return (e.ctrlKey || e.metaKey) && e.key.toLowerCase() === "k";
}

// The step path under the guide: a road of four cubic curves; the current step sits on its landing point.
type Pt = [number, number];
type Curve = [Pt, Pt, Pt, Pt];

export const STEP_PATH_HEIGHT = 180;
export const STEP_PATH_MIN_WINDOW = 620;

function curves(w: number, h: number): Curve[] {
  return [
    [
      [-80, 0.78 * h],
      [0.14 * w, 0.78 * h],
      [0.22 * w, 0.2 * h],
      [0.35 * w, 0.22 * h],
    ],
    [
      [0.35 * w, 0.22 * h],
      [0.45 * w, 0.24 * h],
      [0.44 * w, 0.6 * h],
      [0.5 * w, 0.6 * h],
    ],
    [
      [0.5 * w, 0.6 * h],
      [0.58 * w, 0.6 * h],
      [0.7 * w, 0.88 * h],
      [0.82 * w, 0.78 * h],
    ],
    [
      [0.82 * w, 0.78 * h],
      [0.92 * w, 0.7 * h],
      [0.98 * w, 0.38 * h],
      [w + 80, 0.36 * h],
    ],
  ];
}

function bezier([a, b, c, d]: Curve, t: number): Pt {
  const u = 1 - t;
  const k = [u * u * u, 3 * u * u * t, 3 * u * t * t, t * t * t];
  return [k[0] * a[0] + k[1] * b[0] + k[2] * c[0] + k[3] * d[0], k[0] * a[1] + k[1] * b[1] + k[2] * c[1] + k[3] * d[1]];
}

const SAMPLES = 200;

export interface StepPath {
  d: string;
  /** the path's length up to the landing point */
  landing: number;
  /** the point at a distance along the path (clamped to its ends) */
  at: (dist: number) => Pt;
}

export function stepPath(w: number, h: number): StepPath {
  const cs = curves(w, h);
  const pts: Pt[] = [cs[0][0]];
  const lens: number[] = [0];
  let landing = 0;
  cs.forEach((c, ci) => {
    for (let i = 1; i <= SAMPLES; i++) {
      const p = bezier(c, i / SAMPLES);
      const q = pts[pts.length - 1];
      lens.push(lens[lens.length - 1] + Math.hypot(p[0] - q[0], p[1] - q[1]));
      pts.push(p);
    }
    if (ci === 1) landing = lens[lens.length - 1];
  });
  const at = (dist: number): Pt => {
    if (dist <= 0) return pts[0];
    if (dist >= lens[lens.length - 1]) return pts[pts.length - 1];
    let lo = 0;
    let hi = lens.length - 1;
    while (hi - lo > 1) {
      const mid = (lo + hi) >> 1;
      if (lens[mid] < dist) lo = mid;
      else hi = mid;
    }
    const f = (dist - lens[lo]) / (lens[hi] - lens[lo] || 1);
    return [pts[lo][0] + f * (pts[hi][0] - pts[lo][0]), pts[lo][1] + f * (pts[hi][1] - pts[lo][1])];
  };
  const n = (v: number) => Math.round(v * 100) / 100;
  const d =
    `M ${n(cs[0][0][0])} ${n(cs[0][0][1])} ` +
    cs
      .map(
        (c) =>
          `C ${c
            .slice(1)
            .map((p) => `${n(p[0])} ${n(p[1])}`)
            .join(", ")}`,
      )
      .join(" ");
  return { d, landing, at };
}

/** Where each step's circle sits along the path, as a distance from its start. */
export function stepDistances(landing: number, w: number, current: number, count = GUIDE_STEP_COUNT): number[] {
  const ahead = Math.min(300, 0.27 * w);
  const behind = Math.min(ahead, (landing - 140) / Math.max(1, current));
  return Array.from({ length: count }, (_, i) => {
    const a = i - current;
    return landing + a * (a < 0 ? behind : ahead);
  });
}

/** Cuts a text into words for the entry animation; white space stays as its own pieces. */
export function animationWords(text: string, lang: string): string[] {
  if (lang === "ja" && typeof Intl.Segmenter === "function") {
    const out: string[] = [];
    for (const { segment } of new Intl.Segmenter("ja", { granularity: "word" }).segment(text)) {
      if (out.length && /^[\p{P}\p{S}\s]+$/u.test(segment)) out[out.length - 1] += segment;
      else out.push(segment);
    }
    return out;
  }
  return text.split(/(\s+)/).filter((p) => p !== "");
}

/** The text's letters as the reader sees them (grapheme clusters). */
export function letters(text: string): string[] {
  if (typeof Intl.Segmenter === "function")
    return [...new Intl.Segmenter(undefined, { granularity: "grapheme" }).segment(text)].map((s) => s.segment);
  return [...text];
}
