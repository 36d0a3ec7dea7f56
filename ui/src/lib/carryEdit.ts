// An edit carried over to the text it was made on in other words. The note editor writes a block in
// its own forms ("*" for emphasis, two spaces before a line break, "&amp;" for "&"); the file may
// say the same thing in other forms ("_", a bare line feed, "&#38;"). Given the block as the editor
// writes it before the user's change (`before`), after it (`after`), and the block as the file has
// it (`source`), the changed characters are found by a character diff of before and after, placed
// in the source through a character alignment of before and source, and everything else of the
// source stays as it was. Whether the result still reads as `after` is the caller's to check.
import { diffArrays, diffChars, type ChangeObject } from "diff";

/** Past this many differing characters either diff gives up: the caller writes the block anew. */
const MAX_EDIT = 2000;
/** Blocks longer than this together are not aligned at all (the diff's cost grows with both). */
const MAX_ALIGNED = 200_000;

/**
 * The character diff of two texts, their common start and end taken apart first (an edit is
 * mostly a few characters in a long block); null past MAX_EDIT differences.
 */
function diffOf(a: string, b: string): ChangeObject<string>[] | null {
  let start = 0;
  const most = Math.min(a.length, b.length);
  while (start < most && a[start] === b[start]) start++;
  let end = 0;
  while (end < most - start && a[a.length - 1 - end] === b[b.length - 1 - end]) end++;
  // Never between the halves of a surrogate pair.
  if (start > 0 && /[\uD800-\uDBFF]/.test(a[start - 1])) start--;
  if (end > 0 && /[\uDC00-\uDFFF]/.test(a[a.length - end])) end--;
  const middle = diffChars(a.slice(start, a.length - end), b.slice(start, b.length - end), { maxEditLength: MAX_EDIT });
  if (!middle) return null;
  const same = (value: string): ChangeObject<string>[] => (value ? [{ value, count: value.length, added: false, removed: false }] : []);
  return [...same(a.slice(0, start)), ...middle, ...same(a.slice(a.length - end))];
}

/** A stretch of `before` and where it stands in the other text; `same` when the text is equal. */
export interface Segment {
  from: number;
  to: number;
  otherFrom: number;
  otherTo: number;
  same: boolean;
}

/** `before` in stretches: equal in both texts, or different (neighbouring parts of one kind merged). */
function segments(parts: ChangeObject<string>[]): Segment[] {
  const out: Segment[] = [];
  let at = 0;
  let other = 0;
  for (const part of parts) {
    const n = part.value.length;
    const same = !part.added && !part.removed;
    const last = out.at(-1);
    const open = last && last.same === same ? last : null;
    const seg = open ?? { from: at, to: at, otherFrom: other, otherTo: other, same };
    if (!open) out.push(seg);
    if (!part.added) seg.to = at += n;
    if (!part.removed) seg.otherTo = other += n;
  }
  return out;
}

interface Edit {
  from: number;
  to: number;
  text: string;
}

/** The replacements that turn `before` into `after`, as ranges of `before`. */
function editsOf(parts: ChangeObject<string>[], after: string): Edit[] {
  return segments(parts)
    .filter((s) => !s.same)
    .map((s) => ({ from: s.from, to: s.to, text: after.slice(s.otherFrom, s.otherTo) }));
}

/** Where each stretch of `before` stands in `source`; null when they differ too much to align. */
export function alignment(before: string, source: string): Segment[] | null {
  if (before.length + source.length > MAX_ALIGNED) return null;
  const parts = diffOf(before, source);
  return parts ? segments(parts) : null;
}

/**
 * `source` with the change from `before` to `after`, or null when the texts differ too much to
 * align them. `known` is `alignment(before, source)`, for a caller that keeps it.
 */
export function carryEdit(before: string, after: string, source: string, known?: Segment[] | null): string | null {
  if (before === source) return after;
  if (before === after) return source;
  const align = known === undefined ? alignment(before, source) : known;
  const changes = align && diffOf(before, after);
  if (!changes || !align) return null;
  const edits = editsOf(changes, after);

  // An edit that starts or ends inside a stretch written differently takes in the whole stretch:
  // the source's form of it cannot be cut where the editor's form is cut.
  const inside = (p: number) => align.find((s) => !s.same && s.from < p && p < s.to);
  const groups: { from: number; to: number; edits: Edit[] }[] = [];
  for (const e of edits) {
    const from = inside(e.from)?.from ?? e.from;
    const to = inside(e.to)?.to ?? e.to;
    const last = groups.at(-1);
    if (last && from < last.to) {
      last.to = Math.max(last.to, to);
      last.edits.push(e);
    } else groups.push({ from, to, edits: [e] });
  }

  let out = "";
  let kept = 0;
  for (const g of groups) {
    let text = "";
    let at = g.from;
    for (const e of g.edits) {
      text += before.slice(at, e.from) + e.text;
      at = e.to;
    }
    text += before.slice(at, g.to);
    const from = g.from === g.to ? insertionPoint(align, g.from) : startOf(align, g.from);
    const to = g.from === g.to ? from : endOf(align, g.to);
    out += source.slice(kept, from) + text;
    kept = to;
  }
  return out + source.slice(kept);
}

/** Where a range starting at `p` (never inside a differing stretch) starts in the source. */
function startOf(align: Segment[], p: number): number {
  for (const s of align) {
    if (s.same && s.from <= p && p < s.to) return s.otherFrom + (p - s.from);
    if (!s.same && s.from === p) return s.otherFrom;
  }
  return align.at(-1)?.otherTo ?? 0;
}

/** Where a range ending at `p` (never inside a differing stretch) ends in the source. */
function endOf(align: Segment[], p: number): number {
  for (const s of align) {
    if (s.same && s.from < p && p <= s.to) return s.otherFrom + (p - s.from);
    if (!s.same && s.to === p && s.from < p) return s.otherTo;
  }
  return startOf(align, p);
}

/** Where text typed at `p` goes in the source: with the equal text before it, else after it. */
function insertionPoint(align: Segment[], p: number): number {
  const before = align.find((s) => s.same && s.from < p && p <= s.to);
  if (before) return before.otherFrom + (p - before.from);
  const after = align.find((s) => s.same && s.from === p);
  if (after) return after.otherFrom;
  const differing = align.find((s) => !s.same && (s.from === p || s.to === p));
  if (differing) return differing.from === p ? differing.otherFrom : differing.otherTo;
  return 0;
}

// A table row or delimiter row with its spacing and dash runs left out: the editor pads every cell
// of a column to the widest, so one longer cell changes the spacing of every row.
const tableLayout = (line: string) =>
  line
    .trim()
    .replace(/\s+/g, " ")
    .replace(/-+/g, "-")
    .replace(/ ?\| ?/g, "|");

/**
 * `carried` with every table row that differs from the source's row only in its spacing (or in its
 * delimiter row's dashes) as the source has it; null when there is none.
 */
export function keepTableLayout(carried: string, source: string): string | null {
  if (!source.includes("|")) return null;
  const split = (text: string) => text.match(/[^\n]*\n|[^\n]+$/g) ?? [];
  const lines = split(carried);
  const was = split(source);
  let restored = false;
  let at = 0;
  let wasAt = 0;
  const parts = diffArrays(was, lines);
  for (let k = 0; k < parts.length; k++) {
    const part = parts[k];
    const n = part.value.length;
    const next = parts[k + 1];
    if (part.removed && next?.added && next.value.length === n) {
      for (let i = 0; i < n; i++) {
        const old = was[wasAt + i];
        if (old.includes("|") && lines[at + i].includes("|") && tableLayout(old) === tableLayout(lines[at + i])) {
          // The line end stays the carried line's own; only the row's text goes back.
          lines[at + i] = old.replace(/\r?\n$/, "") + lines[at + i].slice(lines[at + i].replace(/\r?\n$/, "").length);
          restored = true;
        }
      }
      wasAt += n;
      at += n;
      k++;
    } else if (part.removed) wasAt += n;
    else if (part.added) at += n;
    else {
      wasAt += n;
      at += n;
    }
  }
  return restored ? lines.join("") : null;
}
