// The keys of the library and the trash: one listener that always runs the newest handler. Keys
// wait while anything above the page has the focus (panel, menu, palette, dialogs, reader).
import { useEffect, useRef } from "react";
import { useLatest } from "../hooks/useLatest";
import { keyAction, quickLookTarget, stepCursor } from "../lib/palette";
import { useActions } from "./actions/useLibraryActions";
import { useItemFocus, useLib, useNavigation, useOnboarding, useOverlays, usePreferences, useStatus } from "./AppState";

/** Answers the cursor's mover, which quick look shares: a step by key scrolls the card into view. */
export function useLibraryKeys(): (id: string | null) => void {
  const lib = useLib();
  const nav = useNavigation();
  const focus = useItemFocus();
  const overlays = useOverlays();
  const status = useStatus();
  const prefs = usePreferences();
  const actions = useActions();
  const { guide } = useOnboarding();
  // The card under the pointer, and whether the pointer moved since the last keyboard step.
  const hovered = useRef<string | null>(null);
  const pointerMoved = useRef(false);

  const { page, settings, tagsOpen } = nav;
  const { cursor, selection } = focus;
  const shownList = page === "trash" ? status.trashItems : lib.items;

  const moveCursorTo = useLatest((id: string | null) => {
    if (!id) return;
    pointerMoved.current = false;
    focus.setCursor(id);
    setTimeout(() => document.querySelector(`[data-id="${CSS.escape(id)}"]`)?.scrollIntoView({ block: "nearest", behavior: "smooth" }), 0);
  });

  const onKey = useLatest((e: KeyboardEvent) => {
    const o = overlays;
    // These take the keys themselves or stand in for the library. The what's-new card is not
    // among them: it only sits in a corner.
    const suspended =
      o.reading || focus.openItem || o.menu || o.paletteOpen || tagsOpen || o.rulesOpen || o.lookId || o.trailFrom || settings || guide;
    if (suspended || e.defaultPrevented) return;
    const target = e.target as HTMLElement | null;
    const typing = !!target && (target.isContentEditable || /^(INPUT|TEXTAREA|SELECT)$/.test(target.tagName));
    const emptySearch = !!target && target.hasAttribute?.("data-search-box") && (target as HTMLInputElement).value === "";
    const found = keyAction({
      key: e.key,
      ctrl: e.ctrlKey || e.metaKey,
      alt: e.altKey,
      typing,
      emptySearch,
      page,
      hasSelection: selection.size > 0,
      hasUndo: !!status.undo,
    });
    if (!found) return;
    if (found.action === "settings" || found.action === "shortcuts") {
      if (found.prevent) e.preventDefault();
      nav.setSettings(found.action === "settings" ? "appearance" : "keyboard");
      return;
    }
    const cursorItem = cursor ? shownList.find((i) => i.id === cursor) : undefined;
    switch (found.action) {
      case "palette":
        o.setPaletteOpen(true);
        break;
      case "search":
        actions.focusSearch();
        break;
      case "quicklook": {
        const id = quickLookTarget(shownList, cursor, hovered.current, typing, pointerMoved.current);
        if (!id) return;
        o.setLookId(id);
        break;
      }
      case "trail":
        if (cursorItem) actions.startTrail(cursorItem);
        break;
      case "select-all":
        focus.setSelection(new Set(lib.items.map((i) => i.id)));
        break;
      case "undo":
        if (status.undo) void actions.restore(status.undo);
        status.setUndo(null);
        break;
      case "next":
      case "prev":
        moveCursorTo(stepCursor(shownList, cursor, found.action === "next" ? 1 : -1));
        break;
      case "down":
      case "up": {
        const el = cursor ? document.querySelector(`[data-id="${CSS.escape(cursor)}"]`) : null;
        if (!el) {
          moveCursorTo(cursorItem ? cursorItem.id : (shownList[0]?.id ?? null));
          break;
        }
        let sib = el.closest<HTMLElement>("[data-slot]") ?? el.parentElement;
        do sib = (found.action === "down" ? sib?.nextElementSibling : sib?.previousElementSibling) as HTMLElement | null;
        while (sib && !sib.querySelector("[data-id]"));
        const next = sib?.querySelector<HTMLElement>("[data-id]")?.dataset.id;
        if (next) moveCursorTo(next);
        break;
      }
      case "open":
        if (cursorItem) actions.openItem(cursorItem);
        break;
      case "favorite":
        if (cursorItem) actions.favourite(cursorItem);
        break;
      case "read-later":
        if (cursorItem && (cursorItem.kind === "bookmark" || cursorItem.kind === "pdf")) actions.readLater(cursorItem);
        break;
      case "trash-selection":
        void actions.bulkTrash([...selection]);
        break;
      case "trash-cursor":
        if (cursorItem) void actions.moveToTrash(cursorItem);
        break;
      case "toggle-view":
        prefs.setView(prefs.view === "grid" ? "list" : "grid");
        break;
      case "clear-selection":
        focus.setSelection(new Set());
        break;
      case "clear-cursor":
        focus.setCursor(null);
        break;
      default:
        // Keys of screens this window does not have.
        return;
    }
    if (found.prevent) e.preventDefault();
  });

  // A card that takes the focus (by Tab, or given back by a closing panel) becomes the cursor, so
  // Enter and the other keys act on the card the focus ring shows.
  const focusCard = useLatest((e: FocusEvent) => {
    const id = (e.target as Element | null)?.closest?.("button[data-id]")?.getAttribute("data-id");
    if (id && id !== cursor) focus.setCursor(id);
  });

  useEffect(() => {
    const handler = (e: KeyboardEvent) => onKey(e);
    const over = (e: PointerEvent) => {
      hovered.current = (e.target as Element | null)?.closest?.("[data-id]")?.getAttribute("data-id") ?? null;
    };
    const moved = () => (pointerMoved.current = true);
    window.addEventListener("keydown", handler);
    window.addEventListener("focusin", focusCard);
    window.addEventListener("pointerover", over);
    window.addEventListener("pointermove", moved);
    return () => {
      window.removeEventListener("keydown", handler);
      window.removeEventListener("focusin", focusCard);
      window.removeEventListener("pointerover", over);
      window.removeEventListener("pointermove", moved);
    };
  }, [onKey, focusCard]);

  // Escape leaves the trash when nothing above it takes the key.
  const { menu } = overlays;
  const { openId } = focus;
  const { setPage } = nav;
  useEffect(() => {
    if (page !== "trash") return;
    const onEscape = (e: KeyboardEvent) => {
      if (e.key !== "Escape" || e.defaultPrevented || menu || openId || settings) return;
      setPage("library");
    };
    window.addEventListener("keydown", onEscape);
    return () => window.removeEventListener("keydown", onEscape);
  }, [page, menu, openId, settings, setPage]);

  return moveCursorTo;
}
