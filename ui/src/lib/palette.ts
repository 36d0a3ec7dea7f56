// The command palette's entries and matching, and the library's global keys, as plain rules.
import { kindOf, kindOrder } from "./filter";
import { t } from "./i18n";
import { themes } from "./theme";
import type { Filter, Item, Space, TagCount } from "./types";

export type PaletteGroup = "Actions" | "Go to" | "Items";

export interface PaletteEntry {
  id: string;
  group: PaletteGroup;
  label: string;
  icon: string;
  /** a palette colour name (indigo, amber, ...), or none for grey */
  color?: string;
  secondary?: string;
  hint?: string;
  keywords?: string;
  run: () => void;
}

/** Translated keywords followed by the English ones, so English words match in every language. */
export function keywords(english: string): string {
  const own = t(english);
  return own === english ? english : `${own} ${english}`;
}

export interface PaletteContext {
  view: "grid" | "list";
  theme: string;
  spaces: readonly Space[];
  tagCounts: readonly TagCount[];
  newNote: () => void;
  focusSearch: () => void;
  importFile: () => void;
  exportLibrary: (format: "html" | "json") => void;
  exportHighlights: () => void;
  checkLinks: () => void;
  openTags: () => void;
  newCollection: () => void;
  toggleView: () => void;
  setTheme: (id: string) => void;
  changeLibraryFolder: () => void;
  goToFilter: (part: Partial<Filter>) => void;
  openSpaces: () => void;
  /** opens one collection or saved search */
  openSpace: (space: Space) => void;
  openTrash: () => void;
  /** The rules dialog and Settings; their entries show only when given. */
  openRules?: () => void;
  openSettings?: (section: "appearance" | "keyboard") => void;
}

/** The palette's commands in order, built from the shell's current state. */
export function paletteCommands(c: PaletteContext): PaletteEntry[] {
  const act = (id: string, label: string, icon: string, run: () => void, more: Partial<PaletteEntry> = {}): PaletteEntry => ({
    id,
    group: "Actions",
    label,
    icon,
    run,
    ...more,
  });
  const go = (id: string, label: string, icon: string, run: () => void, more: Partial<PaletteEntry> = {}): PaletteEntry => ({
    id,
    group: "Go to",
    label,
    icon,
    run,
    ...more,
  });
  const list = c.view === "list";
  const out: PaletteEntry[] = [
    act("note", t("New note"), "pen-line", c.newNote, { keywords: keywords("write compose") }),
    act("search", t("Search"), "library", c.focusSearch, { hint: "/" }),
    act("import", t("Import bookmarks or highlights…"), "download", c.importFile, {
      keywords: "pocket raindrop instapaper kindle readwise",
    }),
    act("export-html", t("Export bookmarks (.html)"), "upload", () => c.exportLibrary("html")),
    act("export-json", t("Export everything as JSON"), "braces", () => c.exportLibrary("json")),
    act("export-hl", t("Export highlights as Markdown"), "highlighter", c.exportHighlights, { keywords: "obsidian" }),
    act("links", t("Check for broken links"), "network", c.checkLinks),
    act("tags", t("Manage tags"), "tags", c.openTags, { keywords: keywords("rename merge delete") }),
    ...(c.openRules ? [act("rules", t("Auto-tag rules"), "wand", c.openRules, { keywords: keywords("automation") })] : []),
    act("collection", t("New collection"), "folder-plus", c.newCollection),
    act("view", list ? t("Switch to grid view") : t("Switch to list view"), list ? "layout-grid" : "rows-3", c.toggleView, { hint: "V" }),
    ...(c.openSettings
      ? [
          act("keys", t("Keyboard shortcuts"), "keyboard", () => c.openSettings?.("keyboard"), { hint: "?" }),
          act("settings", t("Settings"), "settings-2", () => c.openSettings?.("appearance"), {
            hint: "Ctrl ,",
            keywords: keywords("preferences appearance"),
          }),
        ]
      : []),
    ...themes
      .filter((th) => th.id !== c.theme)
      .map((th) =>
        act(`theme-${th.id}`, t("Theme: {name}", { name: th.name }), "palette", () => c.setTheme(th.id), {
          keywords: `${keywords("look")} ${keywords(th.blurb)}`,
        }),
      ),
    act("folder", t("Change library folder…"), "folder-input", c.changeLibraryFolder),
    go("go-all", t("Everything"), kindOf("").icon, () => c.goToFilter({}), { color: kindOf("").color }),
    go("go-spaces", t("Spaces"), "layers", c.openSpaces, { keywords: keywords("collections saved searches") }),
    go("go-later", t("Read later"), "glasses", () => c.goToFilter({ status: "unread" }), {
      color: "indigo",
      keywords: keywords("unread queue"),
    }),
    go("go-archive", t("Archive (read)"), "archive", () => c.goToFilter({ status: "read" }), { keywords: keywords("finished") }),
    go("go-fav", t("Favorites"), "star", () => c.goToFilter({ favorite: true }), { color: "amber" }),
    ...kindOrder.map((k) => go(`go-${k}`, t(kindOf(k).label), kindOf(k).icon, () => c.goToFilter({ kind: k }), { color: kindOf(k).color })),
    ...c.spaces.map((s) =>
      go(`space-${s.id}`, s.name, s.manual ? "folder" : "layers", () => c.openSpace(s), {
        color: s.manual ? "sky" : "violet",
        keywords: keywords("space collection"),
      }),
    ),
    ...c.tagCounts
      .slice(0, 30)
      .map((tc) => go(`tag-${tc.tag}`, `#${tc.tag}`, "hash", () => c.goToFilter({ tag: tc.tag }), { keywords: keywords("tag") })),
    go("go-trash", t("Trash"), "trash", c.openTrash),
  ];
  return out;
}

/** With no query the first 14 commands; else those holding every word of it, at most 8. */
export function matchCommands(commands: readonly PaletteEntry[], query: string): PaletteEntry[] {
  if (query === "") return commands.slice(0, 14);
  const words = query.toLowerCase().split(/\s+/).filter(Boolean);
  return commands
    .filter((c) => {
      const text = `${c.label} ${c.keywords ?? ""}`.toLowerCase();
      return words.every((w) => text.includes(w));
    })
    .slice(0, 8);
}

/** A found item as a palette entry. */
export function itemEntry(item: Item, open: (item: Item) => void): PaletteEntry {
  const k = kindOf(item.kind);
  const label = item.title || (item.content ? item.content.slice(0, 80) : "") || t(k.one);
  return {
    id: `item-${item.id}`,
    group: "Items",
    label,
    secondary: item.domain || t(k.one),
    icon: k.icon,
    color: k.color,
    run: () => open(item),
  };
}

/** Which entries carry a group heading: every one whose group differs from the one before. */
export function groupHeads(entries: readonly PaletteEntry[]): boolean[] {
  return entries.map((e, i) => i === 0 || entries[i - 1].group !== e.group);
}

/** The active entry after ArrowDown or ArrowUp, held inside the list. */
export function moveActive(active: number, key: string, length: number): number {
  if (length <= 0) return 0;
  if (key === "ArrowDown") return Math.min(length - 1, active + 1);
  if (key === "ArrowUp") return Math.max(0, active - 1);
  return active;
}

export interface KeyInput {
  key: string;
  ctrl: boolean;
  alt: boolean;
  /** focus in a text field, text area or editable element */
  typing: boolean;
  /** the focus is in the search box and it is empty */
  emptySearch: boolean;
  page: "library" | "trash" | "spaces";
  hasSelection: boolean;
  hasUndo: boolean;
}

export type KeyAction =
  | "palette"
  | "search"
  | "quicklook"
  | "select-all"
  | "undo"
  | "next"
  | "prev"
  | "down"
  | "up"
  | "open"
  | "favorite"
  | "read-later"
  | "trail"
  | "trash-selection"
  | "trash-cursor"
  | "toggle-view"
  | "clear-selection"
  | "clear-cursor"
  | "settings"
  | "shortcuts";

/**
 * What a key press does in the library when no panel, dialog or overlay is open; null for nothing.
 * `prevent` says whether the webview's own handling of the key is to be stopped.
 */
export function keyAction(k: KeyInput): { action: KeyAction; prevent: boolean } | null {
  const key = k.key;
  if (k.ctrl && key === ",") return { action: "settings", prevent: true };
  if (k.ctrl && (key === "k" || key === "K")) return { action: "palette", prevent: true };
  if (key === "/" && !k.typing && !k.ctrl && !k.alt) return { action: "search", prevent: true };
  if (key === " " && !k.ctrl && !k.alt && (!k.typing || k.emptySearch)) return { action: "quicklook", prevent: true };
  if (k.typing) return null;
  if (k.ctrl && (key === "a" || key === "A") && k.page === "library") return { action: "select-all", prevent: true };
  if (k.ctrl && (key === "z" || key === "Z") && k.hasUndo) return { action: "undo", prevent: true };
  if (k.ctrl || k.alt) return null;
  const library = k.page === "library";
  switch (key) {
    case "?":
      return { action: "shortcuts", prevent: false };
    case "ArrowRight":
    case "j":
      return { action: "next", prevent: true };
    case "ArrowLeft":
    case "k":
      return { action: "prev", prevent: true };
    case "ArrowDown":
      return { action: "down", prevent: true };
    case "ArrowUp":
      return { action: "up", prevent: true };
    case "Enter":
      return { action: "open", prevent: false };
    case "f":
    case "F":
      return library ? { action: "favorite", prevent: false } : null;
    case "r":
    case "R":
      return library ? { action: "read-later", prevent: false } : null;
    case "h":
    case "H":
      return library ? { action: "trail", prevent: false } : null;
    case "Delete":
    case "Backspace":
      if (!library) return null;
      return { action: k.hasSelection ? "trash-selection" : "trash-cursor", prevent: false };
    case "v":
    case "V":
      return { action: "toggle-view", prevent: false };
    case "Escape":
      return { action: k.hasSelection ? "clear-selection" : "clear-cursor", prevent: false };
  }
  return null;
}

/**
 * The card Space opens in quick look: while typing or after the pointer moved, the card under the
 * pointer first (and the cursor only when not typing); otherwise the cursor first. Only listed ids count.
 */
export function quickLookTarget(
  list: readonly { id: string }[],
  cursor: string | null,
  hovered: string | null,
  typing: boolean,
  pointerMoved: boolean,
): string | null {
  const order = typing || pointerMoved ? [hovered, typing ? null : cursor] : [cursor, hovered];
  return order.find((id) => id && list.some((i) => i.id === id)) ?? null;
}

/** The cursor after next/prev: the first item without a cursor, held at the ends. */
export function stepCursor(list: readonly { id: string }[], cursor: string | null, dir: 1 | -1): string | null {
  if (list.length === 0) return null;
  const i = cursor ? list.findIndex((x) => x.id === cursor) : -1;
  if (i < 0) return list[0].id;
  return list[Math.min(list.length - 1, Math.max(0, i + dir))].id;
}
