import { act, renderHook, waitFor } from "@testing-library/react";
import { afterEach, describe, expect, it } from "vitest";
import { installFakeTransport } from "../../test/fakeTransport";
import { AppStateWrapper } from "../../test/appState";
import { nativeTransport, setTransport } from "../../lib/transport";
import type { Item } from "../../lib/types";
import { useItemFocus, useLib, useNavigation, useStatus } from "../AppState";
import { useLibraryActions } from "./useLibraryActions";

afterEach(() => setTransport(nativeTransport));

const items = ["a", "b", "c", "d"].map((id) => ({ id, title: id, tags: "", status: "", favorite: false }) as Item);

function setup() {
  const fake = installFakeTransport({
    list_items: () => items,
    tag_counts: () => [],
    library_stats: () => ({ total: items.length, trash: 0, kinds: {}, favorites: 0, broken: 0 }),
    get_spaces: () => [],
    color_swatches: () => [],
    set_appearance: () => null,
    trash_item: ({ id }) => `trash-${id}`,
    restore_item: () => "restored",
    list_trash: () => [],
  });
  const hook = renderHook(
    () => ({ actions: useLibraryActions(), lib: useLib(), nav: useNavigation(), focus: useItemFocus(), status: useStatus() }),
    { wrapper: AppStateWrapper },
  );
  return { ...fake, result: hook.result };
}

describe("useLibraryActions", () => {
  it("stays one object while the state it acts on changes", async () => {
    const { result } = setup();
    const first = result.current.actions;
    await waitFor(() => expect(result.current.lib.items).toHaveLength(4));
    act(() => result.current.actions.select(items[0], false));
    act(() => result.current.nav.setPage("spaces"));
    act(() => result.current.nav.setTagsOpen(true));
    expect(result.current.focus.selection.size).toBe(0);
    expect(result.current.actions).toBe(first);
  });

  it("acts on the state current when it runs, not on the state of an older render", async () => {
    const { result, calls } = setup();
    await waitFor(() => expect(result.current.lib.items).toHaveLength(4));
    const actions = result.current.actions;

    // A range from the anchor of the previous click.
    act(() => actions.select(items[1], false));
    act(() => actions.select(items[3], true));
    expect([...result.current.focus.selection].sort()).toEqual(["b", "c", "d"]);
    expect(result.current.focus.cursor).toBe("d");

    // Trashing the cursor's item moves the cursor on; Ctrl+Z's undo is the trash id.
    act(() => result.current.focus.setCursor("c"));
    await act(() => actions.moveToTrash(items[2]));
    expect(result.current.focus.cursor).toBe("d");
    expect(result.current.status.undo).toBe("trash-c");
    // Restoring from the toast uses up that undo.
    await act(() => actions.restore("trash-c"));
    expect(result.current.status.undo).toBeNull();
    expect(calls.filter((c) => c.cmd === "restore_item")).toHaveLength(1);

    // Off the library page a click does not select, and in the trash a click restores.
    act(() => result.current.nav.setPage("trash"));
    act(() => actions.select(items[0], false));
    expect(result.current.focus.selection.size).toBe(0);
    await act(async () => actions.openItem(items[0]));
    expect(calls.filter((c) => c.cmd === "restore_item").map((c) => c.args)).toEqual([{ id: "trash-c" }, { id: "a" }]);
  });

  it("closes Settings and the Tags page on the way to any other page", async () => {
    const { result } = setup();
    await waitFor(() => expect(result.current.lib.items).toHaveLength(4));
    const ways: [string, () => void, string][] = [
      ["trash", () => result.current.actions.openTrash(), "trash"],
      ["spaces", () => result.current.actions.navigate("spaces"), "spaces"],
      ["read later", () => result.current.actions.navigate("later"), "library"],
      ["a filter", () => result.current.actions.goToFilter({ kind: "note" }), "library"],
    ];
    for (const [name, go, page] of ways) {
      act(() => {
        result.current.nav.setSettings("appearance");
        result.current.nav.setTagsOpen(true);
      });
      act(go);
      expect([name, result.current.nav.settings, result.current.nav.tagsOpen, result.current.nav.page]).toEqual([name, null, false, page]);
    }
    act(() => result.current.nav.setSettings("about"));
    act(() => result.current.actions.openTags());
    expect([result.current.nav.settings, result.current.nav.tagsOpen]).toEqual([null, true]);
  });
});
