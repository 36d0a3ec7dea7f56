import { BookmarkCheck, BookmarkPlus, FolderPlus, Star, Tag, Trash2, X } from "lucide-react";
import { useState } from "react";
import { selectionFlags } from "../../lib/controls";
import { t } from "../../lib/i18n";
import type { Item } from "../../lib/types";
import { Button, IconButton } from "../ui/Button";

export interface SelectionToolbarProps {
  items: Item[];
  onTags: (text: string) => void;
  onFavorite: (favorite: boolean) => void;
  onReadLater: (status: "read" | "unread") => void;
  onAddTo: (anchor: HTMLElement) => void;
  onDelete: () => void;
  onClear: () => void;
}

export function SelectionToolbar({ items, onTags, onFavorite, onReadLater, onAddTo, onDelete, onClear }: SelectionToolbarProps) {
  const [tagging, setTagging] = useState(false);
  const [text, setText] = useState("");
  const { allFavorite, allUnread } = selectionFlags(items);
  const title = t("{n} selected", { n: items.length });
  const closeField = () => {
    setTagging(false);
    setText("");
  };
  return (
    <div className="pointer-events-none fixed inset-x-0 bottom-6 z-[80] flex justify-center">
      <div
        role="toolbar"
        aria-label={title}
        className="t-panel rise pointer-events-auto flex max-w-[calc(100vw-2rem)] items-center gap-1 rounded-full bg-white/95 py-1.5 pr-1.5 pl-4 shadow-2xl ring-1 ring-black/10 backdrop-blur-2xl dark:bg-neutral-900/95 dark:ring-white/10"
      >
        <h2 className="mr-2 text-label font-semibold whitespace-nowrap">{title}</h2>
        {tagging ? (
          <input
            autoFocus
            value={text}
            onChange={(e) => setText(e.target.value)}
            placeholder={t("tags to add, -tag to remove")}
            onKeyDown={(e) => {
              if (e.key === "Enter") {
                if (text.trim()) onTags(text);
                closeField();
              } else if (e.key === "Escape") {
                e.stopPropagation();
                closeField();
              }
            }}
            onBlur={closeField}
            className="t-field h-8 w-64 px-3"
          />
        ) : (
          <>
            <Button variant="ghost" size="sm" icon={Tag} onClick={() => setTagging(true)}>
              {t("Tag (verb)")}
            </Button>
            <Button
              variant="ghost"
              size="sm"
              icon={Star}
              onClick={() => onFavorite(!allFavorite)}
              className={allFavorite ? "[&>svg]:fill-current" : ""}
            >
              {allFavorite ? t("Unfavorite") : t("Favorite")}
            </Button>
            <Button
              variant="ghost"
              size="sm"
              icon={allUnread ? BookmarkCheck : BookmarkPlus}
              onClick={() => onReadLater(allUnread ? "read" : "unread")}
            >
              {allUnread ? t("Mark as read") : t("Read later")}
            </Button>
            <Button variant="ghost" size="sm" icon={FolderPlus} onClick={(e) => onAddTo(e.currentTarget)}>
              {t("Add to")}
            </Button>
            <Button variant="ghost" size="sm" icon={Trash2} onClick={onDelete} className="text-rose-600 dark:text-rose-400">
              {t("Delete")}
            </Button>
          </>
        )}
        <IconButton label={t("Clear selection (Esc)")} icon={X} size="sm" onClick={onClear} />
      </div>
    </div>
  );
}
