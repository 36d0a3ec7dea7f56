// Three-way merge of a text by lines (diff3): the user's edit made on `base` applied again on top of
// the text another program saved meanwhile (`theirs`). The two line diffs are the `diff` package's
// (Myers), which aligns repeated lines as `git merge-file` does, so a clean merge is the one git
// makes; where both sides changed the same lines differently, or added lines at the same place,
// the part is a clash, left to the user.
import { diffArrays } from "diff";

/** Lines both sides changed differently: what each side has there, and what the base had. */
export interface Clash {
  mine: string[];
  base: string[];
  theirs: string[];
}

/** The merged text in order: lines that merged cleanly, and clashes. */
export type MergePart = { ok: string[] } | { clash: Clash };

interface Hunk {
  /** The replaced lines of the base, [oStart, oStart + oLen), and what stands there on the side. */
  oStart: number;
  oLen: number;
  xStart: number;
  xLen: number;
  side: "mine" | "theirs";
}

/**
 * Which lines of `base` the side removed and which of its lines it added, by the `diff` package's
 * line diff.
 */
function changedLines(base: string[], side: string[]): { removed: boolean[]; added: boolean[] } {
  const removed = base.map(() => false);
  const added = side.map(() => false);
  let o = 0;
  let x = 0;
  for (const part of diffArrays(base, side)) {
    const n = part.count ?? part.value.length;
    if (part.removed) removed.fill(true, o, (o += n));
    else if (part.added) added.fill(true, x, (x += n));
    else {
      o += n;
      x += n;
    }
  }
  return { removed, added };
}

/** A run of changed lines [start, end) of one text; empty where an unchanged line follows one. */
interface Group {
  start: number;
  end: number;
}

/**
 * Where a run of changed lines can slide over equal lines (a repeated line), the diffs can say the
 * same change in several ways, and the merge then changes another copy of the line. git slides each
 * run as far down as it goes, unless sliding it up lines it up with a change of the other text; this
 * does the same (git's "change compaction", without its indent heuristic, which merge-file does not
 * use), so a merge here changes the copies git's merge changes. `changed` is `lines`' flags,
 * `other` those of the text it was compared with: their runs pair up in order, one for one.
 */
function compact(lines: string[], changed: boolean[], other: boolean[]): void {
  const on = (flags: boolean[], i: number) => i >= 0 && i < flags.length && flags[i];
  const first = (flags: boolean[]): Group => {
    let end = 0;
    while (on(flags, end)) end++;
    return { start: 0, end };
  };
  const next = (flags: boolean[], g: Group): boolean => {
    if (g.end === flags.length) return false;
    g.start = g.end + 1;
    for (g.end = g.start; on(flags, g.end); g.end++);
    return true;
  };
  const previous = (flags: boolean[], g: Group): boolean => {
    if (g.start === 0) return false;
    g.end = g.start - 1;
    for (g.start = g.end; on(flags, g.start - 1); g.start--);
    return true;
  };
  const slideDown = (g: Group): boolean => {
    if (g.end >= lines.length || lines[g.start] !== lines[g.end]) return false;
    changed[g.start++] = false;
    changed[g.end++] = true;
    while (on(changed, g.end)) g.end++;
    return true;
  };
  const slideUp = (g: Group): boolean => {
    if (g.start === 0 || lines[g.start - 1] !== lines[g.end - 1]) return false;
    changed[--g.start] = true;
    changed[--g.end] = false;
    while (on(changed, g.start - 1)) g.start--;
    return true;
  };
  const g = first(changed);
  const go = first(other);
  for (;;) {
    if (g.end !== g.start) {
      let size: number;
      let earliestEnd: number;
      let endMatchingOther: number;
      do {
        size = g.end - g.start;
        endMatchingOther = -1;
        while (slideUp(g)) previous(other, go);
        earliestEnd = g.end;
        if (go.end > go.start) endMatchingOther = g.end;
        while (slideDown(g)) {
          next(other, go);
          if (go.end > go.start) endMatchingOther = g.end;
        }
      } while (size !== g.end - g.start);
      if (g.end !== earliestEnd && endMatchingOther !== -1)
        while (go.end === go.start) {
          slideUp(g);
          previous(other, go);
        }
    }
    if (!next(changed, g) || !next(other, go)) return;
  }
}

function hunks(base: string[], side: string[], name: Hunk["side"]): Hunk[] {
  const { removed, added } = changedLines(base, side);
  compact(base, removed, added);
  compact(side, added, removed);
  const out: Hunk[] = [];
  let o = 0;
  let x = 0;
  while (o < base.length || x < side.length) {
    if (o < base.length && x < side.length && !removed[o] && !added[x]) {
      o++;
      x++;
      continue;
    }
    const hunk: Hunk = { oStart: o, oLen: 0, xStart: x, xLen: 0, side: name };
    for (; o < base.length && removed[o]; o++) hunk.oLen++;
    for (; x < side.length && added[x]; x++) hunk.xLen++;
    // The unchanged lines of both pair up one for one: a run that changes nothing cannot be.
    if (!hunk.oLen && !hunk.xLen) throw new Error("line diff out of step");
    out.push(hunk);
  }
  return out;
}

const same = (a: string[], b: string[]) => a.length === b.length && a.every((l, i) => l === b[i]);

/** The merge of two sides' line changes of `base`, part by part. */
export function mergeParts(base: string[], mine: string[], theirs: string[]): MergePart[] {
  const all = [...hunks(base, mine, "mine"), ...hunks(base, theirs, "theirs")].sort(
    (x, y) => x.oStart - y.oStart || (x.side === y.side ? 0 : x.side === "mine" ? -1 : 1),
  );
  const parts: MergePart[] = [];
  const ok = (lines: string[]) => {
    if (!lines.length) return;
    const last = parts.at(-1);
    if (last && "ok" in last) last.ok.push(...lines);
    else parts.push({ ok: [...lines] });
  };
  // Lines both sides begin or end the clash with are theirs in common: only the rest clashes.
  const clash = (m: string[], b: string[], t: string[]) => {
    let head = 0;
    while (head < m.length && head < t.length && m[head] === t[head]) head++;
    let tail = 0;
    while (tail < m.length - head && tail < t.length - head && m[m.length - 1 - tail] === t[t.length - 1 - tail]) tail++;
    ok(m.slice(0, head));
    parts.push({ clash: { mine: m.slice(head, m.length - tail), base: b, theirs: t.slice(head, t.length - tail) } });
    ok(m.slice(m.length - tail));
  };
  let at = 0;
  for (let i = 0; i < all.length;) {
    // Changes of overlapping lines form one group, and so do lines added at the same place (their
    // order is not known); a change next to a change of the other side merges.
    const lo = all[i].oStart;
    let hi = lo + all[i].oLen;
    const group = [all[i++]];
    while (i < all.length && (all[i].oStart < hi || (all[i].oStart === hi && group.some((h) => h.oStart === hi)))) {
      hi = Math.max(hi, all[i].oStart + all[i].oLen);
      group.push(all[i++]);
    }
    ok(base.slice(at, lo));
    at = hi;
    // What a side has in place of base[lo, hi).
    const side = (name: Hunk["side"], text: string[]) => {
      const hs = group.filter((h) => h.side === name);
      if (!hs.length) return null;
      const first = hs[0];
      const last = hs[hs.length - 1];
      return text.slice(first.xStart - (first.oStart - lo), last.xStart + last.xLen + (hi - last.oStart - last.oLen));
    };
    const m = side("mine", mine);
    const t = side("theirs", theirs);
    if (m && t && !same(m, t)) clash(m, base.slice(lo, hi), t);
    else ok(m ?? t ?? []);
  }
  ok(base.slice(at));
  return parts;
}

/** The three-way merge of texts by lines. */
export function mergeTexts(base: string, mine: string, theirs: string): MergePart[] {
  if (mine === base || mine === theirs) return [{ ok: theirs.split("\n") }];
  if (theirs === base) return [{ ok: mine.split("\n") }];
  return mergeParts(base.split("\n"), mine.split("\n"), theirs.split("\n"));
}

export const isClean = (parts: MergePart[]) => parts.every((p) => "ok" in p);

/** The lines of a text chosen for a clash: nothing chosen (an empty side) is no line at all. */
const chosenLines = (text: string) => (text === "" ? [] : text.split("\n"));

/** The text of merged parts, each clash replaced by the text chosen for it, in order. */
export function joinParts(parts: MergePart[], chosen: string[] = []): string {
  let clash = 0;
  return parts.flatMap((p) => ("ok" in p ? p.ok : chosenLines(chosen[clash++] ?? p.clash.mine.join("\n")))).join("\n");
}

const LIST_LINE = /^\s*(?:[-*+]|\d+[.)])\s/;

/**
 * Both sides of a clash kept, the user's first: separate lines of a list or a plain text, separate
 * paragraphs of Markdown (one line break would join them into one paragraph). An empty side adds
 * nothing.
 */
export function keepBoth(mine: string, theirs: string, markdown: boolean): string {
  if (!mine || !theirs) return mine || theirs;
  const lists = LIST_LINE.test(mine.split("\n").at(-1)!) && LIST_LINE.test(theirs.split("\n")[0]);
  return `${mine}${markdown && !lists ? "\n\n" : "\n"}${theirs}`;
}

/** `mine`'s changes of `base` applied to `theirs`; null when they clash. */
export function mergeText(base: string, mine: string, theirs: string): string | null {
  const parts = mergeTexts(base, mine, theirs);
  return isClean(parts) ? joinParts(parts) : null;
}
