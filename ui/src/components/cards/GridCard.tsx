import { Check, Link2Off, Play, Quote, Star } from "lucide-react";
import { memo, useCallback, useLayoutEffect, useMemo, useRef, useState, type CSSProperties } from "react";
import { cardCaption, cardLabel, noteTone, plainExcerpt, showsProgress } from "../../lib/cards";
import { drawTicks } from "../../lib/cardTicks";
import { kindOf } from "../../lib/filter";
import { cropLayout, pictureSrc, postAuthor, visibleAspect, youtubeId } from "../../lib/helpers";
import { t } from "../../lib/i18n";
import { renderNote } from "../../lib/markdown";
import { traceCount } from "../../lib/pageTrace";
import { cardBoxAspect, FITTED_GROUND } from "../../lib/pictures";
import { markFailed, useShownItem } from "../../hooks/useShownItem";
import { overflowMark } from "./overflowMark";
import { siteBrand } from "../../lib/siteBrands";
import { cardClick, cardKeyMenu } from "./cardEvents";
import { PostMedia } from "./PostMedia";
import { BrandMark, SitePlaceholder } from "./SiteMarks";
import type { CardProps } from "./types";

function CardPicture({
  src,
  crop,
  aspect,
  youtube,
}: {
  src: string;
  crop?: ReturnType<typeof cropLayout>;
  aspect: number;
  youtube: boolean;
}) {
  const [loaded, setLoaded] = useState(false);
  // A picture whose shape the item does not record tells it once loaded.
  const [natural, setNatural] = useState(0);
  const visible = aspect || natural;
  // The box has the height the grid dealt the card from the start, so it can be clicked while a
  // slow or dead address is still being tried; a picture of an extreme shape is fitted inside it.
  const shape = cardBoxAspect(visible);
  const fade = `transition-[opacity,scale] duration-500 group-hover:scale-[1.03] ${loaded ? "opacity-100" : "opacity-0"}`;
  const img = (style: CSSProperties | undefined, className: string) => (
    <img
      src={src}
      alt=""
      loading="lazy"
      decoding="async"
      draggable={false}
      referrerPolicy="no-referrer"
      onLoad={(e) => {
        const { naturalWidth: w, naturalHeight: h } = e.currentTarget;
        if (w > 0 && h > 0) setNatural(h / w);
        setLoaded(true);
      }}
      onError={markFailed(src)}
      style={style}
      className={`${className} ${fade}`}
    />
  );
  return (
    <div
      className="t-media relative grid place-items-center overflow-hidden"
      style={{ aspectRatio: `1 / ${+shape.toFixed(6)}`, background: visible > 0 && shape !== visible ? FITTED_GROUND : undefined }}
    >
      {crop ? (
        // The visible part keeps its own shape inside the box; within bounds it fills it.
        <div className="relative overflow-hidden" style={{ ...crop.box, width: `${Math.min(1, shape / visible) * 100}%` }}>
          {img(crop.img, "block w-full")}
        </div>
      ) : (
        img(undefined, "absolute inset-0 size-full object-contain")
      )}
      {youtube && (
        <span className="absolute top-1/2 left-1/2 grid size-12 -translate-1/2 place-items-center rounded-full bg-black/60 text-white transition-colors group-hover:bg-red-600">
          <Play size={20} aria-hidden className="fill-current" />
        </span>
      )}
    </div>
  );
}

export const GridCard = memo(function GridCard(p: CardProps) {
  traceCount("card render");
  const { item, index, fresh, cursor, checked, selecting, trash } = p;
  // What is drawn: without the picture once it failed to load, so the card becomes the one it
  // would be without a picture.
  const drawn = useShownItem(item);
  const k = kindOf(item.kind);
  const author = postAuthor(item);
  const yt = youtubeId(item.url);
  const picture = pictureSrc(drawn);
  const isText = !picture && (item.kind === "note" || item.kind === "quote");
  const html = useMemo(() => (item.kind === "note" && !picture ? renderNote(item.content) : ""), [item.kind, item.content, picture]);
  // A reload may bring a body read before the card's own ticks were written: they are drawn over it.
  const noteBody = useRef<HTMLDivElement>(null);
  useLayoutEffect(() => drawTicks(noteBody.current, item.id), [html, item.id]);
  const noteRef = useCallback((el: HTMLDivElement | null) => {
    noteBody.current = el;
    return overflowMark(el);
  }, []);
  const caption = cardCaption(item);
  const longLink = item.kind === "bookmark" && item.words > 150 && !yt && !author;
  const small = isText || !!author;
  const lifted = checked || cursor;

  return (
    <div className="relative" style={{ viewTransitionName: `card-${item.id.replace(/[^\w-]/g, "_")}` }}>
      <button
        type="button"
        data-id={item.id}
        data-kind={item.kind}
        data-img={pictureSrc(item) ? "" : undefined}
        data-state={lifted ? "" : undefined}
        data-tone={item.kind === "note" ? noteTone(item.id) : undefined}
        data-parity={index % 2 === 0 ? "odd" : "even"}
        aria-label={cardLabel(item, t(k.one), t(k.label))}
        draggable={!trash}
        onDragStart={(e) => p.onDragStart(e, item)}
        onClick={(e) => cardClick(e, p)}
        onContextMenu={(e) => {
          e.preventDefault();
          p.onMenu(e, item);
        }}
        onKeyDown={(e) => cardKeyMenu(e, p)}
        style={fresh ? undefined : { animationDelay: `${Math.min(index, 12) * 30}ms` }}
        className={`t-card group focus-ring relative block w-full overflow-hidden rounded-xl bg-white/60 text-left ring-1 ring-black/5 transition-[translate,scale,box-shadow] duration-300 ease-snappy hover:bg-white/85 dark:bg-white/6 dark:ring-white/8 dark:hover:bg-white/10 ${
          fresh ? "arrive" : "rise"
        } ${lifted ? "-translate-y-1 shadow-2xl" : "hover:-translate-y-0.5 hover:shadow-lg"} ${checked ? "scale-[.97]" : ""} ${item.kind === "note" ? "can-tick" : ""}`}
      >
        {author ? (
          <div className={`flex flex-col gap-2 p-4 ${selecting ? "pl-10" : ""}`}>
            {(() => {
              const x = siteBrand("x.com");
              return x ? <BrandMark brand={x} size={14} className="text-neutral-400" /> : null;
            })()}
            {item.content && (
              <div
                ref={overflowMark}
                className="note-md note-clamp text-body [&_a]:pointer-events-none"
                style={{ maxHeight: "calc(9 * 1.375rem)" }}
                dangerouslySetInnerHTML={{ __html: renderNote(item.content) }}
              />
            )}
            <PostMedia item={drawn} className="rounded-lg" />
            <span className="text-caption text-neutral-500">{t("by {name}", { name: author.name })}</span>
          </div>
        ) : picture ? (
          <div className="relative">
            <CardPicture key={picture} src={picture} crop={cropLayout(item)} aspect={visibleAspect(item)} youtube={!!yt} />
            {longLink && !selecting && <Excerpt text={item.content} />}
          </div>
        ) : item.kind === "quote" ? (
          <div className={`t-body flex flex-col items-center px-5 pt-5 pb-7 text-center ${selecting ? "pl-10" : ""}`}>
            <Quote size={22} aria-hidden className="mb-1 text-amber-500 opacity-70" />
            <p className="t-quote line-clamp-10 font-serif text-lead italic">
              <span className="t-mark">“{item.content}”</span>
            </p>
          </div>
        ) : item.kind === "note" ? (
          <div className={`t-body px-4 pt-3.5 pb-3 ${selecting ? "pl-10" : ""}`}>
            <div ref={noteRef} className="note-md note-clamp text-body" dangerouslySetInnerHTML={{ __html: html }} />
          </div>
        ) : (
          <div className="relative">
            <SitePlaceholder domain={item.domain} />
            {longLink && !selecting && <Excerpt text={item.content} />}
          </div>
        )}
        {showsProgress(item.progress) && (
          <span
            title={t("{percent}% read", { percent: Math.round((item.progress ?? 0) * 100) })}
            className="absolute bottom-0 left-0 h-0.5 bg-indigo-500"
            style={{ width: `${(item.progress ?? 0) * 100}%` }}
          />
        )}
      </button>
      {!trash && (
        <button
          type="button"
          aria-label={t("Select")}
          title={checked ? t("Deselect") : t("Select (Ctrl click)")}
          aria-pressed={checked}
          onClick={(e) => {
            e.stopPropagation();
            p.onSelect(item, e.shiftKey);
          }}
          className={`focus-ring absolute top-2 left-2 z-10 grid place-items-center rounded-full border-2 transition-opacity ${small ? "size-6" : "size-8"} ${
            checked ? "border-indigo-500 bg-indigo-500 text-white opacity-100" : "border-white/90 bg-black/25 text-transparent"
          } ${selecting || checked ? "opacity-100" : small ? "opacity-0" : "opacity-0 [div:hover>&]:opacity-100 focus-visible:opacity-100"}`}
        >
          <Check size={small ? 13 : 16} aria-hidden strokeWidth={3} />
        </button>
      )}
      {!trash && (
        <button
          type="button"
          title={item.favorite ? t("Remove from favorites (F)") : t("Add to favorites (F)")}
          aria-label={item.favorite ? t("Remove from favorites (F)") : t("Add to favorites (F)")}
          aria-pressed={item.favorite}
          onClick={(e) => {
            e.stopPropagation();
            p.onFavorite(item);
          }}
          className={`focus-ring absolute top-2 right-2 z-10 grid size-8 place-items-center rounded-full bg-black/25 text-white transition-opacity ${
            item.favorite
              ? "opacity-100 [&>svg]:fill-amber-400 [&>svg]:text-amber-400"
              : "opacity-0 [div:hover>&]:opacity-100 focus-visible:opacity-100"
          }`}
        >
          <Star size={15} aria-hidden />
        </button>
      )}
      {lifted && (
        <span className="absolute -bottom-2.5 left-1/2 h-0.5 w-6 -translate-x-1/2 rounded-full bg-indigo-500 transition-[width] duration-500 ease-spring" />
      )}
      {caption && (
        <div className="t-info mt-1.5 flex items-center justify-center gap-1.5 px-2 text-[13px] text-neutral-500 dark:text-neutral-400">
          {item.status === "unread" && <span title={t("In Read later")} className="size-1.5 shrink-0 rounded-full bg-indigo-500" />}
          {item.link_status === "broken" && <Link2Off size={12} aria-label={t("The page is gone")} className="shrink-0 text-rose-500" />}
          <span className="truncate">{caption}</span>
        </div>
      )}
    </div>
  );
});

function Excerpt({ text }: { text: string }) {
  return (
    <div className="pointer-events-none absolute inset-0 overflow-hidden bg-white/95 p-4 text-label text-neutral-700 opacity-0 transition-opacity delay-0 duration-300 [mask-image:linear-gradient(black_60%,transparent)] group-hover:opacity-100 group-hover:delay-700 dark:bg-neutral-900/95 dark:text-neutral-300">
      {plainExcerpt(text).slice(0, 600)}
    </div>
  );
}
