// The reader: one article full-window, with highlights, notes, reading aloud and text size. It lies
// above the library, the panel and the pages but under the caption buttons, which stay usable.
import { ExternalLink, Highlighter, Minus, Pause, Play, Plus, Square, Volume2, X } from "lucide-react";
import { useEffect, useLayoutEffect, useMemo, useRef, useState, type KeyboardEvent as ReactKeyboardEvent, type MouseEvent } from "react";
import { useFocusTrap } from "../../hooks/useFocusTrap";
import { useLatest } from "../../hooks/useLatest";
import { api, shell } from "../../lib/api";
import { t } from "../../lib/i18n";
import { renderArticle } from "../../lib/markdown";
import { EDIT_CONFLICT } from "../../lib/panel";
import { errorText } from "../../lib/toasts";
import {
  articleMinutes,
  articleText,
  clampFont,
  linkTarget,
  markHighlights,
  notePopoverAt,
  readFontSize,
  restoreTarget,
  scrollProgress,
  speakableBlocks,
  writeFontSize,
} from "../../lib/reader";
import type { Item, Summary } from "../../lib/types";
import { SummaryBlock } from "../panel/PanelParts";
import { Button, IconButton } from "../ui/Button";

type Speech = "idle" | "playing" | "paused";

interface Note {
  x: number;
  y: number;
  quote: Item;
  text: string;
  /** The stored note the text was written on: what this window last saved, else the loaded one. */
  base: string;
  /** Set when another program changed the note meanwhile: the note stored now. */
  theirs?: string;
  error?: string;
}

const tooltip = (note: string) => (note ? t("Note: {note}", { note }) : t("Click to add a note"));
const isMac = typeof navigator !== "undefined" && /Mac/i.test(navigator.platform);

export function Reader({ item, close }: { item: Item; close: (progress: number, done: boolean) => void }) {
  const html = useMemo(() => renderArticle(articleText(item)), [item]);
  const minutes = articleMinutes(item);
  const [fontSize, setFontSize] = useState(readFontSize);
  const [progress, setProgress] = useState(item.progress ?? 0);
  const [summary, setSummary] = useState<Summary | null>(null);
  const [highlights, setHighlights] = useState<Item[]>([]);
  const [pick, setPick] = useState<{ x: number; y: number; text: string } | null>(null);
  const [note, setNote] = useState<Note | null>(null);
  // The notes this window saved, by highlight: a note reopened before the highlights reload is
  // edited on what was saved, not on the older copy in the list.
  const savedNotes = useRef(new Map<string, string>());
  const [speech, setSpeech] = useState<Speech>("idle");
  const area = useRef<HTMLDivElement>(null);
  const body = useRef<HTMLDivElement>(null);
  const last = useRef(item.progress ?? 0);
  const userScrolled = useRef(false);
  const selfScroll = useRef(false);

  const loadHighlights = () => {
    if (item.url) api.highlights(item.url).then(setHighlights, () => {});
  };

  useEffect(() => {
    let live = true;
    api.summarize(item.id).then(
      (s) => live && setSummary(s),
      () => {},
    );
    if (item.url)
      api.highlights(item.url).then(
        (h) => live && setHighlights(h),
        () => {},
      );
    return () => {
      live = false;
    };
  }, [item.id, item.url]);

  // Back to where reading stopped: once at opening, and again when the summary above the text arrives.
  const restore = useLatest(() => {
    const el = area.current;
    if (!el || userScrolled.current) return;
    const target = restoreTarget(item.progress, el.scrollTop, el.scrollHeight, el.clientHeight);
    if (target == null) return;
    selfScroll.current = true;
    el.scrollTop = target;
  });
  useLayoutEffect(() => restore(), [restore]);
  useLayoutEffect(() => {
    if (summary) restore();
  }, [summary, restore]);

  useLayoutEffect(() => {
    if (body.current) markHighlights(body.current, highlights, tooltip);
  }, [highlights, html]);

  const synth = typeof window !== "undefined" ? window.speechSynthesis : undefined;
  const stopSpeech = () => {
    synth?.cancel();
    body.current?.querySelectorAll(".speaking").forEach((el) => el.classList.remove("speaking"));
    setSpeech("idle");
  };
  useEffect(() => () => synth?.cancel(), [synth]);

  const finish = (done: boolean) => {
    synth?.cancel();
    close(last.current, done);
  };

  // The reader owns the keyboard: keys aimed elsewhere stop here, keys inside it stop at its edge.
  const layer = useRef<HTMLDivElement>(null);
  const escape = () => {
    if (note) setNote(null);
    else finish(false);
  };
  useEffect(() => {
    const onKey = (e: KeyboardEvent) => {
      if (layer.current?.contains(e.target as Node)) return;
      e.stopImmediatePropagation();
      if (e.key === "Escape") {
        e.preventDefault();
        escape();
      }
    };
    window.addEventListener("keydown", onKey, true);
    return () => window.removeEventListener("keydown", onKey, true);
  });
  useFocusTrap(layer);
  const layerKeys = (e: ReactKeyboardEvent) => {
    e.stopPropagation();
    if (e.key === "Escape" && !e.defaultPrevented) {
      e.preventDefault();
      escape();
    }
  };

  const onScroll = () => {
    const el = area.current!;
    if (selfScroll.current) selfScroll.current = false;
    else userScrolled.current = true;
    setPick(null);
    setNote(null);
    const p = scrollProgress(el.scrollTop, el.scrollHeight, el.clientHeight);
    last.current = p;
    setProgress(p);
  };

  const onMouseUp = () => {
    const sel = window.getSelection();
    const text = sel?.toString().trim() ?? "";
    if (!item.url || !sel || sel.rangeCount === 0 || !body.current?.contains(sel.anchorNode) || text.length < 8) {
      setPick(null);
      return;
    }
    const r = sel.getRangeAt(0).getBoundingClientRect();
    setPick({ x: r.left + r.width / 2, y: r.top - 44, text });
  };

  const saveHighlight = () => {
    if (!pick) return;
    const text = pick.text;
    api.saveItem({ kind: "quote", url: item.url, title: item.title, content: text }).then(
      () => {
        window.getSelection()?.removeAllRanges();
        setPick(null);
        loadHighlights();
      },
      () => setPick(null),
    );
  };

  const onClick = (e: MouseEvent) => {
    const target = e.target as HTMLElement;
    const mark = target.closest?.("mark[data-hl]") as HTMLElement | null;
    if (mark && (window.getSelection()?.toString() ?? "") === "") {
      const quote = highlights.find((h) => h.id === mark.getAttribute("data-hl"));
      if (quote) {
        e.preventDefault();
        const r = mark.getBoundingClientRect();
        const at = notePopoverAt({ left: r.left, bottom: r.bottom }, window.innerWidth, window.innerHeight);
        const stored = savedNotes.current.get(quote.id) ?? quote.note ?? "";
        setNote({ x: at.left, y: at.top, quote, text: stored, base: stored });
        return;
      }
    }
    const a = target.closest?.("a");
    if (!a) return;
    e.preventDefault();
    const to = linkTarget(a.getAttribute("href") ?? "", item.url);
    if (to.kind === "anchor") {
      const el = [...(body.current?.querySelectorAll<HTMLElement>("[id], [name]") ?? [])].find(
        (x) => x.id === to.id || x.getAttribute("name") === to.id,
      );
      el?.scrollIntoView({ behavior: "smooth" });
    } else if (to.kind === "open") void shell.openUrl(to.url).catch(() => {});
  };

  // The popover closes once the note is stored; a refused note stays open with both texts.
  const saveNote = () => {
    if (!note) return;
    const { quote, text, base } = note;
    const same = (n: Note | null) => n?.quote.id === quote.id;
    api.update(quote.id, { note: text }, { note: base }).then(
      () => {
        savedNotes.current.set(quote.id, text.trim());
        setNote((n) => (same(n) ? null : n));
        loadHighlights();
      },
      (err: unknown) => {
        const message = err instanceof Error ? err.message : String(err);
        if (message !== EDIT_CONFLICT) {
          setNote((n) => (same(n) ? { ...n!, error: errorText(err) } : n));
          return;
        }
        if (!item.url) return;
        api.highlights(item.url).then(
          (list) => {
            setHighlights(list);
            const theirs = list.find((h) => h.id === quote.id)?.note ?? "";
            savedNotes.current.delete(quote.id);
            // Saving again is made on the stored note the user has now seen.
            setNote((n) => (same(n) ? { ...n!, base: theirs, theirs, error: undefined } : n));
          },
          () => {},
        );
      },
    );
  };
  const removeHighlight = () => {
    if (!note) return;
    api.trash(note.quote.id).then(loadHighlights, () => {});
    setNote(null);
  };
  const noteKeys = (e: ReactKeyboardEvent) => {
    if (e.key === "Enter" && (isMac ? e.metaKey : e.ctrlKey)) {
      e.preventDefault();
      saveNote();
    } else if (e.key === "Escape") {
      e.preventDefault();
      setNote(null);
    }
  };

  const readAloud = () => {
    if (!synth) return;
    if (speech === "playing") {
      synth.pause();
      setSpeech("paused");
      return;
    }
    if (speech === "paused") {
      synth.resume();
      setSpeech("playing");
      return;
    }
    synth.cancel();
    const blocks = body.current ? speakableBlocks(body.current) : [];
    blocks.forEach((el, i) => {
      const u = new SpeechSynthesisUtterance(el.innerText || el.textContent || "");
      u.onstart = () => {
        el.classList.add("speaking");
        el.scrollIntoView({ behavior: "smooth", block: "center" });
      };
      u.onend = () => {
        el.classList.remove("speaking");
        if (i === blocks.length - 1) setSpeech("idle");
      };
      synth.speak(u);
    });
    setSpeech(blocks.length > 0 ? "playing" : "idle");
  };

  const size = (d: number) => {
    const n = clampFont(fontSize + d);
    setFontSize(n);
    writeFontSize(n);
  };

  const speakLabel = speech === "idle" ? t("Read aloud") : speech === "playing" ? t("Pause reading aloud") : t("Resume reading aloud");

  return (
    <div
      ref={layer}
      tabIndex={-1}
      onKeyDown={layerKeys}
      role="dialog"
      aria-label={item.title}
      className="t-reader outline-none fixed inset-0 z-[85] flex flex-col text-neutral-900 dark:text-neutral-50"
    >
      <div className="h-0.5 shrink-0">
        <div className="h-full bg-[var(--primary)] transition-[width] duration-150" style={{ width: `${progress * 100}%` }} />
      </div>
      <div data-drag-region className="flex shrink-0 items-center gap-2 py-2 pr-36 pl-4">
        <IconButton label={t("Close (Esc)")} icon={X} onClick={() => finish(false)} />
        <span className="min-w-0 flex-1 truncate text-label font-semibold">{item.title}</span>
        {highlights.length > 0 && (
          <span title={t("Highlights in this article")} className="inline-flex items-center gap-1 text-label text-amber-600">
            <Highlighter size={14} aria-hidden />
            {highlights.length}
          </span>
        )}
        <IconButton
          label={speakLabel}
          icon={speech === "playing" ? Pause : speech === "paused" ? Play : Volume2}
          pressed={speech !== "idle"}
          onClick={readAloud}
        />
        {speech !== "idle" && <IconButton label={t("Stop reading aloud")} icon={Square} onClick={stopSpeech} />}
        <IconButton label={t("Smaller text")} icon={Minus} onClick={() => size(-1)} />
        <IconButton label={t("Larger text")} icon={Plus} onClick={() => size(1)} />
        {item.url && (
          <Button variant="ghost" size="sm" icon={ExternalLink} onClick={() => void shell.openUrl(item.url).catch(() => {})}>
            {t("Open original")}
          </Button>
        )}
        <Button variant="primary" size="sm" title={t("Mark as read and close")} onClick={() => finish(true)}>
          {t("Done reading")}
        </Button>
      </div>
      <div ref={area} onScroll={onScroll} className="min-h-0 flex-1 overflow-y-auto">
        <div className="mx-auto max-w-[70ch] px-6 pt-8 pb-24">
          <p className="text-label text-neutral-500">
            {item.domain || "PDF"} · {t("{minutes} min read", { minutes })}
          </p>
          <h1 className="mt-2 mb-6 font-serif text-[2.2rem] leading-tight">{item.title}</h1>
          {summary && summary.points.length > 0 && (
            <div className="mb-8">
              <SummaryBlock summary={summary} canWrite={false} writing={false} write={() => {}} />
            </div>
          )}
          <div
            ref={body}
            className="reader-article"
            style={{ fontSize }}
            onMouseUp={onMouseUp}
            onClick={onClick}
            dangerouslySetInnerHTML={{ __html: html }}
          />
        </div>
      </div>
      {pick && (
        <button
          type="button"
          className="fixed z-[151] inline-flex -translate-x-1/2 items-center gap-1.5 rounded-full bg-neutral-900 px-3 py-1.5 text-label text-white shadow-lg"
          style={{ left: pick.x, top: pick.y }}
          onMouseDown={(e) => e.preventDefault()}
          onClick={saveHighlight}
        >
          <Highlighter size={14} aria-hidden />
          {t("Highlight")}
        </button>
      )}
      {note && (
        <div
          className="fixed z-[151] w-[320px] rounded-xl bg-white p-3 shadow-xl dark:bg-neutral-800"
          style={{ left: note.x, top: note.y }}
        >
          <p className="mb-2 text-label font-semibold">{t("Note on this highlight")}</p>
          {note.theirs !== undefined && (
            <div role="alert" className="mb-2 space-y-1 rounded-lg bg-amber-500/10 p-2 text-label text-amber-900 dark:text-amber-100">
              <p>{t("Another program changed this note while you typed. Your text is below; saving it replaces theirs.")}</p>
              <p className="text-caption font-semibold">{t("The other program's")}</p>
              <p aria-label={t("The other program's")} className="whitespace-pre-wrap">
                {note.theirs || t("(nothing)")}
              </p>
              <Button size="sm" variant="secondary" onClick={() => setNote({ ...note, text: note.theirs ?? "" })}>
                {t("Use theirs")}
              </Button>
            </div>
          )}
          {note.error && (
            <p role="alert" className="mb-2 text-label text-rose-600 dark:text-rose-400">
              {note.error}
            </p>
          )}
          <textarea
            autoFocus
            rows={3}
            value={note.text}
            placeholder={t("Why this stood out…")}
            onChange={(e) => setNote({ ...note, text: e.target.value })}
            onKeyDown={noteKeys}
            className="focus-ring w-full resize-none rounded-lg bg-black/5 p-2 text-body dark:bg-white/10"
          />
          <div className="mt-2 flex justify-end gap-2">
            <Button size="sm" variant="ghost" onClick={removeHighlight}>
              {t("Remove highlight")}
            </Button>
            <Button size="sm" variant="primary" onClick={saveNote}>
              {t("Save note")}
            </Button>
          </div>
        </div>
      )}
    </div>
  );
}
