import {
  BookOpen,
  Check,
  ChevronLeft,
  ChevronRight,
  Copy,
  Download,
  ExternalLink,
  FileText,
  FolderPlus,
  LoaderCircle,
  Maximize,
  Quote as QuoteIcon,
  Star,
  Trash2,
  TriangleAlert,
  X,
  Link as LinkIcon,
  Rabbit,
} from "lucide-react";
import { lazy, Suspense, useCallback, useEffect, useRef, useState } from "react";
import { api } from "../../lib/api";
import { kindOf } from "../../lib/filter";
import { archiveLink, pictureSrc, relativeTime, youtubeId, postAuthor } from "../../lib/helpers";
import { formatLocale, t, tMessage } from "../../lib/i18n";
import { errorText } from "../../lib/toasts";
import { asksSummary, PANEL_CLOSE_MS, trashOnClose, type Fields } from "../../lib/panel";
import { siteBrand } from "../../lib/siteBrands";
import type { Item, Summary, TagSuggestion } from "../../lib/types";
import { PostView } from "../look/ItemView";
import { CLOSE_REQUESTED } from "../CaptionButtons";
import { BrandMark, SitePlaceholder, useSiteIcon } from "../cards/SiteMarks";
import { KindIcon, kindLabelTint, kindTint } from "../icons";
import { Button, IconButton } from "../ui/Button";
import { articleMinutes, wordCount } from "../../lib/reader";
import { markFailed, useShownItem } from "../../hooks/useShownItem";
import { boundedPictureStyle } from "../../lib/pictures";
import { useFocusTrap } from "../../hooks/useFocusTrap";
import { ConflictNotice, EditNotices } from "./ConflictNotice";
import { usePanelEdits } from "./usePanelEdits";
import { PanelChip, PictureButton, PictureViewer, RelatedList, SuggestedTags, SummaryBlock, TagInput, TextInImage } from "./PanelParts";

const NoteEditor = lazy(() => import("../editor/NoteEditor"));
const YOUTUBE_EMBED = "https://www.youtube-nocookie.com/embed/";
const STAGE_HEIGHT = "calc(min(88vh, 58rem) - 4rem)";

export interface ItemPanelProps {
  item: Item;
  close: () => void;
  changed: () => void;
  favourite: (item: Item) => void;
  trash: (item: Item) => void;
  setColor: (color: string) => void;
  openOther: (item: Item) => void;
  startTrail?: (item: Item) => void;
  readLater: (item: Item) => void;
  openAttachment: (item: Item) => void;
  openReader: (item: Item) => void;
  openUrl: (url: string) => void;
  collect: (anchor: HTMLElement) => void;
  step: (delta: 1 | -1) => void;
  hasPrev: boolean;
  hasNext: boolean;
  canSummarize: boolean;
  zoomed: boolean;
  transitions: boolean;
}

function useGrowing(value: string) {
  const ref = useRef<HTMLTextAreaElement>(null);
  useEffect(() => {
    const el = ref.current;
    if (!el) return;
    el.style.height = "auto";
    el.style.height = `${el.scrollHeight}px`;
  }, [value]);
  return ref;
}

export function ItemPanel(p: ItemPanelProps) {
  const { item } = p;
  const [actionError, setActionError] = useState("");
  const failAction = (e: unknown) => setActionError(errorText(e));
  const {
    full,
    fields,
    setFields,
    currentFields,
    state,
    error,
    conflict,
    setConflict,
    currentConflict,
    noteText,
    noteEditor,
    editorChanged,
    queue,
    take,
    plan,
    finishMerge,
    merged,
    gone,
    saveAsNew,
    dirty,
  } = usePanelEdits(item, p.changed, failAction);
  const [suggestions, setSuggestions] = useState<TagSuggestion[]>([]);
  const [summary, setSummary] = useState<Summary | null>(null);
  const [writing, setWriting] = useState(false);
  const [related, setRelated] = useState<Item[]>([]);
  const [feedback, setFeedback] = useState<"copy" | "save" | "link" | null>(null);
  const [viewer, setViewer] = useState(false);
  const [naturalAspect, setNaturalAspect] = useState(0);
  // The panel holds the keyboard while open; closed, the focus goes back to the item's card.
  const dialog = useRef<HTMLDivElement>(null);
  useFocusTrap(dialog, () => [...document.querySelectorAll<HTMLElement>("button[data-id]")].find((b) => b.dataset.id === item.id));
  const [closing, setClosing] = useState(false);
  // The four requests start together, once per panel: the list reloads after every save and hands
  // the panel a fresh item object, which must not refetch and overwrite what is being typed.
  const opened = useRef(item);
  useEffect(() => {
    const item = opened.current;
    let live = true;
    api.get(item.id).then(
      (it) => live && take(it),
      (err) => live && failAction(err),
    );
    api.suggestTags(item.id).then(
      (s) => live && setSuggestions(s),
      () => {},
    );
    api.related(item.id).then(
      (r) => live && setRelated(r),
      () => {},
    );
    if (asksSummary(item))
      api.summarize(item.id).then(
        (s) => live && setSummary(s),
        () => {},
      );
    return () => {
      live = false;
    };
  }, [queue, take]);

  // Set when a close found the edits unsaved: the panel stays open with its error (and the typed
  // text) until a save succeeds or the user chooses to close without saving.
  const [unsavedClose, setUnsavedClose] = useState(false);

  const finishLeaving = useCallback(
    (after: (() => void) | undefined, emptied: boolean) => {
      const finish = () => {
        p.close();
        if (emptied) p.trash(item);
        else after?.();
      };
      if (p.transitions) finish();
      else {
        setClosing(true);
        setTimeout(finish, PANEL_CLOSE_MS);
      }
    },
    [item, p],
  );

  const leave = useCallback(
    async (after?: () => void) => {
      await queue.save();
      if (queue.dirty() || currentConflict()) {
        setUnsavedClose(true);
        return;
      }
      finishLeaving(after, trashOnClose(item.kind, queue.baseline, currentFields()));
    },
    [queue, item, finishLeaving, currentFields, currentConflict],
  );

  const discard = () => {
    queue.discard();
    setConflict(null);
    finishLeaving(undefined, false);
  };

  // Saves also when removed for any other reason (stepping, the item vanishing).
  useEffect(() => () => void queue.save(), [queue]);

  // A close request of the window saves first (the shell hides the window on close).
  useEffect(() => {
    const onHide = () => void queue.save();
    window.addEventListener(CLOSE_REQUESTED, onHide);
    window.addEventListener("pagehide", onHide);
    document.addEventListener("visibilitychange", onHide);
    return () => {
      window.removeEventListener(CLOSE_REQUESTED, onHide);
      window.removeEventListener("pagehide", onHide);
      document.removeEventListener("visibilitychange", onHide);
    };
  }, [queue]);

  // Stepping replaces the panel: it waits for the save and stays when the edits could not be saved.
  const stepTo = useCallback(
    async (delta: 1 | -1) => {
      await queue.save();
      if (queue.dirty()) setUnsavedClose(true);
      else p.step(delta);
    },
    [queue, p],
  );

  useEffect(() => {
    const onKey = (e: KeyboardEvent) => {
      const target = e.target as HTMLElement;
      // The note editor prevents the default of every Escape it sees, though it does nothing with it.
      const editorEscape = e.key === "Escape" && !!target.closest?.(".ProseMirror");
      if (e.defaultPrevented && !editorEscape) return;
      const typing = target.closest?.("input, textarea, [contenteditable]");
      if (e.key === "Escape") {
        e.preventDefault();
        void leave();
      } else if ((e.ctrlKey || e.metaKey) && e.key.toLowerCase() === "s") {
        e.preventDefault();
        void queue.save();
      } else if (!typing && e.key === "ArrowLeft" && p.hasPrev) {
        void stepTo(-1);
      } else if (!typing && e.key === "ArrowRight" && p.hasNext) {
        void stepTo(1);
      }
    };
    window.addEventListener("keydown", onKey);
    return () => window.removeEventListener("keydown", onKey);
  }, [leave, queue, p, stepTo]);

  const set = (part: Partial<Fields>) => setFields((f) => ({ ...f, ...part }));
  const flash = (key: "copy" | "save" | "link") => {
    setFeedback(key);
    setActionError("");
    setTimeout(() => setFeedback((f) => (f === key ? null : f)), 1600);
  };
  const shown = full ?? item;
  const k = kindOf(item.kind);
  const picture = pictureSrc(useShownItem(shown));
  const yt = youtubeId(item.url);
  const isPost = !!postAuthor(item);
  const words = shown.words;
  const minutes = articleMinutes(shown);
  const readable = item.kind === "pdf" ? !!shown.ocr : !!item.url && wordCount(shown) > 150;
  const brand = siteBrand(item.domain);
  const icon = useSiteIcon(item.domain);
  const label = fields.title || item.title || t(k.one);
  const titleRef = useGrowing(fields.title);
  const noteRef = useGrowing(fields.note);
  const quoteRef = useGrowing(fields.content);
  const stageTint = item.colors?.[0] ? `color-mix(in srgb, ${item.colors[0]} 14%, transparent)` : undefined;
  const savedAt = new Date(item.created_at);

  const status =
    error || conflict || gone ? (
      <>
        <TriangleAlert size={14} className="text-rose-500" aria-hidden />
        {t("Not saved yet")}
      </>
    ) : state === "saving" || dirty ? (
      <>
        <LoaderCircle size={14} className="animate-spin" aria-hidden />
        {t("Saving…")}
      </>
    ) : state === "saved" ? (
      <>
        <Check size={14} className="text-emerald-500" aria-hidden />
        {t("Saved")}
      </>
    ) : (
      t("Saves as you type")
    );

  return (
    <div
      className={`fixed inset-0 z-50 grid place-items-center ${closing ? "opacity-0 transition-opacity duration-200" : p.zoomed ? "" : "animate-[fade-in_.5s_var(--ease-snappy)]"}`}
    >
      <div className="absolute inset-0 bg-black/35 backdrop-blur-[3px]" onClick={() => void leave()} />
      <div
        ref={dialog}
        role="dialog"
        aria-modal="true"
        aria-label={label}
        tabIndex={-1}
        style={{ viewTransitionName: "item-view", height: "min(88vh, 58rem)", width: "min(78rem, 100%)" }}
        className={`t-panel relative flex overflow-hidden rounded-dialog bg-white/95 shadow-2xl outline-none ring-1 ring-black/10 backdrop-blur-2xl max-[760px]:flex-col max-[760px]:overflow-y-auto dark:bg-neutral-900/95 dark:ring-white/10 ${
          closing ? "scale-[.97] transition-transform duration-200" : p.zoomed ? "" : "pop-in"
        }`}
      >
        {/* Stage. In a narrow window the stage and the details stack and the dialog scrolls as one. */}
        <div
          className="group/stage relative grid min-w-0 flex-1 place-items-center overflow-y-auto p-8 max-[760px]:flex-none max-[760px]:overflow-visible max-[760px]:p-4"
          style={{ background: stageTint ?? "rgb(128 128 128 / 0.06)" }}
        >
          {isPost ? (
            <PostView item={full ?? shown} className="w-full max-w-xl" />
          ) : yt ? (
            <iframe
              src={YOUTUBE_EMBED + yt}
              title={item.title}
              referrerPolicy="strict-origin-when-cross-origin"
              allow="autoplay; encrypted-media; picture-in-picture"
              allowFullScreen
              className="aspect-video w-full max-w-[56rem] rounded-xl"
            />
          ) : picture ? (
            <div className="group/pic relative">
              <img
                src={picture}
                alt=""
                draggable={false}
                referrerPolicy="no-referrer"
                onError={markFailed(picture)}
                onDoubleClick={() => setViewer(true)}
                onLoad={(e) => setNaturalAspect(e.currentTarget.naturalHeight / (e.currentTarget.naturalWidth || 1))}
                style={{
                  viewTransitionName: "hero",
                  maxHeight: STAGE_HEIGHT,
                  ...boundedPictureStyle(shown.aspect || naturalAspect, STAGE_HEIGHT),
                }}
                className="max-w-full rounded-lg object-contain"
              />
              <div className="absolute top-2 right-2 flex gap-1.5 opacity-0 transition-opacity group-hover/pic:opacity-100 focus-within:opacity-100">
                {item.image_path && (
                  <PictureButton
                    label={feedback === "copy" ? t("Copied") : t("Copy picture")}
                    onClick={() => api.copyImage(item.id).then(() => flash("copy"), failAction)}
                  >
                    {feedback === "copy" ? <Check size={15} /> : <Copy size={15} />}
                  </PictureButton>
                )}
                <PictureButton label={t("Full screen")} onClick={() => setViewer(true)}>
                  <Maximize size={15} />
                </PictureButton>
                {item.image_path && (
                  <PictureButton
                    label={feedback === "save" ? t("Saved") : t("Save picture as…")}
                    onClick={() => api.saveImageAs(item.id).then((path) => path && flash("save"), failAction)}
                  >
                    {feedback === "save" ? <Check size={15} /> : <Download size={15} />}
                  </PictureButton>
                )}
              </div>
            </div>
          ) : item.kind === "quote" ? (
            <div className="w-full max-w-2xl">
              <QuoteIcon size={36} aria-hidden className="mb-2 text-amber-500" />
              <textarea
                ref={quoteRef}
                aria-label={t("Quote")}
                placeholder={t("The quote…")}
                disabled={!full}
                value={fields.content}
                onChange={(e) => set({ content: e.target.value })}
                className="w-full resize-none bg-transparent font-serif text-[1.6rem] leading-snug italic outline-none"
              />
            </div>
          ) : item.kind === "note" ? (
            <div className="w-full max-w-2xl self-start">
              {full ? (
                <Suspense fallback={<div className="h-40" />}>
                  <NoteEditor
                    key={noteText.key}
                    initial={noteText.text}
                    caret={noteText.caret}
                    editorRef={noteEditor}
                    onChange={(content) => editorChanged(noteText.key, content)}
                    onError={(e) => setActionError(tMessage(e))}
                    className="text-[1.3rem] leading-relaxed"
                  />
                </Suspense>
              ) : (
                <div className="h-40" />
              )}
            </div>
          ) : item.kind === "bookmark" ? (
            <div className="flex w-full max-w-[36rem] flex-col items-center gap-4">
              <SitePlaceholder domain={item.domain} height={224} className="rounded-xl" />
              {readable && (
                <Button icon={BookOpen} onClick={() => p.openReader(shown)}>
                  {t("Read article · {minutes} min", { minutes })}
                </Button>
              )}
            </div>
          ) : (
            <span className={`grid size-24 place-items-center rounded-2xl ${kindTint(item.kind)}`}>
              <KindIcon kind={item.kind} size={40} />
            </span>
          )}
          {p.hasPrev && (
            <IconButton
              label={t("Previous (←)")}
              icon={ChevronLeft}
              variant="secondary"
              className="absolute top-1/2 left-3 -translate-y-1/2 opacity-0 group-hover/stage:opacity-100 focus-visible:opacity-100"
              onClick={() => void stepTo(-1)}
            />
          )}
          {p.hasNext && (
            <IconButton
              label={t("Next (→)")}
              icon={ChevronRight}
              variant="secondary"
              className="absolute top-1/2 right-3 -translate-y-1/2 opacity-0 group-hover/stage:opacity-100 focus-visible:opacity-100"
              onClick={() => void stepTo(1)}
            />
          )}
        </div>

        {/* Details */}
        <div className="flex w-[23rem] shrink-0 flex-col border-l border-black/8 max-[760px]:w-full max-[760px]:border-t max-[760px]:border-l-0 dark:border-white/10">
          <div className="flex-1 space-y-4 overflow-y-auto p-5 max-[760px]:flex-none max-[760px]:overflow-visible max-[760px]:p-4">
            <div className="flex items-center gap-2 text-label">
              <span className={`inline-flex items-center gap-1.5 rounded-full px-2 py-0.5 font-semibold ${kindLabelTint(item.kind)}`}>
                <KindIcon kind={item.kind} size={13} />
                {t(k.one)}
              </span>
              <span
                className="flex-1 truncate text-neutral-500"
                title={new Intl.DateTimeFormat(formatLocale(), { dateStyle: "medium", timeStyle: "short" }).format(savedAt)}
              >
                {t("saved {time}", { time: relativeTime(item.created_at, "long") })}
              </span>
              <IconButton label={t("Close (Esc)")} icon={X} size="sm" onClick={() => void leave()} />
            </div>

            {item.kind !== "note" && (
              <textarea
                ref={titleRef}
                rows={1}
                aria-label={t("Title")}
                placeholder={t("Untitled")}
                value={fields.title}
                onChange={(e) => set({ title: e.target.value.replace(/[\r\n]+/g, " ") })}
                onKeyDown={(e) => e.key === "Enter" && e.preventDefault()}
                className="w-full resize-none bg-transparent font-serif text-title outline-none"
              />
            )}

            {(item.url || item.kind === "pdf") && (
              <div className="flex flex-wrap gap-1.5">
                {item.url && (
                  <PanelChip
                    title={item.url}
                    onClick={() => p.openUrl(item.url)}
                    icon={
                      brand ? (
                        <BrandMark brand={brand} />
                      ) : icon ? (
                        <img src={icon.src} alt="" className="size-3.5 rounded-sm" />
                      ) : (
                        <ExternalLink size={14} aria-hidden />
                      )
                    }
                  >
                    {item.domain || item.url}
                  </PanelChip>
                )}
                {item.kind === "pdf" && item.file_path && (
                  <PanelChip icon={<FileText size={14} aria-hidden />} onClick={() => p.openAttachment(item)}>
                    {t("Open PDF")}
                  </PanelChip>
                )}
                {readable && (
                  <PanelChip icon={<BookOpen size={14} aria-hidden />} onClick={() => p.openReader(shown)}>
                    {item.kind === "pdf" ? t("Read text") : t("Read · {minutes} min", { minutes })}
                  </PanelChip>
                )}
                {(item.kind === "bookmark" || item.kind === "pdf") && (
                  <PanelChip
                    title="R"
                    active={item.status === "unread"}
                    icon={<BookOpen size={14} aria-hidden />}
                    onClick={() => p.readLater(item)}
                  >
                    {item.status === "unread" ? t("Mark as read") : item.status === "read" ? t("Read again later") : t("Read later")}
                  </PanelChip>
                )}
              </div>
            )}

            {item.link_status === "broken" && (
              <div className="rounded-xl bg-rose-500/10 p-3 text-label text-rose-700 dark:text-rose-300">
                <p>{words > 150 ? t("The original page is gone, but your saved copy is safe.") : t("The original page is gone.")}</p>
                <button type="button" className="mt-1 font-semibold underline" onClick={() => p.openUrl(archiveLink(item.url))}>
                  {t("Open the archived copy")}
                </button>
              </div>
            )}

            {shown.description && <p className="text-body text-neutral-600 dark:text-neutral-300">{shown.description}</p>}

            <SummaryBlock
              summary={summary}
              canWrite={p.canSummarize}
              writing={writing}
              write={() => {
                setWriting(true);
                api
                  .aiSummarize(item.id)
                  .then(setSummary, failAction)
                  .finally(() => setWriting(false));
              }}
            />

            {item.kind === "image" && <TextInImage text={shown.ocr} />}
            {item.kind === "pdf" && <TextInImage text={shown.ocr} label={t("Text in this PDF")} />}

            <label className="block">
              <span className="mb-1 block text-label font-semibold">{t("Notes")}</span>
              <textarea
                ref={noteRef}
                rows={3}
                aria-label={t("Notes")}
                placeholder={t("Your thoughts…")}
                value={fields.note}
                onChange={(e) => set({ note: e.target.value })}
                className="t-field w-full resize-none px-3 py-2"
              />
            </label>

            <div>
              <span className="mb-1 block text-label font-semibold">{t("Tags")}</span>
              <TagInput tags={fields.tags} onChange={(tags) => set({ tags })} />
              <SuggestedTags suggestions={suggestions} tags={fields.tags} onAdd={(tag) => set({ tags: `${fields.tags} ${tag}`.trim() })} />
            </div>

            {item.colors?.length > 0 && (
              <div>
                <span className="mb-1 block text-label font-semibold">{t("Colors")}</span>
                <div className="flex flex-wrap gap-1.5">
                  {item.colors.map((c) => (
                    <button
                      key={c}
                      type="button"
                      title={t("Find items in this color")}
                      aria-label={t("Find items in color {color}", { color: c })}
                      onClick={() => void leave(() => p.setColor(c))}
                      className="focus-ring size-7 rounded-full ring-1 ring-black/10"
                      style={{ background: c }}
                    />
                  ))}
                </div>
              </div>
            )}

            {plan && <ConflictNotice plan={plan} markdown={item.kind === "note"} finish={finishMerge} />}
            <EditNotices merged={merged} gone={gone} saveAsNew={() => void saveAsNew().then((id) => id && p.openOther({ ...item, id }))} />
            {error && !gone && <p className="text-label text-rose-600 dark:text-rose-400">{error}</p>}
            {(error || conflict || gone) && unsavedClose && (
              <Button variant="secondary" onClick={discard}>
                {t("Close without saving")}
              </Button>
            )}
            {actionError && (
              <p role="alert" className="text-label text-rose-600 dark:text-rose-400">
                {actionError}
              </p>
            )}

            <RelatedList items={related} title={t("More down this hole")} choose={(other) => void leave(() => p.openOther(other))} />
            {related.length > 0 && p.startTrail && (
              <button
                type="button"
                onClick={() => void leave(() => p.startTrail?.(item))}
                className="focus-ring flex h-10 w-full items-center justify-center gap-2 rounded-full bg-indigo-500/10 text-label font-semibold text-indigo-700 hover:bg-indigo-500/15 dark:text-indigo-200"
              >
                <Rabbit size={16} aria-hidden />
                {t("Go down the pebble hole")}
              </button>
            )}
          </div>

          <div className="flex items-center gap-1 border-t border-black/8 px-4 py-2.5 dark:border-white/10">
            <span
              aria-live="polite"
              data-save={queue.sending ? "sending" : dirty ? "pending" : "idle"}
              className="flex flex-1 items-center gap-1.5 text-caption text-neutral-500"
            >
              {status}
            </span>
            <IconButton
              label={item.favorite ? t("Remove from favorites (F)") : t("Add to favorites (F)")}
              icon={Star}
              pressed={item.favorite}
              iconClassName={item.favorite ? "fill-amber-400 text-amber-400" : ""}
              onClick={() => p.favourite(item)}
            />
            {item.url && (
              <IconButton
                label={feedback === "link" ? t("Link copied") : t("Copy link")}
                icon={feedback === "link" ? Check : LinkIcon}
                onClick={() => navigator.clipboard.writeText(item.url).then(() => flash("link"), failAction)}
              />
            )}
            <IconButton label={t("Add to collection")} icon={FolderPlus} onClick={(e) => p.collect(e.currentTarget)} />
            <IconButton label={t("Move to Trash")} icon={Trash2} onClick={() => void leave(() => p.trash(item))} />
          </div>
        </div>
      </div>
      {viewer && picture && <PictureViewer src={picture} title={fields.title || item.title} onClose={() => setViewer(false)} />}
    </div>
  );
}
