import { act, cleanup, fireEvent, render, screen, within } from "@testing-library/react";
import { afterEach, describe, expect, it } from "vitest";
import { ActionsContext, useLibraryActions } from "../app/actions/useLibraryActions";
import { AppStateContext, useAppStateRoot, useNavigation, type AppState } from "../app/AppState";
import { nativeTransport, setTransport } from "../lib/transport";
import { installFakeTransport } from "../test/fakeTransport";
import { TrashPage } from "./TrashPage";

// The grid measures its width; jsdom has no layout to observe.
globalThis.ResizeObserver ??= class {
  observe() {}
  unobserve() {}
  disconnect() {}
} as unknown as typeof ResizeObserver;

afterEach(() => {
  cleanup();
  setTransport(nativeTransport);
});

describe("TrashPage", () => {
  it("heads the trash with the library's tabs, none current, that lead back", async () => {
    installFakeTransport({
      list_items: () => [],
      tag_counts: () => [],
      get_spaces: () => [],
      color_swatches: () => [],
      list_trash: () => [],
      library_stats: () => ({ total: 0, trash: 0, kinds: {}, favorites: 0, broken: 0 }),
    });
    let nav: ReturnType<typeof useNavigation> | null = null;
    function Page() {
      nav = useNavigation();
      return <TrashPage />;
    }
    function Root() {
      const state: AppState = useAppStateRoot();
      return (
        <AppStateContext value={state}>
          <WithActions />
        </AppStateContext>
      );
    }
    function WithActions() {
      return (
        <ActionsContext value={useLibraryActions()}>
          <Page />
        </ActionsContext>
      );
    }
    render(<Root />);
    act(() => nav!.setPage("trash"));
    const tabs = within(await screen.findByRole("navigation", { name: "Library" })).getAllByRole("button");
    expect(tabs.map((b) => b.textContent)).toEqual(["Everything", "Spaces", "Read later"]);
    expect(tabs.filter((b) => b.getAttribute("aria-current"))).toEqual([]);
    fireEvent.click(tabs[2]);
    expect(nav!.page).toBe("library");
  });
});
