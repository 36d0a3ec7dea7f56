// Three-way merge of a text by lines: the user's edit made on `base` applied again on top of the
// text another program saved meanwhile (`theirs`).

interface Hunk {
  /** The replaced lines of the base: [from, to). */
  from: number;
  to: number;
  lines: string[];
}

/** The hunks turning `a` into `b`, from a longest common subsequence of their lines. */
function hunks(a: string[], b: string[]): Hunk[] {
  // The unchanged ends are most of a note: only the middle goes through the table.
  let start = 0;
  while (start < a.length && start < b.length && a[start] === b[start]) start++;
  let endA = a.length;
  let endB = b.length;
  while (endA > start && endB > start && a[endA - 1] === b[endB - 1]) {
    endA--;
    endB--;
  }
  const n = endA - start;
  const m = endB - start;
  if (n * m > 4_000_000) return [{ from: start, to: endA, lines: b.slice(start, endB) }];
  // lcs[i][j]: the common lines of a[start+i..endA) and b[start+j..endB).
  const lcs = Array.from({ length: n + 1 }, () => new Uint32Array(m + 1));
  for (let i = n - 1; i >= 0; i--)
    for (let j = m - 1; j >= 0; j--)
      lcs[i][j] = a[start + i] === b[start + j] ? lcs[i + 1][j + 1] + 1 : Math.max(lcs[i + 1][j], lcs[i][j + 1]);
  const out: Hunk[] = [];
  let i = 0;
  let j = 0;
  let open: Hunk | null = null;
  const close = () => {
    if (open) out.push(open);
    open = null;
  };
  while (i < n || j < m) {
    if (i < n && j < m && a[start + i] === b[start + j]) {
      close();
      i++;
      j++;
    } else if (j < m && (i === n || lcs[i][j + 1] >= lcs[i + 1][j])) {
      open ??= { from: start + i, to: start + i, lines: [] };
      open.lines.push(b[start + j++]);
    } else {
      open ??= { from: start + i, to: start + i, lines: [] };
      open.to = start + ++i;
    }
  }
  close();
  return out;
}

const touches = (x: Hunk, y: Hunk) => x.from < y.to && y.from < x.to;
const sameInsertion = (x: Hunk, y: Hunk) => x.from === y.from && (x.from === x.to || y.from === y.to);

/**
 * `mine`'s changes of `base` applied to `theirs`; null when both changed the same lines (or both
 * added lines at the same place) differently.
 */
export function mergeText(base: string, mine: string, theirs: string): string | null {
  if (mine === base || mine === theirs) return theirs;
  if (theirs === base) return mine;
  const b = base.split("\n");
  const ours = hunks(b, mine.split("\n"));
  const other = hunks(b, theirs.split("\n"));
  const all: Hunk[] = [...other];
  for (const h of ours) {
    const clash = other.find((o) => touches(h, o) || sameInsertion(h, o));
    if (!clash) all.push(h);
    else if (clash.from !== h.from || clash.to !== h.to || clash.lines.join("\n") !== h.lines.join("\n")) return null;
  }
  all.sort((x, y) => x.from - y.from || x.to - y.to);
  const out: string[] = [];
  let at = 0;
  for (const h of all) {
    out.push(...b.slice(at, h.from), ...h.lines);
    at = Math.max(at, h.to);
  }
  out.push(...b.slice(at));
  return out.join("\n");
}
