// Which saved search the header names while the user moves around the library.
import { describe, expect, it, vi } from "vitest";
import { emptyFilter } from "../../lib/filter";
import { LibraryStore, type LibraryApi } from "../../lib/library";
import { CLEARED_FILTER, currentTab, searchPlaceholder } from "../../lib/search";
import type { Space } from "../../lib/types";
import { navigationActions } from "./navigationActions";
import { spaceActions } from "./spaceActions";

function fakeApi(): LibraryApi {
  let spaces: Space[] = [];
  return {
    list: async () => [],
    tagCounts: async () => [],
    stats: async () => ({ total: 0, trash: 0, kinds: {}, favorites: 0, broken: 0 }),
    spaces: async () => spaces,
    colorSwatches: async () => [],
    setSpaces: async (list: Space[]) => {
      spaces = list;
      return null;
    },
    update: async () => null,
  } as LibraryApi;
}

describe("a saved search names the view only while it is the one opened", () => {
  const sourdough: Space = { id: "s1", name: "Sourdough", filter: { ...emptyFilter, query: "sourdough" }, manual: false };
  const design: Space = { id: "s2", name: "Design reads", filter: { ...emptyFilter, tag: "design" }, manual: false };
  const unread: Space = { id: "s3", name: "My reading list", filter: { ...emptyFilter, status: "unread" }, manual: false };
  const notes: Space = { id: "s4", name: "Notes only", filter: { ...emptyFilter, kind: "note" }, manual: false };
  const spaces = [sourdough, design, unread, notes];
  type Nav = ReturnType<typeof navigationActions>;

  function setup() {
    const store = new LibraryStore(fakeApi(), vi.fn());
    const nav = navigationActions({
      store,
      getPage: () => "library",
      setPage: () => {},
      setTagsOpen: () => {},
      getTagsOpen: () => false,
      getSettingsOpen: () => false,
      closeSettings: () => {},
      setSpaceNameOpen: () => {},
      setOpenId: () => {},
      loadTrash: async () => {},
    });
    return { store, nav };
  }

  // Each case: what the user did, then the tab and placeholder the header shows.
  it.each<[string, (s: LibraryStore, n: Nav) => void, string, string]>([
    ["opened from Spaces", (_, n) => n.openSpace(sourdough), "spaces", "Search {space}…"],
    [
      "opened, then typed in its box",
      (s, n) => {
        n.openSpace(sourdough);
        s.updateFilter({ query: "sourdough starter" }, false);
      },
      "spaces",
      "Search {space}…",
    ],
    [
      "not opened: the same words typed in Everything",
      (s) => s.updateFilter({ query: "sourdough" }, false),
      "everything",
      "Down the pebble hole…",
    ],
    [
      "opened, then Everything",
      (_, n) => {
        n.openSpace(sourdough);
        n.navigate("everything");
      },
      "everything",
      "Down the pebble hole…",
    ],
    [
      "opened, Everything, then typed there",
      (s, n) => {
        n.openSpace(sourdough);
        n.navigate("everything");
        s.updateFilter({ query: "rye" }, false);
      },
      "everything",
      "Down the pebble hole…",
    ],
    [
      "opened, then a tag chosen and taken away again",
      (s, n) => {
        n.openSpace(sourdough);
        s.updateFilter({ tag: "bread" });
        s.updateFilter({ tag: "" });
      },
      "everything",
      "Down the pebble hole…",
    ],
    [
      "opened, then Clear all",
      (s, n) => {
        n.openSpace(sourdough);
        s.updateFilter(CLEARED_FILTER);
      },
      "everything",
      "Down the pebble hole…",
    ],
    [
      "opened, then Read later",
      (_, n) => {
        n.openSpace(sourdough);
        n.navigate("later");
      },
      "later",
      "Search your reading list…",
    ],
    [
      "opened, a search holding a tag, then typed in its box",
      (s, n) => {
        n.openSpace(design);
        s.updateFilter({ query: "grid" }, false);
      },
      "spaces",
      "Search {space}…",
    ],
    [
      "not opened: the tag of a saved search chosen by hand",
      (s) => s.updateFilter({ tag: "design", query: "grid" }),
      "everything",
      "Down the pebble hole…",
    ],
    ["not opened: Read later, with a saved search of unread items", (_, n) => n.navigate("later"), "later", "Search your reading list…"],
    [
      "a search of unread items opened, then Read later",
      (_, n) => {
        n.openSpace(unread);
        n.navigate("later");
      },
      "later",
      "Search your reading list…",
    ],
    [
      "not opened: Notes chosen by hand, with a saved search of notes",
      (s) => s.updateFilter({ kind: "note" }),
      "everything",
      "Down the pebble hole…",
    ],
  ])("%s", (_, act, tab, placeholder) => {
    const { store, nav } = setup();
    act(store, nav);
    const { filter, openedSearch } = store.snapshot();
    expect(currentTab("library", filter, spaces, openedSearch)).toBe(tab);
    expect(searchPlaceholder(filter, spaces, openedSearch).text).toBe(placeholder);
  });

  it("counts a view saved as a search as the one opened", async () => {
    const { store } = setup();
    await store.refreshCounts();
    store.updateFilter({ query: "sourdough" }, false);
    const actions = spaceActions({
      store,
      show: vi.fn(),
      fail: vi.fn(),
      setPage: () => {},
      setSpaceNameOpen: () => {},
      setRenamingSpace: () => {},
      setMenu: () => {},
    } as unknown as Parameters<typeof spaceActions>[0]);
    await actions.saveViewAsSpace("Sourdough");
    const { filter, openedSearch } = store.snapshot();
    expect(searchPlaceholder(filter, store.snapshot().spaces, openedSearch).values).toEqual({ space: "Sourdough" });
  });
});
