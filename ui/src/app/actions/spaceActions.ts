// Spaces (saved searches) and collections (filled by hand), and renaming tags.
import { FolderPlus, Layers, Pencil, Trash2 } from "lucide-react";
import type { MenuRequest } from "../../components/controls/ActionMenu";
import { api } from "../../lib/api";
import { newSpaceId, trailStart } from "../../lib/actions";
import { emptyFilter, isFiltered } from "../../lib/filter";
import { t } from "../../lib/i18n";
import type { Page } from "../../lib/pages";
import { renamedSpaces } from "../../lib/spaces";
import type { Item, Space } from "../../lib/types";
import { undoAction, type ActionBase } from "./shared";

export interface SpaceDeps extends ActionBase {
  setPage: (page: Page) => void;
  setSpaceNameOpen: (open: boolean) => void;
  setRenamingSpace: (id: string | null) => void;
  setMenu: (menu: MenuRequest | null) => void;
}

export function spaceActions(d: SpaceDeps) {
  const { store, show, fail } = d;

  const collectionOnScreen = (): Space | undefined => {
    const { filter, spaces } = store.snapshot();
    return filter.space ? spaces.find((sp) => sp.manual && sp.id === filter.space) : undefined;
  };

  const addToCollection = async (ids: string[], space: Space) => {
    try {
      const n = await api.editItems(ids, { add_space: space.id });
      void store.reload(true);
      show(n === 0 ? t("Already in “{name}”", { name: space.name }) : t("Added {n} items to “{name}”", { n, name: space.name }), {
        icon: "folder-plus",
      });
    } catch (err) {
      fail(err);
    }
  };

  /** Adds a save to the collection on screen, so drops and notes land where the user is looking. */
  const intoCollection = async (id: string) => {
    const c = collectionOnScreen();
    if (c) await api.editItems([id], { add_space: c.id }).catch(fail);
  };

  const newCollection = async (ids: string[]) => {
    const id = newSpaceId();
    const space: Space = { id, name: t("New collection"), filter: { ...emptyFilter, space: id }, manual: true };
    if (!(await store.saveSpaces([...store.snapshot().spaces, space]))) return;
    d.setRenamingSpace(id);
    if (ids.length) await addToCollection(ids, space);
  };

  return {
    collectionOnScreen,
    addToCollection,
    intoCollection,
    newCollection,

    removeFromCollection: async (ids: string[], space: Space, toast: boolean) => {
      try {
        const n = await api.editItems(ids, { remove_space: space.id });
        void store.reload(true);
        if (toast) show(t("{action} · {n} items", { action: t("Removed"), n }), { icon: "folder-open" });
      } catch (err) {
        fail(err);
      }
    },

    saveViewAsSpace: async (name: string) => {
      const { filter, spaces } = store.snapshot();
      const space: Space = { id: newSpaceId(), name, filter: { ...filter }, manual: false };
      d.setSpaceNameOpen(false);
      if (!(await store.saveSpaces([...spaces, space]))) return;
      // The view on screen is the search just saved, as if opened from Spaces.
      if (store.snapshot().filter === filter) store.markOpened(space.id);
      show(t("Space “{name}” saved", { name }), { icon: "layers" });
    },

    trailToCollection: async (items: Item[]) => {
      const id = newSpaceId();
      const name = t("Down the hole: {start}", { start: trailStart(items[0], t("an idea")) });
      const space: Space = { id, name, filter: { ...emptyFilter, space: id }, manual: true };
      if (!(await store.saveSpaces([...store.snapshot().spaces, space]))) return;
      await addToCollection(
        items.map((i) => i.id),
        space,
      );
    },

    renameSpace: async (space: Space, name: string | null) => {
      d.setRenamingSpace(null);
      const next = renamedSpaces(store.snapshot().spaces, space.id, name);
      if (next) await store.saveSpaces(next);
    },

    spaceMenu: (space: Space, x: number, y: number) => {
      d.setMenu({
        x,
        y,
        actions: [
          { label: t("Rename"), icon: Pencil, run: () => d.setRenamingSpace(space.id) },
          "divider",
          {
            label: t("Delete Space"),
            icon: Trash2,
            danger: true,
            run: () => {
              const before = store.snapshot().spaces;
              void store.saveSpaces(before.filter((sp) => sp.id !== space.id)).then((ok) => {
                if (ok)
                  show(t("Space “{name}” deleted", { name: space.name }), {
                    icon: "trash",
                    action: undoAction(() => void store.saveSpaces(before)),
                  });
              });
            },
          },
        ],
      });
    },

    newSpaceMenu: (anchor: HTMLElement) => {
      const r = anchor.getBoundingClientRect();
      d.setMenu({
        x: r.left + 16,
        y: r.top + 16,
        actions: [
          {
            label: t("Save current view as a Space"),
            icon: Layers,
            run: () => {
              if (!isFiltered(store.snapshot().filter)) {
                show(t("Search or pick a filter first, then save that view as a Space"), { icon: "layers" });
                return;
              }
              d.setPage("library");
              d.setSpaceNameOpen(true);
            },
          },
          { label: t("New collection (add cards by hand)"), icon: FolderPlus, run: () => void newCollection([]) },
        ],
      });
    },

    renameTag: async (from: string, to: string) => {
      try {
        const n = await api.renameTag(from, to);
        if (store.snapshot().filter.tag === from) store.updateFilter({ tag: to }, false);
        void store.reload(true);
        show(to ? t("#{from} is now #{to} · {n} items", { from, to, n }) : t("#{from} removed from {n} items", { from, n }), {
          icon: "tags",
        });
      } catch (err) {
        fail(err);
      }
    },
  };
}
