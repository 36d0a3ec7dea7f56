// What is done to one item or to the selection: open, select, mark, read, copy, edit in bulk.
import type { Dispatch, DragEvent, RefObject, SetStateAction } from "react";
import { flushSync } from "react-dom";
import { api, shell } from "../../lib/api";
import { dragIds, selectItems } from "../../lib/actions";
import { dragType } from "../../lib/filter";
import { t } from "../../lib/i18n";
import type { Page } from "../../lib/pages";
import { tickTask } from "../../lib/cardTicks";
import { finishReading } from "../../lib/reader";
import type { Item, Patch } from "../../lib/types";
import { withViewTransition } from "../../lib/viewTransition";
import { undoAction, type ActionBase } from "./shared";

export interface ItemDeps extends ActionBase {
  getPage: () => Page;
  setCursor: (id: string | null) => void;
  getSelection: () => Set<string>;
  setSelection: Dispatch<SetStateAction<Set<string>>>;
  anchor: RefObject<string | null>;
  setOpenId: (id: string | null) => void;
  setHeld: Dispatch<SetStateAction<Item | null>>;
  setReading: (item: Item | null) => void;
  setTrailFrom: (item: Item | null) => void;
  restore: (trashId: string) => Promise<void>;
}

const heroSelector = (id: string) => `[data-id="${CSS.escape(id)}"] .t-media img`;

/** Names the card's picture "hero", so the view transition zooms it into the panel and back. */
function setHero(id: string | null) {
  document.querySelectorAll<HTMLElement>("img[style*='view-transition-name']").forEach((el) => (el.style.viewTransitionName = ""));
  if (id) {
    const img = document.querySelector<HTMLElement>(heroSelector(id));
    if (img) img.style.viewTransitionName = "hero";
  }
}

export function itemActions(d: ItemDeps) {
  const { store, show, fail } = d;

  const patch = (id: string, p: Patch) => {
    d.setHeld((h) => (h?.id === id ? { ...h, ...p } : h));
    void store.patchItem(id, p);
  };

  const bulk = async (ids: string[], edit: Parameters<typeof api.editItems>[1], action: string) => {
    try {
      const n = await api.editItems(ids, edit);
      void store.reload(true);
      show(t("{action} · {n} items", { action: t(action), n }), { icon: "check-check" });
    } catch (err) {
      fail(err);
    }
  };

  return {
    patch,
    bulk,
    favourite: (item: Item) => patch(item.id, { favorite: !item.favorite }),

    /** A task box of a note card: a refused tick is told, and the list reloads to the stored state. */
    tickTask: (item: Item, index: number, seen: boolean) =>
      tickTask(item.id, index, seen, () => api.toggleTask(item.id, index, item.content, seen)).then(
        () => true,
        (err: unknown) => {
          fail(err);
          void store.reload(true);
          return false;
        },
      ),

    select: (item: Item, range: boolean) => {
      if (d.getPage() !== "library") return;
      const anchor = d.anchor.current;
      d.setSelection((sel) => selectItems(sel, store.snapshot().items, anchor, item.id, range));
      d.anchor.current = item.id;
      d.setCursor(item.id);
    },

    /** In the trash a click restores; elsewhere the side panel opens, zooming from the card. */
    openItem: (item: Item) => {
      if (d.getPage() === "trash") {
        void d.restore(item.id);
        return;
      }
      d.setCursor(item.id);
      d.setHeld(item);
      setHero(item.id);
      withViewTransition(() => {
        setHero(null);
        flushSync(() => d.setOpenId(item.id));
      });
    },

    closeItem: (id: string | null) => {
      withViewTransition(() => {
        flushSync(() => d.setOpenId(null));
        if (id) setHero(id);
      });
      setTimeout(() => setHero(null), 600);
    },

    readLater: (item: Item) => {
      const before = item.status;
      const status = before === "unread" ? "read" : "unread";
      patch(item.id, { status });
      show(status === "unread" ? t("Added to Read later") : t("Marked as read"), {
        icon: status === "unread" ? "bookmark-plus" : "bookmark-check",
        action: undoAction(() => patch(item.id, { status: before })),
      });
    },

    /** The reader gets the whole item; when loading fails it stays closed. */
    openReader: (item: Item) => {
      api.get(item.id).then(d.setReading, fail);
    },

    /** Closing the reader files the article once it is finished, else keeps how far it was read. */
    closeReader: (item: Item, progress: number, done: boolean) => {
      d.setReading(null);
      const step = finishReading(item, progress, done);
      if (step.kind === "none") return;
      patch(item.id, step.patch);
      if (step.kind === "finish")
        show(t("Finished · moved to the Archive"), { icon: "bookmark-check", action: undoAction(() => patch(item.id, step.undo)) });
    },

    startTrail: (item: Item) => {
      d.setOpenId(null);
      d.setTrailFrom(item);
    },

    dragCards: (e: DragEvent, item: Item) => {
      e.dataTransfer.setData(dragType, JSON.stringify(dragIds(d.getSelection(), item.id)));
      e.dataTransfer.effectAllowed = "copy";
    },

    openAttachment: (item: Item) => void api.openAttachment(item.id).catch(fail),
    openUrl: (url: string) => void shell.openUrl(url).catch(fail),
    copy: (text: string, message: string) => navigator.clipboard.writeText(text).then(() => show(message, { icon: "copy" }), fail),
  };
}
