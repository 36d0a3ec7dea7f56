// Rules of the Spaces and Tags pages: tag names, the tag list's order, renames and merges, the
// space cards' summaries and the fan of pictures.
import type { Filter, Item, Space, TagCount } from "./types";

/** Trimmed, lower case, one leading "#" dropped, runs of white space turned into "-". */
export function normalizeTagName(text: string): string {
  return text.trim().toLowerCase().replace(/^#/, "").replace(/\s+/g, "-");
}

export type TagSort = "used" | "name";

const collator = () => new Intl.Collator(undefined);

/** The tags whose name contains the normalised find text, by count then name, or by name. */
export function shownTags(counts: readonly TagCount[], find: string, sort: TagSort): TagCount[] {
  const needle = normalizeTagName(find);
  const cmp = collator().compare;
  const list = counts.filter((c) => c.tag.includes(needle));
  return list.sort(sort === "name" ? (a, b) => cmp(a.tag, b.tag) : (a, b) => b.count - a.count || cmp(a.tag, b.tag));
}

/** The existing tag a rename would merge into, when the typed name is another tag's. */
export function mergeTarget(counts: readonly TagCount[], tag: string, typed: string): TagCount | null {
  const next = normalizeTagName(typed);
  if (!next || next === tag) return null;
  return counts.find((c) => c.tag === next) ?? null;
}

/** The new name to send for a rename, or null when nothing is to be sent. */
export function tagRenameTarget(tag: string, typed: string): string | null {
  const next = normalizeTagName(typed);
  return next && next !== tag ? next : null;
}

/** The name a space's name field hands on: the trimmed text, or null when it is blank. */
export function spaceNameInput(text: string): string | null {
  const trimmed = text.trim();
  return trimmed ? trimmed : null;
}

/** The list after renaming one space, or null when the name is empty or unchanged. */
export function renamedSpaces(spaces: readonly Space[], id: string, name: string | null): Space[] | null {
  const target = spaces.find((s) => s.id === id);
  if (!target || !name || name === target.name) return null;
  return spaces.map((s) => (s.id === id ? { ...s, name } : s));
}

export interface SpaceSummary {
  pictures: Item[];
  count: number | null;
}

export interface SummaryApi {
  list(filter: Filter, offset: number, limit: number): Promise<Item[]>;
  count(filter: Filter): Promise<number>;
}

/** Asks every space at once; a failed list counts as empty and a failed count as unknown. */
export async function loadSummaries(
  api: SummaryApi,
  spaces: readonly Space[],
  hasPicture: (item: Item) => boolean,
): Promise<Record<string, SpaceSummary>> {
  const answers = await Promise.all(
    spaces.map(async (s) => {
      const [items, count] = await Promise.all([
        api.list(s.filter, 0, 24).catch(() => [] as Item[]),
        api.count(s.filter).then(
          (n) => n as number | null,
          () => null,
        ),
      ]);
      return [s.id, { pictures: items.filter(hasPicture).slice(0, 3), count }] as const;
    }),
  );
  return Object.fromEntries(answers);
}

/** Each picture's offset from the middle of the fan and its layer (the middle one on top). */
export function fanSlots(n: number): { k: number; layer: number }[] {
  return Array.from({ length: n }, (_, i) => {
    const k = i - (n - 1) / 2;
    return { k, layer: 3 - Math.abs(k) };
  });
}

/** The fan's transform of one picture, at rest or lifted (hover or keyboard focus). */
export function fanTransform(k: number, lifted: boolean): string {
  return lifted ? `translate(${k * 50}px, -6px) rotate(${k * 12}deg)` : `translate(${k * 30}px, 0px) rotate(${k * 7}deg)`;
}

/** Two-press delete of a tag row: the first press arms the row, the second (same row) fires. */
export function pressDelete(armed: string | null, tag: string): { armed: string | null; fire: boolean } {
  return armed === tag ? { armed: null, fire: true } : { armed: tag, fire: false };
}
