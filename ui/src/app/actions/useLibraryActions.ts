// The actions every page and menu carries out, so that a change behaves the same wherever it starts.
// They are made once: each family gets the few setters and getters it needs, all stable, and reads
// what is current when it runs.
import { createContext, use, useMemo } from "react";
import { useItemFocus, useLib, useNavigation, useOnboarding, useOverlays, useStatus, useToastsState } from "../AppState";
import { itemActions } from "./itemActions";
import { libraryActions } from "./libraryActions";
import { navigationActions } from "./navigationActions";
import { spaceActions } from "./spaceActions";
import { trashActions } from "./trashActions";

export function useLibraryActions() {
  const { show, fail } = useToastsState();
  const { store } = useLib();
  const { getPage, setPage, setTagsOpen, getTagsOpen, getSettings, setSettings, setSpaceNameOpen, setRenamingSpace } = useNavigation();
  const { setCursor, getCursor, getSelection, setSelection, anchor, setOpenId, setHeld } = useItemFocus();
  const { setMenu, setReading, setTrailFrom } = useOverlays();
  const { setTrashItems, getUndo, setUndo, getLinkProgress, setLinkProgress } = useStatus();
  const { setImported } = useOnboarding();

  return useMemo(() => {
    const base = { store, show, fail };
    const trash = trashActions({
      ...base,
      setTrashItems,
      getUndo,
      setUndo,
      getCursor,
      setCursor,
      clearSelection: () => setSelection(new Set()),
    });
    const navigation = navigationActions({
      store,
      getPage,
      setPage,
      setTagsOpen,
      getTagsOpen,
      getSettingsOpen: () => getSettings() !== null,
      closeSettings: () => setSettings(null),
      setSpaceNameOpen,
      setOpenId,
      loadTrash: trash.loadTrash,
    });
    const spaces = spaceActions({ ...base, setPage, setSpaceNameOpen, setRenamingSpace, setMenu });
    const items = itemActions({
      ...base,
      getPage,
      setCursor,
      getSelection,
      setSelection,
      anchor,
      setOpenId,
      setHeld,
      setReading,
      setTrailFrom,
      restore: trash.restore,
    });
    const library = libraryActions({
      ...base,
      intoCollection: spaces.intoCollection,
      goToFilter: navigation.goToFilter,
      setPage,
      setOpenId,
      setImported,
      getLinkProgress,
      setLinkProgress,
    });
    return { ...trash, ...navigation, ...spaces, ...items, ...library };
  }, [
    store,
    show,
    fail,
    getPage,
    setPage,
    setTagsOpen,
    getTagsOpen,
    getSettings,
    setSettings,
    setSpaceNameOpen,
    setRenamingSpace,
    setCursor,
    getCursor,
    getSelection,
    setSelection,
    anchor,
    setOpenId,
    setHeld,
    setMenu,
    setReading,
    setTrailFrom,
    setTrashItems,
    getUndo,
    setUndo,
    getLinkProgress,
    setLinkProgress,
    setImported,
  ]);
}

export type LibraryActions = ReturnType<typeof useLibraryActions>;

export const ActionsContext = createContext<LibraryActions | null>(null);

export function useActions(): LibraryActions {
  const actions = use(ActionsContext);
  if (!actions) throw new Error("useActions outside ActionsContext");
  return actions;
}
