// Localisation: the English text is its own key. This module is loaded first; it picks the language
// and loads that language's table before the rest of the front end starts.

export type PluralEntry = { one?: string; other?: string; [category: string]: string | undefined };
export type LocaleTable = Record<string, string | PluralEntry>;

export interface Language {
  code: string;
  name: string;
  locale: string;
}

export const languages: Language[] = [
  { code: "en", name: "English", locale: "en" },
  { code: "es", name: "Español", locale: "es" },
  { code: "pt", name: "Português (Brasil)", locale: "pt-BR" },
  { code: "de", name: "Deutsch", locale: "de" },
  { code: "fr", name: "Français", locale: "fr" },
  { code: "ja", name: "日本語", locale: "ja" },
];

const CODES = new Set(languages.map((l) => l.code));

/** English forms of the counting texts (the key is the "other" form) and the keys whose English differs. */
export const englishPlurals: Record<string, string | PluralEntry> = {
  "{n} levels down": { one: "{n} level down" },
  "{n} tags. Click one to see what's under it.": { one: "{n} tag. Click it to see what's under it." },
  "Merges into #{tag} ({n} items)": { one: "Merges into #{tag} ({n} item)" },
  "Show the {n} items tagged #{tag}": { one: "Show the {n} item tagged #{tag}" },
  "Click again to remove #{tag} from {n} items": { one: "Click again to remove #{tag} from {n} item" },
  "{n} results": { one: "{n} result" },
  "{n}+ results": { one: "{n}+ result" },
  "{color} · {n} items": { one: "{color} · {n} item" },
  "{n} items in your library": { one: "{n} item in your library" },
  "{color}, {n} items": { one: "{color}, {n} item" },
  "Search by meaning is on: {n} items understood": { one: "Search by meaning is on: {n} item understood" },
  "{n} items updated from disk": { one: "{n} item updated from disk" },
  "{n} items saved": { one: "{n} item saved" },
  "Added {n} items to “{name}”": { one: "Added {n} item to “{name}”" },
  "{action} · {n} items": { one: "{action} · {n} item" },
  "{n} items moved to Trash": { one: "{n} item moved to Trash" },
  "Move {n} items to Trash": { one: "Move {n} item to Trash" },
  "Saving {n} PDFs…": { one: "Saving {n} PDF…" },
  "Saving {n} files…": { one: "Saving {n} file…" },
  "Imported {n} items · {skipped} already saved": { one: "Imported {n} item · {skipped} already saved" },
  "Imported {n} items": { one: "Imported {n} item" },
  "Exported {n} items": { one: "Exported {n} item" },
  "Exported highlights from {n} sources": { one: "Exported highlights from {n} source" },
  "#{from} is now #{to} · {n} items": { one: "#{from} is now #{to} · {n} item" },
  "#{from} removed from {n} items": { one: "#{from} removed from {n} item" },
  "{n} broken links found · saved copies still work": { one: "{n} broken link found · saved copies still work" },
  "All {n} links still work": { one: "All {n} link still work" },
  "Deleted {n} items forever": { one: "Deleted {n} item forever" },
  "Rules tagged {n} items": { one: "Rules tagged {n} item" },
  "{size} · {n} columns at your current window size": { one: "{size} · {n} column at your current window size" },
  "Brought back {n} items.": { one: "Brought back {n} item." },
  "Understands {n} items. Leaves memory after 5 minutes without a search.": {
    one: "Understands {n} item. Leaves memory after 5 minutes without a search.",
  },
  "{done} of {n} items. Search already uses what's been read.": {
    one: "{done} of {n} item. Search already uses what's been read.",
  },
  "{done} of {n} images.": { one: "{done} of {n} image." },
  "{n} pictures could not be described: {names}": { one: "{n} picture could not be described: {names}" },
  "{n} items": { one: "{n} item" },
  "{n} items found": { one: "{n} item found" },
  "Tag (verb)": "Tag",
  "Restore (window)": "Restore",
  "Saved (when)": "Saved",
  // Keys written for another desktop; on Linux the English text says what happens here.
  "Same as Windows": "Same as the system",
  "Start with Windows": "Start at login",
  "Light or dark glass, or follow Windows.": "Light or dark glass, or follow the system.",
  "The private bookmark manager for Windows: your library, on your computer.":
    "The private bookmark manager for Linux: your library, on your computer.",
};

// The active language. Set once per page load by `initLanguage`/`loadLocale`.
let currentCode = "en";
let currentLocale = "en";
let table: LocaleTable = {};

export function language(): string {
  return currentCode;
}

/** The locale used for plural rules, numbers, dates and relative times. */
export function formatLocale(): string {
  return currentLocale;
}

export function localeOf(code: string): string {
  return languages.find((l) => l.code === code)?.locale ?? "en";
}

function storage(): Storage | null {
  try {
    return window.localStorage;
  } catch {
    return null;
  }
}

/** The stored code when it is one of the six, else empty (also when storage can't be read). */
export function storedLanguage(): string {
  try {
    const v = storage()?.getItem("language") ?? "";
    return CODES.has(v) ? v : "";
  } catch {
    return "";
  }
}

/** Stored choice first, then the system's preferred languages, then English. */
export function chooseLanguage(stored: string, preferred: readonly string[]): string {
  if (CODES.has(stored)) return stored;
  for (const tag of preferred) {
    const primary = (tag.split("-")[0] ?? "").toLowerCase();
    if (CODES.has(primary)) return primary;
  }
  return "en";
}

function systemLanguages(): string[] {
  const nav = typeof navigator !== "undefined" ? navigator : undefined;
  if (!nav) return [];
  if (nav.languages && nav.languages.length) return [...nav.languages];
  return nav.language ? [nav.language] : [];
}

/** Makes `code` the active language with the given table (tests call this directly). */
export function setActiveLanguage(code: string, localeTable: LocaleTable = {}): void {
  currentCode = CODES.has(code) ? code : "en";
  currentLocale = localeOf(currentCode);
  table = localeTable;
}

const loaders: Record<string, () => Promise<{ default: LocaleTable }>> = {
  es: () => import("../locales/es"),
  pt: () => import("../locales/pt"),
  de: () => import("../locales/de"),
  fr: () => import("../locales/fr"),
  ja: () => import("../locales/ja"),
};

/** Chooses the language, sets the document language and loads the table; never throws. */
export async function loadLocale(): Promise<void> {
  const code = chooseLanguage(storedLanguage(), systemLanguages());
  setActiveLanguage(code);
  if (typeof document !== "undefined") document.documentElement.lang = currentLocale;
  const load = loaders[code];
  if (!load) return;
  try {
    setActiveLanguage(code, (await load()).default);
  } catch {
    // The interface stays in English for this page load.
    table = {};
  }
}

/** Stores the choice (empty removes it) and reloads: every module re-reads the language at start. */
export function setLanguage(code: string): void {
  try {
    const s = storage();
    if (code) s?.setItem("language", code);
    else s?.removeItem("language");
  } catch {
    // The reload still happens; the stored language then counts as absent.
  }
  window.location.reload();
}

const pluralRules = new Map<string, Intl.PluralRules>();
function pluralCategory(locale: string, n: unknown): string {
  const num = typeof n === "number" ? n : Number(n);
  if (n === undefined || n === null || Number.isNaN(num)) return "other";
  let rules = pluralRules.get(locale);
  if (!rules) {
    rules = new Intl.PluralRules(locale);
    pluralRules.set(locale, rules);
  }
  return rules.select(num);
}

const numberFormats = new Map<string, Intl.NumberFormat>();
function formatNumber(locale: string, n: number): string {
  let f = numberFormats.get(locale);
  if (!f) {
    f = new Intl.NumberFormat(locale);
    numberFormats.set(locale, f);
  }
  return f.format(n);
}

function lookup(text: string): { entry: string | PluralEntry; locale: string } {
  if (Object.prototype.hasOwnProperty.call(table, text)) return { entry: table[text], locale: currentLocale };
  if (Object.prototype.hasOwnProperty.call(englishPlurals, text)) return { entry: englishPlurals[text], locale: "en" };
  return { entry: text, locale: "en" };
}

function pick(text: string, entry: string | PluralEntry, category: string): string {
  if (typeof entry === "string") return entry;
  return entry[category] ?? entry.other ?? text;
}

const PLACEHOLDER = /\{(\w+)\}/g;

export type Values = Record<string, string | number | null | undefined>;

export function t(text: string, values?: Values): string {
  const { entry, locale } = lookup(text);
  const chosen = pick(text, entry, typeof entry === "string" ? "other" : pluralCategory(locale, values?.n));
  if (!values) return chosen;
  return chosen.replace(PLACEHOLDER, (whole, name: string) => {
    if (!Object.prototype.hasOwnProperty.call(values, name)) return whole;
    const v = values[name];
    if (typeof v === "number") return formatNumber(currentLocale, v);
    return String(v ?? "");
  });
}

// The keys with placeholders, as patterns that find a filled-in text's key and values.
let patterns: { table: LocaleTable; list: { key: string; names: string[]; re: RegExp }[] } | null = null;
function keyPatterns(): { key: string; names: string[]; re: RegExp }[] {
  if (patterns?.table === table) return patterns.list;
  const list = [];
  for (const key of new Set([...Object.keys(table), ...Object.keys(englishPlurals)])) {
    const names = [...key.matchAll(PLACEHOLDER)].map((m) => m[1]);
    // A key with little text of its own around its placeholders would find texts it never wrote.
    if (names.length === 0 || key.replace(PLACEHOLDER, "").trim().length < 8) continue;
    const source = key
      .split(PLACEHOLDER)
      .map((part, i) => (i % 2 === 1 ? "([\\s\\S]+?)" : part.replace(/[.*+?^${}()|[\]\\]/g, "\\$&")))
      .join("");
    list.push({ key, names, re: new RegExp(`^${source}$`) });
  }
  patterns = { table, list };
  return list;
}

/**
 * The translation of a text the native side wrote (an error or a status line): its own entry, or
 * the entry of the key whose placeholders it filled in ("The download stopped (timed out). Try
 * again." is "The download stopped ({reason}). Try again." with reason "timed out"), with the same
 * values filled into the translation; else the text as it came.
 */
export function tMessage(text: string): string {
  if (Object.prototype.hasOwnProperty.call(table, text)) return t(text);
  for (const { key, names, re } of keyPatterns()) {
    const m = re.exec(text);
    if (!m) continue;
    const values: Values = {};
    names.forEach((name, i) => (values[name] = m[i + 1]));
    return t(key, values);
  }
  return text;
}

/**
 * The translation split at its placeholders, each replaced by the slot of the same name. Plural
 * forms are not chosen here: always "other". The component layer turns the parts into a fragment.
 */
export function tParts<T>(text: string, slots: Record<string, T>): (string | T)[] {
  const { entry } = lookup(text);
  const chosen = pick(text, entry, "other");
  const parts: (string | T)[] = [];
  let last = 0;
  for (const m of chosen.matchAll(PLACEHOLDER)) {
    const name = m[1];
    if (!Object.prototype.hasOwnProperty.call(slots, name)) continue;
    if (m.index > last) parts.push(chosen.slice(last, m.index));
    parts.push(slots[name]);
    last = m.index + m[0].length;
  }
  if (last < chosen.length) parts.push(chosen.slice(last));
  return parts;
}

const KEY_NAMES: Record<string, Record<string, string>> = {
  de: { Ctrl: "Strg", Shift: "Umschalt", Space: "Leertaste", Delete: "Entf", Del: "Entf" },
  fr: { Shift: "Maj", Space: "Espace", Delete: "Suppr", Del: "Suppr", Enter: "Entrée", Esc: "Échap" },
  es: { Shift: "Mayús", Space: "Espacio", Delete: "Supr", Del: "Supr", Enter: "Intro" },
};

/** The shortcut text with the key names printed on this language's keyboards (whole words only). */
export function keyLabel(shortcut: string, code: string = currentCode): string {
  const names = KEY_NAMES[code];
  if (!names) return shortcut;
  return shortcut.replace(/[A-Za-z]+/g, (word) => names[word] ?? word);
}

/** The current table's plain entries (plural objects left out), for the native side's texts. */
export function plainTexts(): Record<string, string> {
  const out: Record<string, string> = {};
  for (const [k, v] of Object.entries(table)) if (typeof v === "string") out[k] = v;
  return out;
}

/**
 * The table sent to the native side at start. English sends an empty table: the native side keeps
 * the last table it received in this run, so without it the tray and dialogs would stay in the
 * language chosen before a switch back to English.
 */
export function nativeTexts(): Record<string, string> {
  return currentCode === "en" ? {} : plainTexts();
}
