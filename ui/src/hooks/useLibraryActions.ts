// The actions App carries out for every screen, so that a change behaves the same wherever it starts.
import { useMemo, type Dispatch, type DragEvent, type SetStateAction } from "react";
import { flushSync } from "react-dom";
import { Layers, FolderPlus, Pencil, Trash2 } from "lucide-react";
import { cursorAfterRemoval, dragIds, newSpaceId, selectItems, trailStart } from "../lib/actions";
import { isFiltered } from "../lib/filter";
import { finishReading } from "../lib/reader";
import { renamedSpaces } from "../lib/spaces";
import { api, shell } from "../lib/api";
import { dragType, emptyFilter } from "../lib/filter";
import { t } from "../lib/i18n";
import { refreshLibraryRoot } from "../lib/library-root";
import type { Page } from "../lib/pages";
import type { ToastAction } from "../lib/toasts";
import type { Filter, Item, Patch, Space } from "../lib/types";
import { withViewTransition } from "../lib/viewTransition";
import type { MenuRequest } from "../components/controls/ActionMenu";
import type { Library } from "./useLibrary";
import type { ToastOptions } from "./useToasts";

export interface ActionState {
  lib: Library;
  show: (text: string, options?: ToastOptions) => void;
  fail: (error: unknown) => void;
  page: Page;
  setPage: (p: Page) => void;
  selection: Set<string>;
  setSelection: Dispatch<SetStateAction<Set<string>>>;
  anchor: string | null;
  setAnchor: (id: string | null) => void;
  cursor: string | null;
  setCursor: (id: string | null) => void;
  setOpenId: (id: string | null) => void;
  setHeld: Dispatch<SetStateAction<Item | null>>;
  setUndo: (id: string | null) => void;
  undo: string | null;
  setFresh: (s: Set<string>) => void;
  trashItems: Item[];
  setTrashItems: (items: Item[]) => void;
  linkProgress: string;
  setLinkProgress: (s: string) => void;
  composer: string;
  setComposer: (s: string) => void;
  setMenu: (m: MenuRequest | null) => void;
  setImported: (b: boolean) => void;
  setSpaceNameOpen: (b: boolean) => void;
  setRenamingSpace: (id: string | null) => void;
  setTagsOpen: (b: boolean) => void;
  setTrailFrom: (item: Item | null) => void;
  setReading: (item: Item | null) => void;
}

const heroSelector = (id: string) => `[data-id="${CSS.escape(id)}"] .t-media img`;

function setHero(id: string | null) {
  document.querySelectorAll<HTMLElement>("img[style*='view-transition-name']").forEach((el) => (el.style.viewTransitionName = ""));
  if (id) {
    const img = document.querySelector<HTMLElement>(heroSelector(id));
    if (img) img.style.viewTransitionName = "hero";
  }
}

export function useLibraryActions(s: ActionState) {
  return useMemo(() => {
    const undoAction = (run: () => void): ToastAction => ({ label: t("Undo"), run });
    const collectionOnScreen = (): Space | undefined =>
      s.lib.filter.space ? s.lib.spaces.find((sp) => sp.manual && sp.id === s.lib.filter.space) : undefined;

    const loadTrash = () => api.listTrash().then(s.setTrashItems, s.fail);

    const patch = (id: string, p: Patch) => {
      s.setHeld((h) => (h?.id === id ? { ...h, ...p } : h));
      void s.lib.patchItem(id, p);
    };

    const restore = async (trashId: string) => {
      if (s.undo === trashId) s.setUndo(null);
      try {
        await api.restore(trashId);
      } catch (err) {
        s.fail(err);
        return;
      }
      void s.lib.reload(true);
      void loadTrash();
      s.show(t("Restored"), { icon: "undo-2" });
    };

    const moveToTrash = async (item: Item) => {
      if (s.cursor === item.id) s.setCursor(cursorAfterRemoval(s.lib.items, item.id));
      s.lib.dropItem(item.id);
      let trashId: string;
      try {
        trashId = await api.trash(item.id);
      } catch (err) {
        s.fail(err);
        void s.lib.reload(true);
        return;
      }
      s.setUndo(trashId);
      void s.lib.reload(true);
      s.show(t("Moved to Trash"), { icon: "trash", action: undoAction(() => void restore(trashId)) });
    };

    const addToCollection = async (ids: string[], space: Space) => {
      try {
        const n = await api.editItems(ids, { add_space: space.id });
        void s.lib.reload(true);
        s.show(n === 0 ? t("Already in “{name}”", { name: space.name }) : t("Added {n} items to “{name}”", { n, name: space.name }), {
          icon: "folder-plus",
        });
      } catch (err) {
        s.fail(err);
      }
    };

    /** Adds a save to the collection on screen, so drops and notes land where the user is looking. */
    const intoCollection = async (id: string) => {
      const c = collectionOnScreen();
      if (c) await api.editItems([id], { add_space: c.id }).catch(s.fail);
    };

    const newCollection = async (ids: string[]) => {
      const id = newSpaceId();
      const space: Space = { id, name: t("New collection"), filter: { ...emptyFilter, space: id }, manual: true };
      if (!(await s.lib.saveSpaces([...s.lib.spaces, space]))) return;
      s.setRenamingSpace(id);
      if (ids.length) await addToCollection(ids, space);
    };

    const collectionMenuEntries = (ids: string[]) => {
      return { ids, collections: s.lib.spaces.filter((sp) => sp.manual) };
    };

    const goToFilter = (part: Partial<Filter>, animate = s.page === "library") => {
      s.setPage("library");
      s.setTagsOpen(false);
      s.lib.store.updateFilter({ ...emptyFilter, ...part }, animate);
    };

    const select = (item: Item, range: boolean) => {
      if (s.page !== "library") return;
      s.setSelection((sel) => selectItems(sel, s.lib.items, s.anchor, item.id, range));
      s.setAnchor(item.id);
      s.setCursor(item.id);
    };

    const openItem = (item: Item) => {
      if (s.page === "trash") {
        void restore(item.id);
        return;
      }
      s.setCursor(item.id);
      s.setHeld(item);
      setHero(item.id);
      withViewTransition(() => {
        setHero(null);
        flushSync(() => s.setOpenId(item.id));
      });
    };

    const closeItem = (id: string | null) => {
      withViewTransition(() => {
        flushSync(() => s.setOpenId(null));
        if (id) setHero(id);
      });
      setTimeout(() => setHero(null), 600);
    };

    const readLater = (item: Item) => {
      const before = item.status;
      const status = before === "unread" ? "read" : "unread";
      patch(item.id, { status });
      s.show(status === "unread" ? t("Added to Read later") : t("Marked as read"), {
        icon: status === "unread" ? "bookmark-plus" : "bookmark-check",
        action: undoAction(() => patch(item.id, { status: before })),
      });
    };

    /** The reader gets the whole item; when loading fails it stays closed. */
    const openReader = (item: Item) => {
      api.get(item.id).then(s.setReading, s.fail);
    };

    /** Closing the reader files the article once it is finished, else keeps how far it was read. */
    const closeReader = (item: Item, progress: number, done: boolean) => {
      s.setReading(null);
      const step = finishReading(item, progress, done);
      if (step.kind === "none") return;
      patch(item.id, step.patch);
      if (step.kind === "finish")
        s.show(t("Finished · moved to the Archive"), { icon: "bookmark-check", action: undoAction(() => patch(item.id, step.undo)) });
    };

    const bulk = async (ids: string[], edit: Parameters<typeof api.editItems>[1], action: string) => {
      try {
        const n = await api.editItems(ids, edit);
        void s.lib.reload(true);
        s.show(t("{action} · {n} items", { action: t(action), n }), { icon: "check-check" });
      } catch (err) {
        s.fail(err);
      }
    };

    const bulkTrash = async (ids: string[]) => {
      s.setSelection(new Set());
      ids.forEach((id) => s.lib.dropItem(id));
      let trashIds: string[];
      try {
        trashIds = await api.trashItems(ids);
      } catch (err) {
        s.fail(err);
        void s.lib.reload(true);
        return;
      }
      void s.lib.reload(true);
      s.show(t("{n} items moved to Trash", { n: trashIds.length }), {
        icon: "trash",
        action: undoAction(() => {
          api.restoreItems(trashIds).then(() => {
            void s.lib.reload(true);
            void loadTrash();
          }, s.fail);
        }),
      });
    };

    const saveData = {
      async saveFiles(files: File[]) {
        for (const file of files) {
          try {
            const out = await api.saveImage(await file.arrayBuffer(), file.name || t("Image"));
            await intoCollection(out.id);
          } catch (err) {
            s.fail(err);
          }
        }
      },
      async saveLink(url: string, picture: boolean) {
        s.show(t("Saving link…"), { icon: "link" });
        try {
          const out = picture ? await api.saveImageUrl(url) : await api.saveUrl(url);
          await intoCollection(out.id);
        } catch (err) {
          s.fail(err);
        }
      },
      async saveNote(text: string) {
        try {
          const out = await api.createNote(text);
          await intoCollection(out.id);
          return true;
        } catch (err) {
          s.fail(err);
          return false;
        }
      },
    };

    return {
      loadTrash,
      patch,
      restore,
      moveToTrash,
      addToCollection,
      newCollection,
      collectionMenuEntries,
      collectionOnScreen,
      goToFilter,
      select,
      openItem,
      closeItem,
      readLater,
      openReader,
      closeReader,
      bulk,
      bulkTrash,
      ...saveData,
      filterPart: (part: Partial<Filter>, animate = true) => s.lib.store.updateFilter(part, animate),
      favourite: (item: Item) => patch(item.id, { favorite: !item.favorite }),
      dragCards: (e: DragEvent, item: Item) => {
        e.dataTransfer.setData(dragType, JSON.stringify(dragIds(s.selection, item.id)));
        e.dataTransfer.effectAllowed = "copy";
      },
      openAttachment: (item: Item) => void api.openAttachment(item.id).catch(s.fail),
      openUrl: (url: string) => void shell.openUrl(url).catch(s.fail),
      copy: (text: string, message: string) =>
        navigator.clipboard.writeText(text).then(() => s.show(message, { icon: "copy" }), s.fail),
      saveComposer: async () => {
        const text = s.composer;
        if (!text.trim()) return;
        if (await saveData.saveNote(text)) s.setComposer("");
      },
      saveViewAsSpace: async (name: string) => {
        const space: Space = { id: newSpaceId(), name, filter: { ...s.lib.filter }, manual: false };
        s.setSpaceNameOpen(false);
        if (await s.lib.saveSpaces([...s.lib.spaces, space])) s.show(t("Space “{name}” saved", { name }), { icon: "layers" });
      },
      importFile: async () => {
        try {
          const r = await api.importFile();
          if (!r) return;
          const [n, skipped] = r;
          s.show(skipped ? t("Imported {n} items · {skipped} already saved", { n, skipped }) : t("Imported {n} items", { n }), { icon: "download" });
          if (n > 0) s.setImported(true);
          void s.lib.reload(true);
        } catch (err) {
          s.fail(err);
        }
      },
      exportLibrary: async (format: "html" | "json") => {
        try {
          const n = await api.exportLibrary(format);
          if (n !== null && n !== undefined) s.show(t("Exported {n} items", { n }), { icon: "upload" });
        } catch (err) {
          s.fail(err);
        }
      },
      exportHighlights: async () => {
        try {
          const r = await api.exportHighlights();
          if (!r) return;
          const [n, folder] = r;
          if (n > 0)
            s.show(t("Exported highlights from {n} sources", { n }), {
              icon: "highlighter",
              action: { label: t("Show"), run: () => void shell.revealItem(folder).catch(s.fail) },
            });
          else s.show(t("No highlights yet"), { icon: "highlighter" });
        } catch (err) {
          s.fail(err);
        }
      },
      changeLibraryFolder: async () => {
        try {
          const dir = await api.pickLibraryDir();
          if (!dir) return;
          await api.setLibraryDir(dir);
          await refreshLibraryRoot(api.libraryDir);
          s.setPage("library");
          s.setOpenId(null);
          void s.lib.reload(false);
          s.show(t("Library folder changed"), { icon: "folder-open" });
        } catch (err) {
          s.fail(err);
        }
      },
      checkLinks: async () => {
        if (s.linkProgress) return;
        s.setLinkProgress("…");
        s.show(t("Checking your saved links…"), { icon: "network" });
        try {
          const r = await api.checkLinks();
          if (r.offline) s.fail(t("You seem to be offline, so nothing was checked"));
          else if (r.broken > 0)
            s.show(t("{n} broken links found · saved copies still work", { n: r.broken }), {
              icon: "link-2-off",
              action: { label: t("Show"), run: () => goToFilter({ broken: true }) },
            });
          else s.show(t("All {n} links still work", { n: r.total }), { icon: "circle-check" });
          void s.lib.reload(true);
        } catch (err) {
          s.fail(err);
        } finally {
          s.setLinkProgress("");
        }
      },
      openTrash: () => {
        s.setTagsOpen(false);
        s.setPage("trash");
        s.setOpenId(null);
        void loadTrash();
      },
      emptyTrash: async () => {
        try {
          const n = await api.emptyTrash();
          void loadTrash();
          void s.lib.reload(true);
          s.show(t("Deleted {n} items forever", { n }), { icon: "trash" });
        } catch (err) {
          s.fail(err);
        }
      },
      purge: async (item: Item) => {
        try {
          await api.purge(item.id);
          void loadTrash();
          void s.lib.reload(true);
          s.show(t("Deleted forever"), { icon: "trash" });
        } catch (err) {
          s.fail(err);
        }
      },
      removeFromCollection: async (ids: string[], space: Space, toast: boolean) => {
        try {
          const n = await api.editItems(ids, { remove_space: space.id });
          void s.lib.reload(true);
          if (toast) s.show(t("{action} · {n} items", { action: t("Removed"), n }), { icon: "folder-open" });
        } catch (err) {
          s.fail(err);
        }
      },
      navigate: (where: "everything" | "later" | "spaces") => {
        s.setTagsOpen(false);
        if (where === "spaces") {
          s.setPage("spaces");
          s.setOpenId(null);
          s.setSpaceNameOpen(false);
          return;
        }
        s.setPage("library");
        if (where === "later") goToFilter({ status: "unread" });
        else goToFilter({});
      },
      startTrail: (item: Item) => {
        s.setOpenId(null);
        s.setTrailFrom(item);
      },
      trailToCollection: async (items: Item[]) => {
        const id = newSpaceId();
        const name = t("Down the hole: {start}", { start: trailStart(items[0], t("an idea")) });
        const space: Space = { id, name, filter: { ...emptyFilter, space: id }, manual: true };
        if (!(await s.lib.saveSpaces([...s.lib.spaces, space]))) return;
        await addToCollection(items.map((i) => i.id), space);
      },
      openTags: () => {
        s.setOpenId(null);
        s.setTagsOpen(true);
      },
      renameSpace: async (space: Space, name: string | null) => {
        s.setRenamingSpace(null);
        const next = renamedSpaces(s.lib.spaces, space.id, name);
        if (next) await s.lib.saveSpaces(next);
      },
      spaceMenu: (space: Space, x: number, y: number) => {
        s.setMenu({
          x,
          y,
          actions: [
            { label: t("Rename"), icon: Pencil, run: () => s.setRenamingSpace(space.id) },
            "divider",
            {
              label: t("Delete Space"),
              icon: Trash2,
              danger: true,
              run: () => {
                const before = s.lib.spaces;
                void s.lib.saveSpaces(before.filter((sp) => sp.id !== space.id)).then((ok) => {
                  if (ok)
                    s.show(t("Space “{name}” deleted", { name: space.name }), {
                      icon: "trash",
                      action: undoAction(() => void s.lib.saveSpaces(before)),
                    });
                });
              },
            },
          ],
        });
      },
      newSpaceMenu: (anchor: HTMLElement) => {
        const r = anchor.getBoundingClientRect();
        s.setMenu({
          x: r.left + 16,
          y: r.top + 16,
          actions: [
            {
              label: t("Save current view as a Space"),
              icon: Layers,
              run: () => {
                if (!isFiltered(s.lib.filter)) {
                  s.show(t("Search or pick a filter first, then save that view as a Space"), { icon: "layers" });
                  return;
                }
                s.setPage("library");
                s.setSpaceNameOpen(true);
              },
            },
            { label: t("New collection (add cards by hand)"), icon: FolderPlus, run: () => void newCollection([]) },
          ],
        });
      },
      renameTag: async (from: string, to: string) => {
        try {
          const n = await api.renameTag(from, to);
          if (s.lib.filter.tag === from) s.lib.store.updateFilter({ tag: to }, false);
          void s.lib.reload(true);
          s.show(to ? t("#{from} is now #{to} · {n} items", { from, to, n }) : t("#{from} removed from {n} items", { from, n }), { icon: "tags" });
        } catch (err) {
          s.fail(err);
        }
      },
    };
  }, [s]);
}

export type LibraryActions = ReturnType<typeof useLibraryActions>;
