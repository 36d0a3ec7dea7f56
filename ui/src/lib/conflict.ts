// An edit refused because another program saved the item meanwhile, made again on top of what that
// program stored: a three-way merge per field the user changed (tags as a set). What merges cleanly
// is taken at once; where both sides changed the same lines, the user chooses.
import { isClean, joinParts, mergeTexts, type MergePart } from "./merge";
import { joinTags, splitTags, type Fields } from "./panel";

/** A refused edit waiting for the user's choice. */
export interface Conflict {
  /** The fields the refused edit was made on. */
  base: Fields;
  /** The fields as the other program stored them; null while they are being read. */
  theirs: Fields | null;
}

export const FIELD_LABELS: [keyof Fields, string][] = [
  ["title", "Title"],
  ["content", "Note"],
  ["note", "Notes"],
  ["tags", "Tags"],
];

/** One field the user changed, merged with the stored one. */
export interface FieldMerge {
  key: keyof Fields;
  label: string;
  parts: MergePart[];
}

const tagKey = (tag: string) => tag.toLowerCase().replace(/^#+/, "");

/**
 * Tags merged as a set: a tag either side added is kept, one either side removed is gone, and the
 * user's spelling of a tag wins. Where one side removed a tag that the other kept but wrote anew
 * (another spelling), the two clash: the user chooses between the tag and nothing.
 */
export function mergeTagSets(base: string, mine: string, theirs: string): MergePart[] {
  const index = (text: string) => new Map(splitTags(text).map((t) => [tagKey(t), t]));
  const [b, m, t] = [index(base), index(mine), index(theirs)];
  const parts: MergePart[] = [];
  const ok = (tag: string) => {
    const last = parts.at(-1);
    if (last && "ok" in last) last.ok.push(tag);
    else parts.push({ ok: [tag] });
  };
  const keys = [...new Set([...t.keys(), ...m.keys(), ...b.keys()])];
  for (const key of keys) {
    const [inBase, inMine, inTheirs] = [b.get(key), m.get(key), t.get(key)];
    if (inMine !== undefined && inTheirs !== undefined) ok(inMine !== inBase ? inMine : inTheirs);
    else if (inBase === undefined) ok((inMine ?? inTheirs)!);
    else {
      // Removed on one side: gone, unless the other side wrote it anew.
      const kept = inMine ?? inTheirs;
      if (kept === undefined || kept === inBase) continue;
      parts.push({ clash: { mine: inMine ? [inMine] : [], base: [inBase], theirs: inTheirs ? [inTheirs] : [] } });
    }
  }
  return parts;
}

/** The three-way merge of every field the user changed since `base`, on top of `theirs`. */
export function planMerge(base: Fields, mine: Fields, theirs: Fields): FieldMerge[] {
  return FIELD_LABELS.filter(([key]) => mine[key] !== base[key]).map(([key, label]) => ({
    key,
    label,
    parts: key === "tags" ? mergeTagSets(base.tags, mine.tags, theirs.tags) : mergeTexts(base[key], mine[key], theirs[key]),
  }));
}

export const planIsClean = (plan: FieldMerge[]) => plan.every((f) => isClean(f.parts));

/** The stored fields with the merged ones in place, each clash of field i given `chosen[i]`. */
export function mergedFields(plan: FieldMerge[], theirs: Fields, chosen: string[][] = []): Fields {
  const merged = { ...theirs };
  plan.forEach((f, i) => {
    const text = joinParts(f.parts, chosen[i]);
    merged[f.key] = f.key === "tags" ? joinTags(splitTags(text)) : text;
  });
  return merged;
}
