import { useActions } from "./actions/useLibraryActions";
import { useLib, useOverlays } from "./AppState";
import { collectionMenu } from "./menus";

const MENU_ROW = 36;

/** The "add to collection" menu: every collection by hand, then "New collection…". */
export function useCollectionMenu() {
  const lib = useLib();
  const { setMenu } = useOverlays();
  const actions = useActions();
  const collections = lib.spaces.filter((s) => s.manual);
  return {
    openAt: (ids: string[], x: number, y: number) => setMenu({ x, y, actions: collectionMenu(ids, collections, actions) }),
    /** The menu's top for it to end just above a button whose top is at `top`. */
    above: (top: number) => top - 8 - MENU_ROW * (collections.length + 2),
  };
}
