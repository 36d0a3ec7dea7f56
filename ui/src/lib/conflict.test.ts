import { describe, expect, it } from "vitest";
import { mergedFields, mergeTagSets, planIsClean, planMerge } from "./conflict";
import { joinParts, type MergePart } from "./merge";
import type { Fields } from "./panel";

const fields = (over: Partial<Fields>): Fields => ({ title: "", content: "", note: "", tags: "", ...over });

describe("tags merged as a set", () => {
  it.each([
    ["both added a tag", "work", "work urgent", "work home", "work home urgent"],
    ["one added, the other removed another", "work home", "work home urgent", "work", "work urgent"],
    ["both removed the same tag", "work home", "work", "work", "work"],
    ["one removed what the other left alone", "work home", "home", "work home", "home"],
    ["the user's spelling of a tag both have", "work", "Work", "work", "Work"],
    ["the same tag added on both sides once", "a", "a b", "a b", "a b"],
  ])("%s", (_what, base, mine, theirs, merged) => {
    const parts = mergeTagSets(base, mine, theirs);
    expect(parts.every((p) => "ok" in p)).toBe(true);
    expect(joinParts(parts).split("\n").sort()).toEqual(merged.split(" ").sort());
  });

  it("clashes only where one side removed a tag the other wrote anew", () => {
    expect(mergeTagSets("work home", "home", "Work home")).toEqual([
      { clash: { mine: [], base: ["work"], theirs: ["Work"] } },
      { ok: ["home"] },
    ]);
  });
});

describe("planMerge", () => {
  const base = fields({ content: "One.\n\nTwo.", tags: "a", note: "n" });

  it("merges only the fields the user changed, on top of everything the other program stored", () => {
    const mine = fields({ ...base, content: "One.\n\nTwo. typed", tags: "a mine" });
    const theirs = fields({ ...base, content: "Zero.\n\nOne.\n\nTwo.", tags: "a theirs", note: "their note" });
    const plan = planMerge(base, mine, theirs);
    expect(plan.map((f) => f.key)).toEqual(["content", "tags"]);
    expect(planIsClean(plan)).toBe(true);
    expect(mergedFields(plan, theirs)).toEqual({
      title: "",
      content: "Zero.\n\nOne.\n\nTwo. typed",
      note: "their note",
      tags: "a theirs mine",
    });
  });

  it("puts the user's choice in place of each clash, and an empty choice adds no line", () => {
    const mine = fields({ ...base, content: "One.\n\nTwo, mine." });
    const theirs = fields({ ...base, content: "One.\n\n" });
    const plan = planMerge(base, mine, theirs);
    expect(planIsClean(plan)).toBe(false);
    const clash = plan[0].parts.find((p): p is Extract<MergePart, { clash: unknown }> => "clash" in p)!.clash;
    expect(clash).toEqual({ mine: ["Two, mine."], base: ["Two."], theirs: [""] });
    expect(mergedFields(plan, theirs, [["Two, mine."]]).content).toBe("One.\n\nTwo, mine.");
    expect(mergedFields(plan, theirs, [[""]]).content).toBe("One.\n");
  });
});
