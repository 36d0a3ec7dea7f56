// The filter vocabulary every screen shares: the empty filter, item kinds and sort options.
import { tzOffset } from "./tz";
import type { Filter } from "./types";

export const emptyFilter: Filter = Object.freeze({
  query: "",
  kind: "",
  tag: "",
  color: "",
  favorite: false,
  sort: "",
  broken: false,
  status: "",
  space: "",
  when: "",
}) as Filter;

/** Sort alone does not make a view "filtered": it shows the same items. */
export function isFiltered(f: Filter): boolean {
  return !!(f.query || f.kind || f.tag || f.color || f.favorite || f.broken || f.status || f.space || f.when);
}

/** Whether two filters are equal in every field (missing fields read as the empty filter's), or in every field but except. */
export function sameFilter(a: Filter, b: Filter, except?: keyof Filter): boolean {
  const fa = { ...emptyFilter, ...a };
  const fb = { ...emptyFilter, ...b };
  return (Object.keys(emptyFilter) as (keyof Filter)[]).every((k) => k === except || fa[k] === fb[k]);
}

export function withTz(filter: Filter): Filter & { tz: number } {
  return { ...emptyFilter, ...filter, tz: tzOffset() };
}

export interface KindInfo {
  label: string;
  one: string;
  /** lucide icon name; the component layer maps it to the drawing */
  icon: string;
  /** palette name whose value each theme sets */
  color: string;
}

export const kinds: Record<string, KindInfo> = {
  "": { label: "Everything", one: "Item", icon: "layout-grid", color: "indigo" },
  bookmark: { label: "Bookmarks", one: "Bookmark", icon: "bookmark", color: "sky" },
  quote: { label: "Quotes", one: "Quote", icon: "quote", color: "amber" },
  note: { label: "Notes", one: "Note", icon: "sticky-note", color: "emerald" },
  image: { label: "Images", one: "Image", icon: "image", color: "fuchsia" },
  // "PDF" is the same word in every language the app speaks, so it is not translated.
  pdf: { label: "PDFs", one: "PDF", icon: "file-text", color: "rose" },
};

export const kindOrder = ["bookmark", "quote", "note", "image", "pdf"] as const;

export function kindOf(kind: string): KindInfo {
  return kinds[kind] ?? kinds[""];
}

export const sortOptions: { key: string; label: string }[] = [
  { key: "", label: "Newest first" },
  { key: "oldest", label: "Oldest first" },
  { key: "title", label: "Title A–Z" },
  { key: "site", label: "Website" },
];

export const dragType = "application/x-brightfold-ids";
