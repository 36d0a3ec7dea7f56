import { spawnSync } from "node:child_process";
import { mkdtempSync, rmSync, writeFileSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { describe, expect, it } from "vitest";
import { isClean, joinParts, mergeText, mergeTexts } from "./merge";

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
// same text (a clash here where git merged would show the user a choice, never lose a line).
/** Whether `merged` holds fewer copies of some line than the base, mine and theirs all hold. */
function losesKeptLines(merged: string[], base: string[], mine: string[], theirs: string[]): boolean {
  const count = (lines: string[], v: string) => lines.filter((l) => l === v).length;
  return base.some((v) => count(merged, v) < Math.min(count(base, v), count(mine, v), count(theirs, v)));
}

const hasGit = spawnSync("git", ["--version"]).status === 0;
describe.skipIf(!hasGit)("agrees with git merge-file", () => {
  it("on 300 random edits of texts with repeated lines", { timeout: 600_000 }, () => {
    let seed = 20240301;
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
    const dir = mkdtempSync(join(tmpdir(), "merge-"));
    const text = (lines: string[]) => lines.map((l) => l + "\n").join("");
    const differ: unknown[] = [];
    let compared = 0;
    let clashed = 0;
    let gitLost = 0;
    let sliders = 0;
    try {
      for (let i = 0; i < 300; i++) {
        const base = Array.from({ length: 2 + Math.floor(random() * 6) }, () => pick(words));
        const mine = edit(base);
        const theirs = edit(base);
        writeFileSync(join(dir, "mine"), text(mine));
        writeFileSync(join(dir, "base"), text(base));
        writeFileSync(join(dir, "theirs"), text(theirs));
        const git = spawnSync("git", ["merge-file", "-p", "mine", "base", "theirs"], { cwd: dir, encoding: "utf8" });
        if (git.status !== 0) continue;
        const ours = mergeText(text(base), text(mine), text(theirs));
        // git's own alignment of runs of a repeated line (blank lines) can drop copies that neither
        // side removed; there the merge here keeps them, and the case is not compared.
        if (losesKeptLines(git.stdout.split("\n"), base, mine, theirs)) {
          gitLost++;
          continue;
        }
        if (ours === null) {
          clashed++;
          continue;
        }
        compared++;
        if (ours === git.stdout) continue;
        // Where git's diff and this one place a run of blank lines differently (a slider), the
        // same lines come out with a blank line elsewhere; anything else is a real difference.
        const nonBlank = (s: string) => s.split("\n").filter(Boolean);
        if (ours.split("\n").length === git.stdout.split("\n").length && nonBlank(ours).join("\n") === nonBlank(git.stdout).join("\n"))
          sliders++;
        else differ.push({ base, mine, theirs, git: git.stdout, ours });
      }
    } finally {
      rmSync(dir, { recursive: true, force: true });
    }
    expect(compared).toBeGreaterThan(60);
    expect(differ).toEqual([]);
    // A clash here where git merged is rare: the user is asked, nothing is lost.
    expect(clashed).toBeLessThan(compared / 10);
    console.info(
      `compared ${compared}, same text ${compared - sliders}, blank line placed elsewhere ${sliders}, clash ${clashed}, git dropped kept lines ${gitLost}`,
    );
  });
});
