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

function hunks(base: string[], side: string[], name: Hunk["side"]): Hunk[] {
  const out: Hunk[] = [];
  let o = 0;
  let x = 0;
  let open: Hunk | null = null;
  for (const part of diffArrays(base, side)) {
    const n = part.count ?? part.value.length;
    if (!part.added && !part.removed) {
      if (open) out.push(open);
      open = null;
      o += n;
      x += n;
      continue;
    }
    open ??= { oStart: o, oLen: 0, xStart: x, xLen: 0, side: name };
    if (part.removed) {
      open.oLen += n;
      o += n;
    } else {
      open.xLen += n;
      x += n;
    }
  }
  if (open) out.push(open);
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

/** The text of merged parts, each clash replaced by the text chosen for it, in order. */
export function joinParts(parts: MergePart[], chosen: string[] = []): string {
  let clash = 0;
  return parts.map((p) => ("ok" in p ? p.ok.join("\n") : (chosen[clash++] ?? p.clash.mine.join("\n")))).join("\n");
}

/** `mine`'s changes of `base` applied to `theirs`; null when they clash. */
export function mergeText(base: string, mine: string, theirs: string): string | null {
  const parts = mergeTexts(base, mine, theirs);
  return isClean(parts) ? joinParts(parts) : null;
}
