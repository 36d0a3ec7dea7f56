import { act, renderHook, waitFor } from "@testing-library/react";
import { afterEach, describe, expect, it } from "vitest";
import { installFakeTransport } from "../test/fakeTransport";
import { AppStateWrapper } from "../test/appState";
import { emit, nativeTransport, setTransport } from "../lib/transport";
import type { Item } from "../lib/types";
import { useFreshCardsState, useOnboarding, useOverlays, useShownToastState } from "./AppState";
import { useAppEvents } from "./useAppEvents";

afterEach(() => {
  setTransport(nativeTransport);
  localStorage.clear();
});

function start(firstRun: boolean) {
  const fake = installFakeTransport({
    setup_status: () => ({ first_run: firstRun, current_dir: "/lib", extension_seen: false, options: [] }),
    ai_status: () => null,
    llm_status: () => null,
    site_icons: () => [],
    list_items: () => [],
    tag_counts: () => [],
    library_stats: () => ({ total: 0, trash: 0, kinds: {}, favorites: 0, broken: 0 }),
    get_spaces: () => [],
    color_swatches: () => [],
  });
  const { result } = renderHook(
    () => {
      useAppEvents();
      return { overlays: useOverlays(), onboarding: useOnboarding(), toast: useShownToastState(), fresh: useFreshCardsState() };
    },
    { wrapper: AppStateWrapper },
  );
  return { result, calls: fake.calls };
}

describe("what's new at start", () => {
  it("shows nothing to a brand-new user and leaves the version for the setup guide to record", async () => {
    const { result } = start(true);
    await waitFor(() => expect(result.current.onboarding.guide).not.toBeNull());
    await new Promise((r) => setTimeout(r, 20));
    expect(result.current.overlays.whatsNew).toEqual([]);
    expect(localStorage.getItem("seen-version")).toBeNull();
  });

  it("shows the notes since the stored version to a returning user", async () => {
    localStorage.setItem("seen-version", "0.9.0");
    const { result } = start(false);
    await waitFor(() => expect(result.current.overlays.whatsNew.length).toBeGreaterThan(0));
    expect(result.current.onboarding.guide).toBeNull();
  });
});

describe("saves from elsewhere", () => {
  const save = (id: string) =>
    act(() =>
      emit("items-changed", {
        saved: { id, kind: "bookmark", title: `Page ${id}`, content: "", image_path: "", image_url: "" } as Item,
        duplicate: false,
        synced: 0,
        quiet: false,
      }),
    );

  it("toasts a burst as one count and marks the newest card fresh", async () => {
    const { result } = start(false);
    await waitFor(() => expect(result.current.onboarding.guide).toBeNull());
    save("a");
    expect(result.current.toast?.text).toBe("Saved · Page a");
    expect([...result.current.fresh]).toEqual(["a"]);
    const first = result.current.toast?.id;
    save("b");
    save("c");
    expect(result.current.toast?.id).toBe(first);
    await waitFor(() => expect(result.current.toast?.text).toBe("3 items saved"));
    expect(result.current.toast?.continued).toBe(true);
    expect([...result.current.fresh]).toEqual(["c"]);
  });
});
