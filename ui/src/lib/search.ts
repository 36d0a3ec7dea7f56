// Rules of the library header: tabs, placeholder, recent searches, filter chips.
import { sameFilter } from "./filter";
import type { Filter, LibraryStats, Space, TagCount } from "./types";

export const RECENT_SEARCHES_MAX = 5;

export const WHEN_VALUES: { value: string; chip: string; filterChip: string }[] = [
  { value: "today", chip: "Today", filterChip: "Saved today" },
  { value: "this week", chip: "This week", filterChip: "Saved this week" },
  { value: "this month", chip: "This month", filterChip: "Saved this month" },
  { value: "this year", chip: "This year", filterChip: "Saved this year" },
];

export const CLEARED_FILTER: Partial<Filter> = {
  query: "",
  kind: "",
  tag: "",
  color: "",
  status: "",
  space: "",
  when: "",
  favorite: false,
  broken: false,
};

/** The trimmed query goes first; an earlier entry equal to it ignoring case goes; at most 5 stay. */
export function addRecent(list: string[], query: string): string[] {
  const q = query.trim();
  if (!q) return list;
  const lower = q.toLowerCase();
  return [q, ...list.filter((s) => s.toLowerCase() !== lower)].slice(0, RECENT_SEARCHES_MAX);
}

/**
 * The saved search (not a collection) that names the view: the one the user opened (`opened`, its
 * id), while its filter still matches the current one except the query. Any saved search would
 * otherwise take over every view it happens to match: one of words only every unfiltered view, one
 * of unread items the Read later tab, one of a tag that tag chosen by hand.
 */
export function matchingSavedSearch(filter: Filter, spaces: Space[], opened: string): Space | undefined {
  if (!opened) return undefined;
  return spaces.find((s) => s.id === opened && !s.manual && sameFilter(s.filter, filter, "query"));
}

export type Tab = "everything" | "spaces" | "later" | null;

export function currentTab(mode: "library" | "trash" | "spaces", filter: Filter, spaces: Space[], opened: string): Tab {
  if (mode === "trash") return null;
  if (mode === "spaces" || filter.space || matchingSavedSearch(filter, spaces, opened)) return "spaces";
  if (filter.status) return "later";
  return "everything";
}

export function searchPlaceholder(filter: Filter, spaces: Space[], opened: string): { text: string; values?: Record<string, string> } {
  const space = (filter.space && spaces.find((s) => s.id === filter.space)) || matchingSavedSearch(filter, spaces, opened);
  if (space) return { text: "Search {space}…", values: { space: space.name } };
  if (filter.status === "unread") return { text: "Search your reading list…" };
  if (filter.status === "read") return { text: "Search what you've read…" };
  return { text: "Down the pebble hole…" };
}

/** Filters that light the dot on the filters button (status, space and sort don't). */
export function panelFiltersSet(f: Filter): boolean {
  return !!(f.kind || f.tag || f.color || f.favorite || f.broken || f.when);
}

export function chipRowShown(f: Filter): boolean {
  return !!(f.kind || f.tag || f.color || f.favorite || f.broken || f.status || f.when || f.space);
}

export function whenChipLabel(when: string): { text: string; values?: Record<string, string> } {
  const known = WHEN_VALUES.find((w) => w.value === when);
  return known ? { text: known.filterChip } : { text: "Saved {when}", values: { when } };
}

export function whenPopoverLabel(when: string): string {
  const known = WHEN_VALUES.find((w) => w.value === when);
  return known ? known.chip : when.charAt(0).toUpperCase() + when.slice(1);
}

/** The "Try" suggestions: the three most used tags and, with them, the most numerous kind. */
export function trySuggestions(tagCounts: TagCount[], stats: LibraryStats | null): { tags: string[]; kind: string } {
  const tags = [...tagCounts]
    .map((c, i) => ({ ...c, i }))
    .sort((a, b) => b.count - a.count || a.i - b.i)
    .slice(0, 3)
    .map((c) => c.tag);
  let kind = "";
  if (tags.length && stats?.kinds) {
    let best = 0;
    for (const [k, n] of Object.entries(stats.kinds)) if (n > best) [kind, best] = [k, n];
  }
  return { tags, kind };
}

export function topTags(tagCounts: TagCount[], n: number): string[] {
  return [...tagCounts]
    .map((c, i) => ({ ...c, i }))
    .sort((a, b) => b.count - a.count || a.i - b.i)
    .slice(0, n)
    .map((c) => c.tag);
}

export const HEX_COLOR = /^#[0-9a-fA-F]{6}$/;
