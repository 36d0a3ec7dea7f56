// Moving items to the trash and back, and deleting them for good.
import { api } from "../../lib/api";
import { cursorAfterRemoval } from "../../lib/actions";
import { t } from "../../lib/i18n";
import type { Item } from "../../lib/types";
import { undoAction, type ActionBase } from "./shared";

export interface TrashDeps extends ActionBase {
  setTrashItems: (items: Item[]) => void;
  getUndo: () => string | null;
  setUndo: (id: string | null) => void;
  getCursor: () => string | null;
  setCursor: (id: string | null) => void;
  clearSelection: () => void;
}

export function trashActions(d: TrashDeps) {
  const { store, show, fail } = d;
  const loadTrash = () => api.listTrash().then(d.setTrashItems, fail);

  const restore = async (trashId: string) => {
    if (d.getUndo() === trashId) d.setUndo(null);
    try {
      await api.restore(trashId);
    } catch (err) {
      fail(err);
      return;
    }
    void store.reload(true);
    void loadTrash();
    show(t("Restored"), { icon: "undo-2" });
  };

  const moveToTrash = async (item: Item) => {
    if (d.getCursor() === item.id) d.setCursor(cursorAfterRemoval(store.snapshot().items, item.id));
    store.dropItem(item.id);
    let trashId: string;
    try {
      trashId = await api.trash(item.id);
    } catch (err) {
      fail(err);
      void store.reload(true);
      return;
    }
    d.setUndo(trashId);
    void store.reload(true);
    show(t("Moved to Trash"), { icon: "trash", action: undoAction(() => void restore(trashId)) });
  };

  const bulkTrash = async (ids: string[]) => {
    d.clearSelection();
    ids.forEach((id) => store.dropItem(id));
    let trashIds: string[];
    try {
      trashIds = await api.trashItems(ids);
    } catch (err) {
      fail(err);
      void store.reload(true);
      return;
    }
    void store.reload(true);
    show(t("{n} items moved to Trash", { n: trashIds.length }), {
      icon: "trash",
      action: undoAction(() => {
        api.restoreItems(trashIds).then(() => {
          void store.reload(true);
          void loadTrash();
        }, fail);
      }),
    });
  };

  const emptyTrash = async () => {
    try {
      const n = await api.emptyTrash();
      void loadTrash();
      void store.reload(true);
      show(t("Deleted {n} items forever", { n }), { icon: "trash" });
    } catch (err) {
      fail(err);
    }
  };

  const purge = async (item: Item) => {
    try {
      await api.purge(item.id);
      void loadTrash();
      void store.reload(true);
      show(t("Deleted forever"), { icon: "trash" });
    } catch (err) {
      fail(err);
    }
  };

  return { loadTrash, restore, moveToTrash, bulkTrash, emptyTrash, purge };
}
