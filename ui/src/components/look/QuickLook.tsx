import { ChevronLeft, ChevronRight, PanelRightOpen, X } from "lucide-react";
import { useEffect, useRef, useState } from "react";
import { api } from "../../lib/api";
import { pictureFailures } from "../../lib/pictures";
import { pictureSrc, youtubeId } from "../../lib/helpers";
import { t } from "../../lib/i18n";
import { itemName, needsFullText, preloadIndexes, quickLookKey } from "../../lib/trail";
import type { Item } from "../../lib/types";
import { useFocusTrap } from "../../hooks/useFocusTrap";
import { useLatest } from "../../hooks/useLatest";
import { ItemView } from "./ItemView";

export interface QuickLookProps {
  items: Item[];
  id: string;
  move: (id: string) => void;
  open: (item: Item) => void;
  close: () => void;
}

const ROUND = "focus-ring grid size-10 place-items-center rounded-full bg-white/10 text-white hover:bg-white/20";

/** One item at a time, large, over the library; flips through the list on screen. */
export function QuickLook({ items, id, move, open, close }: QuickLookProps) {
  const index = items.findIndex((i) => i.id === id);
  const listed = index >= 0 ? items[index] : undefined;
  const [full, setFull] = useState<Item | null>(null);
  const box = useRef<HTMLDivElement>(null);
  useFocusTrap(box);

  // Another item shows without the full text of the one before.
  const [shownItem, setShownItem] = useState(listed);
  if (shownItem !== listed) {
    setShownItem(listed);
    setFull(null);
  }

  useEffect(() => {
    if (!listed || !needsFullText(listed)) return;
    let live = true;
    api.get(listed.id).then(
      (it) => live && setFull(it),
      () => {},
    );
    return () => {
      live = false;
    };
  }, [listed]);

  useEffect(() => {
    for (const i of preloadIndexes(index, items.length)) {
      const it = items[i];
      if (it.url && youtubeId(it.url)) continue;
      const src = pictureSrc(it);
      if (!src || pictureFailures.has(src)) continue;
      const img = new Image();
      img.onerror = () => pictureFailures.mark(src);
      img.src = src;
    }
  }, [index, items]);

  const onKey = useLatest((e: KeyboardEvent) => {
    const out = quickLookKey({ key: e.key, ctrl: e.ctrlKey || e.metaKey, alt: e.altKey }, index, items.length);
    if (!out) return;
    e.preventDefault();
    e.stopPropagation();
    if (out === "ignore") return;
    if (out.type === "close") close();
    else if (out.type === "open" && listed) open(listed);
    else if (out.type === "move") move(items[out.index].id);
  });
  useEffect(() => {
    const h = (e: KeyboardEvent) => onKey(e);
    window.addEventListener("keydown", h, true);
    return () => window.removeEventListener("keydown", h, true);
  }, [onKey]);

  if (!listed) return null;
  const item = full?.id === listed.id ? full : listed;
  const name = itemName(item);
  return (
    <div
      ref={box}
      tabIndex={-1}
      role="dialog"
      aria-label={t("Quick look: {title}", { title: name.key ? t(name.text) : name.text })}
      className="fixed inset-0 z-[150] flex flex-col bg-neutral-950/85 outline-none backdrop-blur-xl"
      onClick={(e) => {
        if (!(e.target as HTMLElement).closest("[data-item-view], button")) close();
      }}
    >
      <div
        data-drag-region
        className="flex items-center justify-between gap-3 pt-10 pr-[calc(24px+var(--chrome-right))] pb-3 pl-6 text-white"
      >
        <span className="text-label text-white/70">{t("{position} of {total}", { position: index + 1, total: items.length })}</span>
        <div className="flex gap-2">
          <button
            type="button"
            className={ROUND}
            aria-label={t("Open in the side panel (Enter)")}
            title={t("Open in the side panel (Enter)")}
            onClick={() => open(listed)}
          >
            <PanelRightOpen size={18} aria-hidden />
          </button>
          <button type="button" className={ROUND} aria-label={t("Close (Space or Esc)")} title={t("Close (Space or Esc)")} onClick={close}>
            <X size={18} aria-hidden />
          </button>
        </div>
      </div>
      <div className="relative flex min-h-0 flex-1 items-center justify-center px-20">
        <button
          type="button"
          aria-label={t("Previous item")}
          title={t("Previous item")}
          onClick={() => index > 0 && move(items[index - 1].id)}
          disabled={index === 0}
          className={`${ROUND} absolute left-5 ${index === 0 ? "invisible" : ""}`}
        >
          <ChevronLeft size={22} aria-hidden />
        </button>
        <ItemView key={item.id} item={item} room="14rem" />
        <button
          type="button"
          aria-label={t("Next item")}
          title={t("Next item")}
          onClick={() => index < items.length - 1 && move(items[index + 1].id)}
          disabled={index === items.length - 1}
          className={`${ROUND} absolute right-5 ${index === items.length - 1 ? "invisible" : ""}`}
        >
          <ChevronRight size={22} aria-hidden />
        </button>
      </div>
    </div>
  );
}
