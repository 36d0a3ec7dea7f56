import { Check, Copy, Lightbulb, LoaderCircle, Network, ScanText, Sparkles, Wand, X } from "lucide-react";
import { useEffect, useRef, useState, useSyncExternalStore, type ReactNode } from "react";
import { kindOf } from "../../lib/filter";
import { pictureSrc } from "../../lib/helpers";
import { t } from "../../lib/i18n";
import { pictureFailures, shownItem } from "../../lib/pictures";
import { useFocusTrap } from "../../hooks/useFocusTrap";
import { markFailed } from "../../hooks/useShownItem";
import { addTag, freshSuggestions, joinTags, splitTags } from "../../lib/panel";
import type { Item, Summary, TagSuggestion } from "../../lib/types";
import { Chip } from "../controls/Chip";
import { KindIcon, kindTint } from "../icons";

export function PanelChip({
  icon,
  children,
  active,
  onClick,
  title,
}: {
  icon: ReactNode;
  children: ReactNode;
  active?: boolean;
  onClick: () => void;
  title?: string;
}) {
  return (
    <button
      type="button"
      title={title}
      onClick={onClick}
      className={`focus-ring inline-flex h-8 max-w-full items-center gap-1.5 rounded-full px-3 text-label font-medium transition-colors ${
        active
          ? "bg-indigo-500/15 text-indigo-600 dark:text-indigo-300"
          : "bg-black/5 hover:bg-black/10 dark:bg-white/8 dark:hover:bg-white/12"
      }`}
    >
      {icon}
      <span className="min-w-0 truncate">{children}</span>
    </button>
  );
}

export function TagInput({ tags, onChange }: { tags: string; onChange: (text: string) => void }) {
  const [typed, setTyped] = useState("");
  const field = useRef<HTMLInputElement>(null);
  const list = splitTags(tags);
  const commit = () => {
    if (typed.trim()) onChange(joinTags(addTag(list, typed)));
    setTyped("");
  };
  return (
    <div className="t-field flex min-h-9 flex-wrap items-center gap-1 px-2 py-1" onClick={() => field.current?.focus()}>
      {list.map((tag) => (
        <Chip key={tag} label={tag} onRemove={() => onChange(joinTags(list.filter((x) => x !== tag)))} />
      ))}
      <input
        ref={field}
        value={typed}
        aria-label={t("Tags")}
        placeholder={list.length ? "" : t("Add a tag")}
        onChange={(e) => setTyped(e.target.value)}
        onBlur={commit}
        onKeyDown={(e) => {
          if (e.key === "Enter" || e.key === ",") {
            e.preventDefault();
            commit();
          } else if (e.key === "Backspace" && !typed && list.length) onChange(joinTags(list.slice(0, -1)));
        }}
        className="min-w-24 flex-1 bg-transparent py-1 text-body outline-none"
      />
    </div>
  );
}

export function SuggestedTags({ suggestions, tags, onAdd }: { suggestions: TagSuggestion[]; tags: string; onAdd: (tag: string) => void }) {
  const fresh = freshSuggestions(suggestions, tags);
  if (!fresh.length) return null;
  return (
    <div className="mt-2 flex flex-wrap items-center gap-1.5">
      <Wand size={14} aria-label={t("Suggested tags")} className="text-neutral-400" />
      {fresh.map((s) => (
        <button
          key={s.tag}
          type="button"
          title={s.strong ? t("Strong match") : t("Suggested")}
          onClick={() => onAdd(s.tag)}
          className={`focus-ring h-7 rounded-full px-2.5 text-label ${
            s.strong
              ? "bg-violet-500/15 text-violet-600 dark:text-violet-300"
              : "bg-black/5 text-neutral-600 dark:bg-white/8 dark:text-neutral-300"
          }`}
        >
          + #{s.tag}
        </button>
      ))}
    </div>
  );
}

export function SummaryBlock({
  summary,
  canWrite,
  writing,
  write,
}: {
  summary: Summary | null;
  canWrite: boolean;
  writing: boolean;
  write: () => void;
}) {
  if (!summary || (!summary.points.length && !canWrite)) return null;
  return (
    <section className="rounded-xl bg-black/4 p-3 dark:bg-white/5">
      <div className="mb-1.5 flex items-center gap-1.5 text-label font-semibold">
        {summary.ai ? (
          <Sparkles size={14} aria-hidden className="text-violet-500" />
        ) : (
          <Lightbulb size={14} aria-hidden className="text-amber-500" />
        )}
        <span className="flex-1">{summary.ai ? t("Summary") : t("Key points")}</span>
        {!summary.ai && canWrite && (
          <button
            type="button"
            disabled={writing}
            onClick={write}
            className="focus-ring inline-flex items-center gap-1 rounded-full px-2 py-0.5 text-caption text-violet-600 hover:bg-violet-500/10 disabled:opacity-60 dark:text-violet-300"
          >
            {writing ? <LoaderCircle size={12} className="animate-spin" aria-hidden /> : <Sparkles size={12} aria-hidden />}
            {writing ? t("Writing…") : t("Summarize with AI")}
          </button>
        )}
      </div>
      <ul className={`list-disc space-y-1 pl-5 text-body ${writing ? "opacity-50" : ""}`}>
        {summary.points.map((p, i) => (
          <li key={i}>{p}</li>
        ))}
      </ul>
      {summary.ai && <p className="mt-2 text-caption text-neutral-500">{t("Written on this computer.")}</p>}
    </section>
  );
}

export function TextInImage({ text, label }: { text: string; label?: string }) {
  const [copied, setCopied] = useState(false);
  if (!text) return null;
  return (
    <section>
      <div className="mb-1 flex items-center gap-1.5 text-label font-semibold">
        <ScanText size={14} aria-hidden />
        <span className="flex-1">{label ?? t("Text in image")}</span>
        <button
          type="button"
          onClick={() =>
            void navigator.clipboard.writeText(text).then(() => {
              setCopied(true);
              setTimeout(() => setCopied(false), 1200);
            })
          }
          className="focus-ring inline-flex items-center gap-1 rounded-full px-2 py-0.5 text-caption hover:bg-black/6 dark:hover:bg-white/10"
        >
          {copied ? <Check size={12} className="text-emerald-500" aria-hidden /> : <Copy size={12} aria-hidden />}
          {copied ? t("Copied") : t("Copy")}
        </button>
      </div>
      <div className="selectable max-h-40 overflow-y-auto rounded-lg bg-black/4 p-2 text-label whitespace-pre-wrap dark:bg-white/5">
        {text}
      </div>
    </section>
  );
}

export function RelatedList({ items, choose, title }: { items: Item[]; choose: (item: Item) => void; title?: string }) {
  // Redraws when a thumbnail fails, which then shows the kind's icon.
  useSyncExternalStore(pictureFailures.subscribe, pictureFailures.snapshot);
  if (!items.length) return null;
  return (
    <section>
      <div className="mb-1 flex items-center gap-1.5 text-label font-semibold">
        <Network size={14} aria-hidden />
        {title ?? t("Related in your library")}
      </div>
      <ul className="flex flex-col gap-0.5">
        {items.map((it) => {
          const k = kindOf(it.kind);
          const pic = pictureSrc(shownItem(it));
          return (
            <li key={it.id}>
              <button
                type="button"
                onClick={() => choose(it)}
                className="focus-ring flex w-full items-center gap-2.5 rounded-lg p-1.5 text-left hover:bg-black/5 dark:hover:bg-white/8"
              >
                {pic ? (
                  <img
                    src={pic}
                    alt=""
                    loading="lazy"
                    referrerPolicy="no-referrer"
                    onError={markFailed(pic)}
                    className="size-9 shrink-0 rounded-md object-cover"
                  />
                ) : (
                  <span className={`grid size-9 shrink-0 place-items-center rounded-md ${kindTint(it.kind)}`}>
                    <KindIcon kind={it.kind} size={16} />
                  </span>
                )}
                <span className="min-w-0">
                  <span className="block truncate text-label font-medium">{it.title || it.content || t(k.one)}</span>
                  <span className="block truncate text-caption text-neutral-500">{it.domain || t(k.one)}</span>
                </span>
              </button>
            </li>
          );
        })}
      </ul>
    </section>
  );
}

export function PictureViewer({ src, title, onClose }: { src: string; title: string; onClose: () => void }) {
  const [natural, setNatural] = useState(false);
  const box = useRef<HTMLDivElement>(null);
  useFocusTrap(box);
  // Escape belongs to the viewer before every other handler of the window.
  useEffect(() => {
    const onKey = (e: KeyboardEvent) => {
      if (e.key !== "Escape") return;
      e.preventDefault();
      e.stopImmediatePropagation();
      onClose();
    };
    window.addEventListener("keydown", onKey, true);
    return () => window.removeEventListener("keydown", onKey, true);
  }, [onClose]);
  return (
    <div
      ref={box}
      tabIndex={-1}
      role="dialog"
      aria-modal="true"
      aria-label={title || t("Picture")}
      className="fixed inset-0 z-[300] flex flex-col bg-neutral-950/92 outline-none backdrop-blur-md"
      onClick={onClose}
    >
      <div
        data-drag-region
        className="flex h-12 shrink-0 items-center gap-3 pr-[calc(16px+var(--chrome-right))] pl-4 text-white/80"
        onClick={(e) => e.stopPropagation()}
      >
        <span className="min-w-0 flex-1 truncate text-label">{title}</span>
        <button
          type="button"
          autoFocus
          aria-label={t("Close")}
          title={t("Close (Esc)")}
          onClick={onClose}
          className="focus-ring grid size-8 place-items-center rounded-full bg-white/10 hover:bg-white/20"
        >
          <X size={16} aria-hidden />
        </button>
      </div>
      <div className={`min-h-0 flex-1 ${natural ? "overflow-auto" : "grid place-items-center overflow-hidden p-6"}`}>
        <img
          src={src}
          alt=""
          referrerPolicy="no-referrer"
          draggable={false}
          onClick={(e) => {
            e.stopPropagation();
            setNatural((n) => !n);
          }}
          className={natural ? "max-w-none cursor-zoom-out" : "max-h-full max-w-full cursor-zoom-in object-contain"}
        />
      </div>
    </div>
  );
}

/** A round dark button over the picture. */
export function PictureButton({ label, onClick, children }: { label: string; onClick: () => void; children: React.ReactNode }) {
  return (
    <button
      type="button"
      aria-label={label}
      title={label}
      onClick={onClick}
      className="focus-ring grid size-8 place-items-center rounded-full bg-black/60 text-white hover:bg-black/75"
    >
      {children}
    </button>
  );
}
