import { Check, Star } from "lucide-react";
import { memo } from "react";
import { cardLabel, showsProgress } from "../../lib/cards";
import { kindOf } from "../../lib/filter";
import { pictureSrc, relativeTime } from "../../lib/helpers";
import { t } from "../../lib/i18n";
import { markFailed, useShownItem } from "../../hooks/useShownItem";
import { KindIcon, kindTint } from "../icons";
import { cardClick, cardKeyMenu } from "./cardEvents";
import type { CardProps } from "./types";

export const ListRow = memo(function ListRow(p: CardProps) {
  const { item, fresh, cursor, checked, selecting, trash } = p;
  const k = kindOf(item.kind);
  const picture = pictureSrc(useShownItem(item));
  const tags = item.tags.split(/\s+/).filter(Boolean);
  return (
    <div className="group relative" style={{ viewTransitionName: `card-${item.id.replace(/[^\w-]/g, "_")}` }}>
      <button
        type="button"
        data-id={item.id}
        data-kind={item.kind}
        aria-label={cardLabel(item, t(k.one), t(k.label))}
        draggable={!trash}
        onDragStart={(e) => p.onDragStart(e, item)}
        onClick={(e) => cardClick(e, p)}
        onContextMenu={(e) => {
          e.preventDefault();
          p.onMenu(e, item);
        }}
        onKeyDown={(e) => cardKeyMenu(e, p)}
        className={`focus-ring flex w-full items-center gap-3 rounded-xl py-2 pr-12 text-left transition-colors ${trash ? "pl-3" : "pl-10"} ${fresh ? "arrive" : "rise"} ${
          checked
            ? "bg-indigo-500/10 ring-1 ring-indigo-500/40"
            : cursor
              ? "bg-black/5 ring-1 ring-black/10 dark:bg-white/8 dark:ring-white/15"
              : "hover:bg-black/4 dark:hover:bg-white/5"
        }`}
      >
        {picture ? (
          <img
            src={picture}
            alt=""
            loading="lazy"
            decoding="async"
            draggable={false}
            referrerPolicy="no-referrer"
            onError={markFailed(picture)}
            className="size-10 shrink-0 rounded-lg object-cover"
          />
        ) : (
          <span className={`grid size-10 shrink-0 place-items-center rounded-lg ${kindTint(item.kind)}`}>
            <KindIcon kind={item.kind} size={18} />
          </span>
        )}
        <span className="min-w-0 flex-1">
          <span className="block truncate text-body font-medium">{item.title || item.content || t(k.one)}</span>
          <span className="flex items-center gap-1 truncate text-caption text-neutral-500">
            <KindIcon kind={item.kind} size={12} />
            <span className="truncate">
              {item.domain || t(k.one)}
              {tags.length > 0 && ` · #${tags.join(" #")}`}
            </span>
          </span>
        </span>
        {showsProgress(item.progress) && (
          <span
            title={t("{percent}% read", { percent: Math.round((item.progress ?? 0) * 100) })}
            className="h-1 w-12 shrink-0 overflow-hidden rounded-full bg-black/10 dark:bg-white/10"
          >
            <span className="block h-full bg-indigo-500" style={{ width: `${(item.progress ?? 0) * 100}%` }} />
          </span>
        )}
        <span className="shrink-0 text-caption text-neutral-500">{relativeTime(item.created_at)}</span>
      </button>
      {!trash && (
        <button
          type="button"
          aria-label={t("Select")}
          aria-pressed={checked}
          onClick={(e) => {
            e.stopPropagation();
            p.onSelect(item, e.shiftKey);
          }}
          className={`focus-ring absolute top-1/2 left-2.5 grid size-5 -translate-y-1/2 place-items-center rounded-full border-2 ${
            checked ? "border-indigo-500 bg-indigo-500 text-white" : "border-neutral-400 text-transparent"
          } ${selecting || checked ? "opacity-100" : "opacity-0 group-hover:opacity-100 focus-visible:opacity-100"}`}
        >
          <Check size={11} strokeWidth={3} aria-hidden />
        </button>
      )}
      {!trash && (
        <button
          type="button"
          title={t("Favorite (F)")}
          aria-label={t("Favorite (F)")}
          aria-pressed={item.favorite}
          onClick={(e) => {
            e.stopPropagation();
            p.onFavorite(item);
          }}
          className={`focus-ring absolute top-1/2 right-3 grid size-7 -translate-y-1/2 place-items-center rounded-full ${
            item.favorite
              ? "text-amber-500 [&>svg]:fill-current"
              : "text-neutral-400 opacity-0 group-hover:opacity-100 focus-visible:opacity-100"
          }`}
        >
          <Star size={15} aria-hidden />
        </button>
      )}
    </div>
  );
});
