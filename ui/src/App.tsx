import { useCallback, useEffect, useMemo, useRef, useState } from "react";
import { CaptionButtons } from "./components/CaptionButtons";
import { DropOverlay } from "./components/DropOverlay";
import { LibraryContent } from "./components/LibraryContent";
import { Rail } from "./components/Rail";
import { ToastView } from "./components/ToastView";
import { WhatsNew } from "./components/WhatsNew";
import { useAppearance } from "./hooks/useAppearance";
import { useLibrary } from "./hooks/useLibrary";
import { useNativeEvents } from "./hooks/useNativeEvents";
import { usePersistentState } from "./hooks/usePersistentState";
import { useToasts } from "./hooks/useToasts";
import { api } from "./lib/api";
import { itemsChangedToast, statusTransition } from "./lib/events";
import { emptyFilter } from "./lib/filter";
import { pictureSrc } from "./lib/helpers";
import { t } from "./lib/i18n";
import { pageDirection, pageOrder, type Page } from "./lib/pages";
import { writeText } from "./lib/storage";
import { normaliseMode, themeOf, type Mode } from "./lib/theme";
import type { AiStatus, Item, LlmStatus, SetupStatus } from "./lib/types";
import { notesToShow, type WhatsNewNote } from "./lib/versions";

declare const __APP_VERSION__: string;
export const APP_VERSION = __APP_VERSION__;

const FRESH_MS = 2600;

export function App() {
  const { toast, show, fail, hide } = useToasts();
  const lib = useLibrary(fail);

  const [page, setPage] = useState<Page>("library");
  const [view, setView] = usePersistentState<"grid" | "list">("view", "grid", (v) => v === "grid" || v === "list");
  const [density, setDensity] = usePersistentState<number>("density", 2, (v) => Number.isInteger(v) && (v as number) >= 0 && (v as number) <= 4);
  const [theme] = usePersistentState<string>("theme", "glass", (v) => typeof v === "string");
  const [mode] = usePersistentState<Mode>("appearance", "system", (v) => normaliseMode(v) === v);
  const [, setExtensionSeen] = useState(true);
  const [openId, setOpenId] = useState<string | null>(null);
  const [held] = useState<Item | null>(null);
  const [cursor, setCursor] = useState<string | null>(null);
  const [selection, setSelection] = useState<Set<string>>(() => new Set());
  const [fresh, setFresh] = useState<Set<string>>(() => new Set());
  const [dropShown, setDropShown] = useState(false);
  const [linkProgress, setLinkProgress] = useState("");
  const [, setSetup] = useState<SetupStatus | null>(null);
  const aiRef = useRef<AiStatus | null>(null);
  const llmRef = useRef<LlmStatus | null>(null);
  const [, setAi] = useState<AiStatus | null>(null);
  const [, setLlm] = useState<LlmStatus | null>(null);
  const [whatsNew, setWhatsNew] = useState<WhatsNewNote[]>([]);
  const composerFocus = useRef<() => void>(() => {});

  useAppearance(themeOf(theme).id, mode);

  // Fresh cards glow for a moment after each save.
  useEffect(() => {
    if (fresh.size === 0) return;
    const id = setTimeout(() => setFresh(new Set()), FRESH_MS);
    return () => clearTimeout(id);
  }, [fresh]);

  // What's new after an update.
  useEffect(() => {
    let stored: string | null;
    try {
      stored = window.localStorage.getItem("seen-version");
    } catch {
      return;
    }
    const { notes, storeNow } = notesToShow(stored, APP_VERSION);
    if (storeNow) writeText("seen-version", APP_VERSION);
    else setWhatsNew(notes);
  }, []);

  const closeWhatsNew = () => {
    writeText("seen-version", APP_VERSION);
    setWhatsNew([]);
  };

  // Start-up calls.
  useEffect(() => {
    api.setupStatus(false).then(setSetup, fail);
    api.setupStatus(false).then((s) => setExtensionSeen(!!s.extension_seen), () => {});
    api.aiStatus().then((s) => { aiRef.current = s; setAi(s); }, () => {});
    api.llmStatus().then((s) => { llmRef.current = s; setLlm(s); }, () => {});
  }, [fail]);

  const loadTrash = useCallback(() => {
    // The trash page belongs to a later screen; its list is kept here so events can refresh it.
  }, []);

  useNativeEvents({
    itemsChanged(e) {
      void lib.reload(true);
      if (page === "trash") loadTrash();
      if (e.saved) {
        const id = e.saved.id;
        setFresh(new Set([id]));
      }
      const plan = itemsChangedToast(e, pictureSrc, t);
      if (plan) show(t(plan.text, plan.values), { icon: plan.icon, picture: plan.picture });
    },
    quickCapture() {
      setPage("library");
      setOpenId(null);
      setTimeout(() => composerFocus.current(), 60);
    },
    linkCheck(p) {
      setLinkProgress(p.done < p.total ? `${p.done}/${p.total}` : "");
    },
    aiStatus(s) {
      const tr = statusTransition(aiRef.current, s, true);
      aiRef.current = s;
      setAi(s);
      if (tr?.kind === "error") fail(tr.error);
      if (tr?.kind === "ready") {
        show(t("Search by meaning is on: {n} items understood", { n: tr.done }), { icon: "sparkles" });
        if (lib.filter.query) void lib.reload(true);
      }
    },
    llmStatus(s) {
      const tr = statusTransition(llmRef.current, s, false);
      llmRef.current = s;
      setLlm(s);
      if (tr?.kind === "error") fail(tr.error);
    },
    siteIcons() {
      // The site-icon store refreshes itself (cards).
      window.dispatchEvent(new CustomEvent("pebblenook:site-icons"));
    },
    extensionConnected() {
      setExtensionSeen(true);
    },
  });

  // Page slide direction.
  const order = pageOrder(page, lib.filter.status === "unread");
  const prevOrder = useRef(order);
  const [slide, setSlide] = useState({ dir: 1, flip: false });
  useEffect(() => {
    if (prevOrder.current === order) return;
    setSlide((s) => ({ dir: pageDirection(prevOrder.current, order), flip: !s.flip }));
    prevOrder.current = order;
  }, [order]);

  // Changing the filter or the page clears the cursor and the selection.
  useEffect(() => {
    setCursor(null);
    setSelection(new Set());
  }, [lib.filter, page]);

  // A change of the loaded list drops selected ids that are no longer listed.
  useEffect(() => {
    setSelection((sel) => {
      if (sel.size === 0) return sel;
      const listed = new Set(lib.items.map((i) => i.id));
      const next = new Set([...sel].filter((id) => listed.has(id)));
      return next.size === sel.size ? sel : next;
    });
  }, [lib.items]);

  const openItem = useMemo(() => {
    if (page !== "library" || !openId) return null;
    return lib.items.find((i) => i.id === openId) ?? (held?.id === openId ? held : null);
  }, [page, openId, lib.items, held]);

  useEffect(() => {
    if (openId && page === "library" && !openItem) setOpenId(null);
  }, [openId, openItem, page]);

  // Drop overlay: shown while something is dragged over the window from outside.
  useEffect(() => {
    let depth = 0;
    const enter = (e: DragEvent) => {
      if (!e.dataTransfer?.types.includes("Files") && !e.dataTransfer?.types.includes("text/uri-list")) return;
      depth++;
      setDropShown(true);
    };
    const leave = () => {
      depth = Math.max(0, depth - 1);
      if (depth === 0) setDropShown(false);
    };
    const end = () => {
      depth = 0;
      setDropShown(false);
    };
    window.addEventListener("dragenter", enter);
    window.addEventListener("dragleave", leave);
    window.addEventListener("drop", end);
    window.addEventListener("dragend", end);
    return () => {
      window.removeEventListener("dragenter", enter);
      window.removeEventListener("dragleave", leave);
      window.removeEventListener("drop", end);
      window.removeEventListener("dragend", end);
    };
  }, []);

  const goHome = () => {
    setPage("library");
    lib.setFilter(emptyFilter);
  };

  return (
    <div className="t-page flex h-screen w-screen overflow-hidden text-neutral-900 dark:text-neutral-50">
      <Rail onHome={goHome} linkProgress={linkProgress} />
      <main className="flex min-w-0 flex-1 flex-col">
        <div key={String(slide.flip)} className="page-in flex min-h-0 flex-1 flex-col" style={{ ["--page-dir" as string]: slide.dir }}>
          <LibraryContent
            lib={lib}
            view={view}
            setView={setView}
            density={density}
            setDensity={setDensity}
            fresh={fresh}
            cursor={cursor}
            selection={selection}
            onOpen={(item) => setOpenId(item.id)}
          />
        </div>
      </main>
      {whatsNew.length > 0 && <WhatsNew version={APP_VERSION} notes={whatsNew} onClose={closeWhatsNew} />}
      <CaptionButtons />
      {dropShown && <DropOverlay />}
      <ToastView toast={toast} raised={selection.size > 0 && page === "library"} onHide={hide} />
    </div>
  );
}
