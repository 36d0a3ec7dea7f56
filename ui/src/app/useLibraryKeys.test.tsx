import { act, renderHook, waitFor } from "@testing-library/react";
import { afterEach, describe, expect, it } from "vitest";
import { installFakeTransport } from "../test/fakeTransport";
import { AppStateWrapper } from "../test/appState";
import { nativeTransport, setTransport } from "../lib/transport";
import type { Item } from "../lib/types";
import { whatsNewNotes } from "../lib/versions";
import { useLib, useNavigation, useOverlays, usePreferences } from "./AppState";
import { useLibraryKeys } from "./useLibraryKeys";

afterEach(() => {
  setTransport(nativeTransport);
  localStorage.clear();
});

const items = ["a", "b"].map((id) => ({ id, kind: "note", title: id, tags: "", status: "", favorite: false }) as Item);

function setup() {
  installFakeTransport({
    list_items: () => items,
    tag_counts: () => [],
    library_stats: () => ({ total: items.length, trash: 0, kinds: {}, favorites: 0, broken: 0 }),
    get_spaces: () => [],
    color_swatches: () => [],
  });
  return renderHook(
    () => {
      useLibraryKeys();
      return { lib: useLib(), nav: useNavigation(), overlays: useOverlays(), prefs: usePreferences() };
    },
    { wrapper: AppStateWrapper },
  ).result;
}

const press = (key: string, ctrlKey = false) =>
  act(() => void window.dispatchEvent(new KeyboardEvent("keydown", { key, ctrlKey, bubbles: true })));

describe("the library's keys", () => {
  it("keep working while the what's-new card shows", async () => {
    const result = setup();
    await waitFor(() => expect(result.current.lib.items).toHaveLength(2));
    act(() => result.current.overlays.setWhatsNew(whatsNewNotes.slice(0, 1)));
    press("v");
    expect(result.current.prefs.view).toBe("list");
    press("k", true);
    expect(result.current.overlays.paletteOpen).toBe(true);
  });

  it("do nothing at all while Settings is open", async () => {
    const result = setup();
    await waitFor(() => expect(result.current.lib.items).toHaveLength(2));
    act(() => result.current.nav.setSettings("appearance"));
    press("k", true);
    press("?");
    press("v");
    expect([result.current.overlays.paletteOpen, result.current.nav.settings, result.current.prefs.view]).toEqual([
      false,
      "appearance",
      "grid",
    ]);
  });
});
