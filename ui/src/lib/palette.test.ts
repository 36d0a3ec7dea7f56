import { afterEach, describe, expect, it, vi } from "vitest";
import de from "../locales/de";
import { emptyFilter } from "./filter";
import { setActiveLanguage } from "./i18n";
import {
  groupHeads,
  itemEntry,
  keyAction,
  matchCommands,
  moveActive,
  paletteCommands,
  quickLookTarget,
  stepCursor,
  type KeyInput,
  type PaletteContext,
} from "./palette";
import type { Item } from "./types";

afterEach(() => setActiveLanguage("en"));

function ctx(part: Partial<PaletteContext> = {}): PaletteContext {
  const noop = () => {};
  return {
    view: "grid",
    theme: "glass",
    spaces: [],
    tagCounts: [],
    newNote: noop,
    focusSearch: noop,
    importFile: noop,
    exportLibrary: noop,
    exportHighlights: noop,
    checkLinks: noop,
    openTags: noop,
    newCollection: noop,
    toggleView: noop,
    setTheme: noop,
    changeLibraryFolder: noop,
    goToFilter: noop,
    openSpaces: noop,
    openSpace: noop,
    openTrash: noop,
    ...part,
  };
}

describe("palette commands", () => {
  it("lists the first 14 with no query and at most 8 matches otherwise", () => {
    const cmds = paletteCommands(ctx());
    expect(matchCommands(cmds, "")).toHaveLength(14);
    expect(matchCommands(cmds, "e").length).toBeLessThanOrEqual(8);
  });

  it.each([
    ["grid", "grid", []],
    ["list", "grid", ["view"]],
    ["grid", "list view", ["view"]],
    ["glass", "dark theme", ["theme-chalkboard", "theme-gruvbox"]],
    ["gruvbox", "dark theme", ["theme-chalkboard"]],
    ["glass", "OBSIDIAN", ["export-hl"]],
    ["glass", "zzz", []],
  ])("with the %s theme/view, %j finds %j", (state, query, ids) => {
    const c = state === "list" || state === "grid" ? ctx({ view: state }) : ctx({ theme: state });
    expect(matchCommands(paletteCommands(c), query).map((e) => e.id)).toEqual(ids);
  });

  it("matches English keywords in German too", () => {
    setActiveLanguage("de", de);
    const cmds = paletteCommands(ctx());
    expect(matchCommands(cmds, "merge").map((e) => e.id)).toEqual(["tags"]);
    expect(matchCommands(cmds, "zusammenführen").map((e) => e.id)).toEqual(["tags"]);
  });

  it("offers the rules dialog and the two Settings sections in table order once they are given", () => {
    const openSettings = vi.fn();
    const openRules = vi.fn();
    expect(paletteCommands(ctx()).map((e) => e.id)).not.toContain("settings");
    const cmds = paletteCommands(ctx({ openSettings, openRules }));
    const ids = cmds.map((e) => e.id);
    expect(ids.slice(ids.indexOf("tags"), ids.indexOf("theme-kraft"))).toEqual(["tags", "rules", "collection", "view", "keys", "settings"]);
    expect(matchCommands(cmds, "preferences").map((e) => e.id)).toEqual(["settings"]);
    cmds.find((e) => e.id === "keys")!.run();
    cmds.find((e) => e.id === "settings")!.run();
    expect(openSettings.mock.calls).toEqual([["keyboard"], ["appearance"]]);
    cmds.find((e) => e.id === "rules")!.run();
    expect(openRules).toHaveBeenCalledOnce();
  });

  it("goes to spaces with their filter and to the first 30 tags", () => {
    const openSpace = vi.fn();
    const spaces = [
      { id: "c1", name: "Trips", filter: { ...emptyFilter, space: "c1" }, manual: true },
      { id: "s1", name: "Blue", filter: { ...emptyFilter, color: "#0000ff" }, manual: false },
    ];
    const tagCounts = Array.from({ length: 40 }, (_, i) => ({ tag: `t${i}`, count: 40 - i }));
    const cmds = paletteCommands(ctx({ spaces, tagCounts, openSpace }));
    const spaceCmds = cmds.filter((c) => c.id.startsWith("space-"));
    expect(spaceCmds.map((c) => [c.icon, c.color])).toEqual([
      ["folder", "sky"],
      ["layers", "violet"],
    ]);
    spaceCmds[1].run();
    expect(openSpace).toHaveBeenCalledWith(spaces[1]);
    expect(cmds.filter((c) => c.id.startsWith("tag-"))).toHaveLength(30);
    expect(cmds.at(-1)?.id).toBe("go-trash");
  });

  it("labels items by title, content, kind", () => {
    const open = vi.fn();
    const base = { id: "1", kind: "note", title: "", content: "", domain: "" } as unknown as Item;
    expect(itemEntry({ ...base, title: "Hello", domain: "x.org" }, open)).toMatchObject({
      label: "Hello",
      secondary: "x.org",
      group: "Items",
    });
    expect(itemEntry({ ...base, content: "a".repeat(100) }, open).label).toHaveLength(80);
    expect(itemEntry(base, open)).toMatchObject({ label: "Note", secondary: "Note" });
  });

  it("heads each change of group and keeps the active entry in the list", () => {
    const e = (group: "Actions" | "Go to" | "Items") => ({ id: "", group, label: "", icon: "", run: () => {} });
    expect(groupHeads([e("Actions"), e("Actions"), e("Go to"), e("Items")])).toEqual([true, false, true, true]);
    expect([
      moveActive(0, "ArrowUp", 3),
      moveActive(2, "ArrowDown", 3),
      moveActive(1, "ArrowDown", 3),
      moveActive(0, "ArrowDown", 0),
    ]).toEqual([0, 2, 2, 0]);
  });
});

describe("global keys", () => {
  const base: KeyInput = {
    key: "",
    ctrl: false,
    alt: false,
    typing: false,
    emptySearch: false,
    page: "library",
    hasSelection: false,
    hasUndo: false,
  };
  it.each<[Partial<KeyInput>, string | null, boolean?]>([
    [{ key: "k", ctrl: true, typing: true }, "palette", true],
    [{ key: "K", ctrl: true }, "palette", true],
    [{ key: ",", ctrl: true, typing: true }, "settings", true],
    [{ key: "/" }, "search", true],
    [{ key: "/", typing: true }, null],
    [{ key: " ", typing: true }, null],
    [{ key: " ", typing: true, emptySearch: true }, "quicklook", true],
    [{ key: " ", ctrl: true }, null],
    [{ key: "j", typing: true }, null],
    [{ key: "a", ctrl: true }, "select-all", true],
    [{ key: "a", ctrl: true, page: "trash" }, null],
    [{ key: "z", ctrl: true }, null],
    [{ key: "z", ctrl: true, hasUndo: true }, "undo", true],
    [{ key: "f", alt: true }, null],
    [{ key: "j" }, "next", true],
    [{ key: "ArrowLeft" }, "prev", true],
    [{ key: "ArrowDown" }, "down", true],
    [{ key: "Enter", page: "trash" }, "open", false],
    [{ key: "F" }, "favorite", false],
    [{ key: "f", page: "trash" }, null],
    [{ key: "r" }, "read-later", false],
    [{ key: "Delete", hasSelection: true }, "trash-selection", false],
    [{ key: "Backspace" }, "trash-cursor", false],
    [{ key: "Delete", page: "trash" }, null],
    [{ key: "v" }, "toggle-view", false],
    [{ key: "Escape", hasSelection: true }, "clear-selection", false],
    [{ key: "Escape" }, "clear-cursor", false],
    [{ key: "x" }, null],
  ])("%j → %s", (input, action, prevent) => {
    const out = keyAction({ ...base, ...input });
    expect(out?.action ?? null).toBe(action);
    if (out) expect(out.prevent).toBe(prevent);
  });

  it.each([
    // cursor, hovered, typing, pointer moved → chosen
    ["a", "b", false, false, "a"],
    ["a", "b", false, true, "b"],
    ["a", null, false, true, "a"],
    ["a", "b", true, false, "b"],
    ["a", null, true, false, null],
    ["gone", "c", false, false, "c"],
    [null, "nope", false, true, null],
  ] as const)("quick look with cursor %s, hovered %s, typing %s, moved %s opens %s", (cursor, hovered, typing, moved, id) => {
    expect(quickLookTarget([{ id: "a" }, { id: "b" }, { id: "c" }], cursor, hovered, typing, moved)).toBe(id);
  });

  it.each([
    [null, 1, "a"],
    ["a", 1, "b"],
    ["c", 1, "c"],
    ["a", -1, "a"],
    ["gone", -1, "a"],
  ] as const)("from %s by %i goes to %s", (cursor, dir, to) => {
    expect(stepCursor([{ id: "a" }, { id: "b" }, { id: "c" }], cursor, dir)).toBe(to);
  });
});
