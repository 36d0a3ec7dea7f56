import { describe, expect, it } from "vitest";
import { emptyFilter } from "./filter";
import { addRecent, currentTab, panelFiltersSet, searchPlaceholder, trySuggestions, whenChipLabel } from "./search";
import type { Space } from "./types";

const saved: Space = { id: "s1", name: "Design reads", filter: { ...emptyFilter, tag: "design" }, manual: false };
const coll: Space = { id: "c1", name: "Trip", filter: { ...emptyFilter, space: "c1" }, manual: true };

describe("library header rules", () => {
  it("keeps recent searches unique ignoring case, newest form first, at most five", () => {
    expect(addRecent(["Cats", "dogs"], "cats ")).toEqual(["cats", "dogs"]);
    expect(addRecent(["a", "b", "c", "d", "e"], "f")).toEqual(["f", "a", "b", "c", "d"]);
    expect(addRecent(["a"], "   ")).toEqual(["a"]);
  });

  it.each([
    ["library", {}, "everything"],
    ["library", { status: "unread" }, "later"],
    ["library", { tag: "design" }, "everything"],
    ["library", { space: "c1" }, "spaces"],
    ["spaces", {}, "spaces"],
    ["trash", { status: "unread" }, null],
  ] as const)("mode %s with %j → tab %j", (mode, part, tab) => {
    expect(currentTab(mode, { ...emptyFilter, ...part }, [saved, coll], "")).toBe(tab);
  });

  it.each([
    [{ tag: "design" }, "spaces"],
    [{ tag: "design", query: "typed" }, "spaces"],
    [{ tag: "design", sort: "title" }, "everything"],
    [{ tag: "design", kind: "note" }, "everything"],
  ] as const)("the opened saved search with %j → tab %j", (part, tab) => {
    expect(currentTab("library", { ...emptyFilter, ...part }, [saved, coll], "s1")).toBe(tab);
  });

  it("names the space in the placeholder while a saved search is typed in", () => {
    expect(searchPlaceholder({ ...emptyFilter, tag: "design", query: "x" }, [saved], "s1")).toEqual({
      text: "Search {space}…",
      values: { space: "Design reads" },
    });
    expect(searchPlaceholder({ ...emptyFilter, space: "c1" }, [coll], "").values).toEqual({ space: "Trip" });
    expect(searchPlaceholder({ ...emptyFilter, status: "read" }, [], "").text).toBe("Search what you've read…");
    expect(searchPlaceholder(emptyFilter, [], "").text).toBe("Down the pebble hole…");
  });

  it("lights the filters dot only for the popover's own filters", () => {
    expect(panelFiltersSet({ ...emptyFilter, status: "unread", space: "x", sort: "title" })).toBe(false);
    expect(panelFiltersSet({ ...emptyFilter, when: "today" })).toBe(true);
  });

  it("labels unknown when values with their own text", () => {
    expect(whenChipLabel("today").text).toBe("Saved today");
    expect(whenChipLabel("last week")).toEqual({ text: "Saved {when}", values: { when: "last week" } });
  });

  it("suggests the top three tags and then the most numerous kind, nothing without tags", () => {
    const stats = { total: 9, trash: 0, favorites: 0, broken: 0, kinds: { bookmark: 2, note: 5 } };
    const counts = [
      { tag: "a", count: 1 },
      { tag: "b", count: 3 },
      { tag: "c", count: 3 },
      { tag: "d", count: 2 },
    ];
    expect(trySuggestions(counts, stats)).toEqual({ tags: ["b", "c", "d"], kind: "note" });
    expect(trySuggestions([], stats)).toEqual({ tags: [], kind: "" });
  });
});
