import { Quote } from "lucide-react";
import type { MouseEvent } from "react";
import { shell } from "../../lib/api";
import { kindOf } from "../../lib/filter";
import { marginCrop, pictureSrc, postAuthor, relativeTime, visibleAspect, youtubeId } from "../../lib/helpers";
import { boundedPictureStyle } from "../../lib/pictures";
import { t } from "../../lib/i18n";
import { renderNote } from "../../lib/markdown";
import { siteBrand } from "../../lib/siteBrands";
import { itemViewKind, thumbLines } from "../../lib/trail";
import type { Item } from "../../lib/types";
import { markFailed, useShownItem } from "../../hooks/useShownItem";
import { PostMedia } from "../cards/PostMedia";
import { BrandMark, SitePlaceholder, useSiteIcon } from "../cards/SiteMarks";

const YOUTUBE_EMBED = "https://www.youtube-nocookie.com/embed/";

/** Links inside a post open in the browser (http and https only); other links do nothing. */
function takeLinks(e: MouseEvent) {
  const a = (e.target as HTMLElement).closest?.("a");
  if (!a) return;
  e.preventDefault();
  const href = a.getAttribute("href") ?? "";
  if (/^https?:\/\//i.test(href)) void shell.openUrl(href).catch(() => {});
}

/** An X post: the author, the text and the media, opened. */
export function PostView({ item, className }: { item: Item; className?: string }) {
  const author = postAuthor(item);
  const x = siteBrand("x.com");
  return (
    <div className={`flex flex-col gap-5 overflow-y-auto ${className ?? ""}`}>
      <div className="flex items-center gap-2">
        {x && <BrandMark brand={x} size={20} />}
        <span className="font-semibold">{author?.name}</span>
        <span className="opacity-60">@{author?.handle}</span>
      </div>
      {item.content && (
        <div
          className="note-md text-[1.3rem] leading-relaxed"
          onClick={takeLinks}
          dangerouslySetInnerHTML={{ __html: renderNote(item.content) }}
        />
      )}
      <PostMedia item={item} opened className="max-h-[60vh] rounded-xl object-contain" />
    </div>
  );
}

/** The large view of one item, with its caption; `room` is the height kept free around it. */
export function ItemView({ item: listed, room }: { item: Item; room: string }) {
  // A picture that failed to load shows the view the item has without one.
  const item = useShownItem(listed);
  const kind = itemViewKind(item);
  const max = `calc(100vh - ${room})`;
  const picture = pictureSrc(item);
  let body;
  switch (kind) {
    case "post":
      body = <PostView item={item} className="w-[min(90vw,672px)] rounded-2xl bg-neutral-900 p-6 text-white" />;
      break;
    case "youtube":
      body = (
        <iframe
          title={item.title || "YouTube"}
          src={YOUTUBE_EMBED + youtubeId(item.url)}
          referrerPolicy="strict-origin-when-cross-origin"
          allow="autoplay; encrypted-media; picture-in-picture"
          allowFullScreen
          className="aspect-video w-[min(90vw,960px)] rounded-xl"
          style={{ maxHeight: max }}
        />
      );
      break;
    case "picture":
      body = (
        <img
          src={picture}
          alt=""
          draggable={false}
          onError={markFailed(picture)}
          className="max-w-[90vw] rounded-lg object-contain"
          style={{ maxHeight: max, ["objectViewBox" as string]: marginCrop(item), ...boundedPictureStyle(visibleAspect(item), max) }}
        />
      );
      break;
    case "quote":
      body = (
        <div
          className="w-[min(90vw,44rem)] overflow-y-auto rounded-xl p-10 shadow-2xl"
          style={{ background: "#fbf3dc", color: "#2a2117", maxHeight: max }}
        >
          <Quote size={28} aria-hidden className="mb-3 opacity-40" />
          <p className="font-serif text-[1.6rem] leading-snug whitespace-pre-wrap italic">{item.content}</p>
        </div>
      );
      break;
    case "note":
      body = (
        <div
          className="note-md w-[min(90vw,44rem)] overflow-y-auto rounded-xl p-10 text-[18px] shadow-2xl"
          style={{ background: "#fffdf8", color: "#1d1b17", maxHeight: max }}
          dangerouslySetInnerHTML={{ __html: renderNote(item.content) }}
        />
      );
      break;
    default:
      body = (
        <div
          className="w-[min(90vw,40rem)] overflow-y-auto rounded-2xl bg-white/10 p-10 text-white ring-1 ring-white/15"
          style={{ maxHeight: max }}
        >
          <h2 className="font-serif text-[2rem] leading-tight break-words">{item.title || item.url}</h2>
          {item.description && <p className="mt-4 text-lead text-white/75">{item.description}</p>}
        </div>
      );
  }
  const showTitle = item.title && kind !== "card" && item.kind !== "note";
  return (
    <div data-item-view className="look-in flex flex-col items-center gap-4">
      {body}
      <Caption item={item} title={showTitle ? item.title : ""} />
    </div>
  );
}

function Caption({ item, title }: { item: Item; title: string }) {
  const brand = item.domain ? siteBrand(item.domain) : null;
  const icon = useSiteIcon(item.domain);
  return (
    <div className="max-w-[min(90vw,44rem)] text-center text-white">
      {title && <div className="truncate font-semibold">{title}</div>}
      <div className="mt-0.5 flex items-center justify-center gap-1.5 text-label text-white/60">
        {brand ? <BrandMark brand={brand} size={13} /> : icon ? <img src={icon.src} alt="" className="size-3.5 rounded-sm" /> : null}
        <span>{item.domain || t(kindOf(item.kind).one)}</span>
        <span>· {relativeTime(item.created_at)}</span>
      </div>
    </div>
  );
}

/** A small picture of an item for the trail: its picture, a site placeholder, or a paper tile. */
export function Thumb({ item: listed, height, className }: { item: Item; height: number; className?: string }) {
  const item = useShownItem(listed);
  const picture = pictureSrc(item);
  if (picture)
    return (
      <img
        src={picture}
        alt=""
        draggable={false}
        onError={markFailed(picture)}
        className={`w-full object-cover ${className ?? ""}`}
        style={{ height, ["objectViewBox" as string]: marginCrop(item) }}
      />
    );
  if (item.kind === "bookmark") return <SitePlaceholder domain={item.domain} height={height} className={className} />;
  const quote = item.kind === "quote";
  return (
    <div
      className={`w-full overflow-hidden p-1.5 text-[9px] leading-tight whitespace-pre-wrap ${quote ? "font-serif italic" : ""} ${className ?? ""}`}
      style={{ height, background: quote ? "#fbf3dc" : "#fffdf8", color: quote ? "#2a2117" : "#1d1b17" }}
    >
      {thumbLines(item.content || item.title)}
    </div>
  );
}
