import { spawnSync } from "node:child_process";
import { mkdirSync, mkdtempSync, readFileSync, rmSync, writeFileSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { describe, expect, it } from "vitest";
import { isClean, joinParts, keepBoth, mergeText, mergeTexts, type MergePart } from "./merge";

describe("mergeText", () => {
  const base = "One.\n\nTwo.";
  it.each([
    [
      "a word typed at the end and a paragraph added after it",
      base,
      "One.\n\nTwo. word",
      "One.\n\nTwo.\n\nThree.",
      "One.\n\nTwo. word\n\nThree.",
    ],
    ["edits of different paragraphs", base, "One!\n\nTwo.", "One.\n\nTwo?", "One!\n\nTwo?"],
    ["the same edit on both sides", base, "One.\n\nTwo!", "One.\n\nTwo!", "One.\n\nTwo!"],
    ["a line removed here, one added there", base, "Two.", "One.\n\nTwo.\n\nThree.", "Two.\n\nThree."],
    ["only theirs changed", base, base, "Zero.\n\n" + base, "Zero.\n\n" + base],
    ["only mine changed", base, "One.", base, "One."],
    // Repeated lines: each side's change is made on the copy git's diff names, never both copies.
    [
      "a heading added and one of two blank lines gone on each side",
      "Pack the tent.\n\n\nBuy fuel.",
      "# Trip\nPack the tent.\n\nBuy fuel.",
      "Pack the tent.\n\nBuy fuel.",
      "# Trip\nPack the tent.\n\nBuy fuel.",
    ],
    [
      "the same milk removed on both sides, a line added on one",
      "- milk\n- eggs\n- milk\n- bread",
      "- eggs\n- milk\n- bread\n- tea",
      "- eggs\n- milk\n- bread",
      "- eggs\n- milk\n- bread\n- tea",
    ],
    ["both changed the same line", base, "One.\n\nTwo, mine.", "One.\n\nTwo, theirs.", null],
    ["both added at the same place", base, base + "\n\nMine.", base + "\n\nTheirs.", null],
  ])("%s", (_what, from, mine, theirs, merged) => {
    expect(mergeText(from, mine, theirs)).toBe(merged);
  });
});

describe("repeated lines, as git merges them", () => {
  it.each([
    // One side edits the third of four copies, the other drops one: two plain copies remain.
    ["- milk\n- milk\n- milk\n- milk\n", "- milk\n- milk\n- milk!\n- milk\n", "- milk\n- milk\n- milk\n", "- milk\n- milk\n- milk!\n"],
    ["- milk\n- eggs\n- milk\n", "- milk\n- eggs\n- milk\n- milk\n", "- milk!\n- eggs\n- milk\n", "- milk!\n- eggs\n- milk\n- milk\n"],
    ["tea\n\n\ntea\n", "tea\n\ntea\n", "tea\n\n\ntea\ntea\n", "tea\n\ntea\ntea\n"],
  ])("%j", (base, mine, theirs, merged) => {
    expect(mergeText(base, mine, theirs)).toBe(merged);
  });
});

describe("choices", () => {
  it("adds no line for an empty side chosen, or kept with the other", () => {
    const parts = mergeTexts("One.\n\nTwo.\n\nEnd.", "One.\n\nTwo, mine.\n\nEnd.", "One.\n\n\nEnd.");
    const side = (p: MergePart[]) => (p.find((x) => "clash" in x) as { clash: { mine: string[]; theirs: string[] } }).clash;
    expect(side(parts)).toEqual({ mine: ["Two, mine."], base: ["Two."], theirs: [] });
    expect(joinParts(parts, [""])).toBe("One.\n\n\nEnd.");
    expect(joinParts(parts, [keepBoth("Two, mine.", "", true)])).toBe("One.\n\nTwo, mine.\n\nEnd.");
  });

  it.each([
    ["paragraphs of Markdown", "Mine.", "Theirs.", true, "Mine.\n\nTheirs."],
    ["items of a Markdown list", "- mine", "- theirs", true, "- mine\n- theirs"],
    ["lines of a plain text", "Mine.", "Theirs.", false, "Mine.\nTheirs."],
    ["an empty side", "", "Theirs.", true, "Theirs."],
  ])("keeps both as %s", (_what, mine, theirs, markdown, both) => {
    expect(keepBoth(mine, theirs, markdown)).toBe(both);
  });
});

describe("a clash", () => {
  it("keeps every clean part and holds both sides of the clashing lines", () => {
    const parts = mergeTexts(
      "Alpha.\n\nBravo.\n\nCharlie.",
      "Alpha.\n\nBravo. TYPED\n\nCharlie.",
      "Alpha, edited.\n\nBravo, edited.\n\nCharlie.",
    );
    expect(isClean(parts)).toBe(false);
    expect(parts).toEqual([
      { ok: ["Alpha, edited.", ""] },
      { clash: { mine: ["Bravo. TYPED"], base: ["Bravo."], theirs: ["Bravo, edited."] } },
      { ok: ["", "Charlie."] },
    ]);
    // The user's choice goes in place of the clash; the other program's Alpha stays.
    expect(joinParts(parts, ["Bravo, edited. TYPED"])).toBe("Alpha, edited.\n\nBravo, edited. TYPED\n\nCharlie.");
  });

  it("leaves out the lines both sides begin and end it with", () => {
    const parts = mergeTexts("a\nb\nc", "a\nx\nmine\ny\nc", "a\nx\ntheirs\ny\nc");
    expect(parts).toEqual([{ ok: ["a", "x"] }, { clash: { mine: ["mine"], base: ["b"], theirs: ["theirs"] } }, { ok: ["y", "c"] }]);
  });
});

// The same cases through `git merge-file`: wherever git merges cleanly, the merge here gives the
// same text, copies and order of repeated lines included (a clash here where git merged would show
// the user a choice, never lose a line, and stays rare).
interface Case {
  base: string[];
  mine: string[];
  theirs: string[];
}

/** Random edits of short texts made of a few lines, most of them repeated. */
function randomCases(n: number, seed: number): Case[] {
  const random = () => (seed = (seed * 1103515245 + 12345) % 2147483648) / 2147483648;
  const pick = <T>(a: T[]) => a[Math.floor(random() * a.length)];
  const words = ["- milk", "- eggs", "", "Buy fuel.", "- milk", "# Trip", "tea", ""];
  const edit = (lines: string[]) => {
    const out = [...lines];
    for (let k = 1 + Math.floor(random() * 3); k > 0; k--) {
      const op = random();
      const at = Math.floor(random() * (out.length + 1));
      if (op < 0.35 && out.length) out.splice(Math.min(at, out.length - 1), 1);
      else if (op < 0.7) out.splice(at, 0, pick(words));
      else if (out.length) out[Math.min(at, out.length - 1)] = pick(words) + "!";
    }
    return out;
  };
  return Array.from({ length: n }, () => {
    const base = Array.from({ length: 2 + Math.floor(random() * 6) }, () => pick(words));
    return { base, mine: edit(base), theirs: edit(base) };
  });
}

const text = (lines: string[]) => lines.map((l) => l + "\n").join("");

/** git's merge of every case, run in one shell: its text, or null where it found a conflict. */
function gitMerges(cases: Case[]): (string | null)[] {
  const dir = mkdtempSync(join(tmpdir(), "merge-"));
  try {
    cases.forEach((c, i) => {
      mkdirSync(join(dir, String(i)));
      for (const side of ["base", "mine", "theirs"] as const) writeFileSync(join(dir, String(i), side), text(c[side]));
    });
    const run = spawnSync(
      "bash",
      ["-c", `ls | xargs -P 4 -I{} sh -c 'cd {} && git merge-file -p mine base theirs > out 2>/dev/null; echo $? > status'`],
      { cwd: dir },
    );
    expect(run.status).toBe(0);
    return cases.map((_, i) =>
      readFileSync(join(dir, String(i), "status"), "utf8").trim() === "0" ? readFileSync(join(dir, String(i), "out"), "utf8") : null,
    );
  } finally {
    rmSync(dir, { recursive: true, force: true });
  }
}

const hasGit = spawnSync("git", ["--version"]).status === 0;
describe.skipIf(!hasGit)("agrees with git merge-file", () => {
  it("on random edits of texts with repeated lines", { timeout: 600_000 }, () => {
    const cases = randomCases(700, 20240301);
    const git = gitMerges(cases);
    const differ: unknown[] = [];
    let compared = 0;
    let clashed = 0;
    cases.forEach(({ base, mine, theirs }, i) => {
      const merged = git[i];
      if (merged === null) return;
      const ours = mergeText(text(base), text(mine), text(theirs));
      if (ours === null) clashed++;
      else if (ours !== merged) differ.push({ base, mine, theirs, git: merged, ours });
      compared++;
    });
    console.info(`git merged ${compared} cleanly: the same text ${compared - clashed - differ.length}, a clash here ${clashed}`);
    expect(compared).toBeGreaterThan(150);
    expect(differ).toEqual([]);
    expect(clashed).toBeLessThan(compared / 100);
  });
});
