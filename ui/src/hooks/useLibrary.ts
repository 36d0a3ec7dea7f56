import { useEffect, useMemo, useSyncExternalStore } from "react";
import { api } from "../lib/api";
import { LibraryStore, REFRESH_SPACING, type LibraryApi } from "../lib/library";
import { withViewTransition } from "../lib/viewTransition";
import { useLatest } from "./useLatest";

/** The library list, its filter and counts; the first page and the counts load at mount. */
export function useLibrary(fail: (error: unknown) => void, source: LibraryApi = api) {
  const onFail = useLatest(fail);
  const store = useMemo(() => new LibraryStore(source, onFail, withViewTransition, REFRESH_SPACING), [source, onFail]);
  const state = useSyncExternalStore(store.subscribe, store.snapshot);
  useEffect(() => {
    void store.reload(true);
  }, [store]);
  return {
    ...state,
    setFilter: (f: typeof state.filter) => store.setFilter(f),
    updateFilter: (part: Partial<typeof state.filter>, animate?: boolean) => store.updateFilter(part, animate),
    loadMore: () => store.loadMore(),
    reload: (withCounts = false) => store.reload(withCounts),
    refresh: () => store.refresh(),
    patchItem: (id: string, patch: Parameters<LibraryStore["patchItem"]>[1]) => store.patchItem(id, patch),
    dropItem: (id: string) => store.dropItem(id),
    saveSpaces: (list: Parameters<LibraryStore["saveSpaces"]>[0]) => store.saveSpaces(list),
    store,
  };
}

export type Library = ReturnType<typeof useLibrary>;
