import { useCallback, useEffect, useMemo, useRef, useState, type KeyboardEvent, type MouseEvent } from "react";
import { flushSync } from "react-dom";
import { CaptionButtons } from "./components/CaptionButtons";
import { CommandPalette } from "./components/CommandPalette";
import { CardGrid } from "./components/cards/CardGrid";
import { EmptyState, WelcomeEmptyState } from "./components/cards/EmptyStates";
import { NoteComposer, type ComposerHandle } from "./components/cards/NoteComposer";
import { ActionMenu, type MenuRequest } from "./components/controls/ActionMenu";
import { SelectionToolbar } from "./components/controls/SelectionToolbar";
import { DropOverlay } from "./components/DropOverlay";
import { HeaderTabs } from "./components/library/HeaderTabs";
import { LibraryHeader } from "./components/library/LibraryHeader";
import { EmptyTrashButton, PageHeader } from "./components/library/PageHeader";
import { ItemPanel } from "./components/panel/ItemPanel";
import { QuickLook } from "./components/look/QuickLook";
import { Reader } from "./components/reader/Reader";
import { Trail } from "./components/look/Trail";
import { SpacesPage } from "./components/pages/SpacesPage";
import { TagsPage } from "./components/pages/TagsPage";
import { Rail } from "./components/Rail";
import { RulesEditor } from "./components/settings/RulesEditor";
import { SettingsPage } from "./components/settings/SettingsPage";
import { ToastView } from "./components/ToastView";
import { WhatsNew } from "./components/WhatsNew";
import { collectionMenu, exportEntries, itemMenu, libraryEntries, moreMenu, selectionMenu, trashItemMenu } from "./hooks/menus";
import { useAppearance } from "./hooks/useAppearance";
import { useDropSaving } from "./hooks/useDropSaving";
import { useLatest } from "./hooks/useLatest";
import { useLibrary } from "./hooks/useLibrary";
import { useLibraryActions } from "./hooks/useLibraryActions";
import { useNativeEvents } from "./hooks/useNativeEvents";
import { usePersistentState } from "./hooks/usePersistentState";
import { useToasts } from "./hooks/useToasts";
import { parseTagEdit } from "./lib/controls";
import { api, shell } from "./lib/api";
import { itemsChangedToast, statusTransition } from "./lib/events";
import { CLEARED_FILTER } from "./lib/search";
import { isFiltered } from "./lib/filter";
import { extensionStoreLink, pictureSrc } from "./lib/helpers";
import { t } from "./lib/i18n";
import { libraryRoot } from "./lib/library-root";
import { pageDirection, pageOrder, type Page } from "./lib/pages";
import { keyAction, paletteCommands, quickLookTarget, stepCursor } from "./lib/palette";
import { themeTransition } from "./lib/viewTransition";
import { SiteIconStore } from "./lib/siteIcons";
import { sectionOf, settingsGridWidth, type SectionId } from "./lib/settings";
import { readText, takeSessionValue, writeText } from "./lib/storage";
import { keysHintAllowed, seedWelcome, shouldSeedWelcome, showGettingStarted, welcomeItems } from "./lib/setup";
import { KeysHint } from "./components/setup/KeysHint";
import { GettingStartedCard } from "./components/setup/GettingStartedCard";
import { SetupGuide } from "./components/setup/SetupGuide";
import { normaliseMode, themeOf, type Mode } from "./lib/theme";
import type { AiStatus, Item, LlmStatus, SetupStatus } from "./lib/types";
import { notesToShow, type WhatsNewNote } from "./lib/versions";

declare const __APP_VERSION__: string;
export const APP_VERSION = __APP_VERSION__;

const FRESH_MS = 2600;
const MENU_ROW = 36;

export function App() {
  const { toast, show, fail, hide } = useToasts();
  const lib = useLibrary(fail);

  const [page, setPage] = useState<Page>("library");
  const [view, setView] = usePersistentState<"grid" | "list">("view", "grid", (v) => v === "grid" || v === "list");
  const [density, setDensity] = usePersistentState<number>("density", 2, (v) => Number.isInteger(v) && (v as number) >= 0 && (v as number) <= 4);
  const [theme, setTheme] = usePersistentState<string>("theme", "glass", (v) => typeof v === "string");
  const [mode, setMode] = usePersistentState<Mode>("appearance", "system", (v) => normaliseMode(v) === v);
  const [imported, setImported] = usePersistentState<boolean>("gs-imported", false);
  const [searched, setSearched] = usePersistentState<boolean>("gs-searched", false);
  const [gsHidden, setGsHidden] = usePersistentState<boolean>("gs-hidden", false);
  const [keysHintSeen, setKeysHintSeen] = usePersistentState<boolean>("keys-hint-seen", false);
  const [extensionSeen, setExtensionSeen] = useState(false);
  const [openId, setOpenId] = useState<string | null>(null);
  const [held, setHeld] = useState<Item | null>(null);
  const [cursor, setCursor] = useState<string | null>(null);
  const [selection, setSelection] = useState<Set<string>>(() => new Set());
  const [anchor, setAnchor] = useState<string | null>(null);
  const [fresh, setFresh] = useState<Set<string>>(() => new Set());
  const [composer, setComposer] = useState("");
  const [menu, setMenu] = useState<MenuRequest | null>(null);
  const [spaceNameOpen, setSpaceNameOpen] = useState(false);
  const [renamingSpace, setRenamingSpace] = useState<string | null>(null);
  const [tagsOpen, setTagsOpen] = useState(false);
  const [settings, setSettings] = useState<SectionId | null>(() => {
    const reopen = takeSessionValue("reopen-settings");
    return reopen === null ? null : sectionOf(reopen);
  });
  const [mainWidth, setMainWidth] = useState(0);
  const [rulesOpen, setRulesOpen] = useState(false);
  const [paletteOpen, setPaletteOpen] = useState(false);
  const [lookId, setLookId] = useState<string | null>(null);
  const [trailFrom, setTrailFrom] = useState<Item | null>(null);
  const [reading, setReading] = useState<Item | null>(null);
  // The card under the pointer, and whether the pointer moved since the last keyboard step.
  const hovered = useRef<string | null>(null);
  const pointerMoved = useRef(false);
  const [linkProgress, setLinkProgress] = useState("");
  const [, setSetup] = useState<SetupStatus | null>(null);
  const [guide, setGuide] = useState<SetupStatus | null>(null);
  const [ai, setAi] = useState<AiStatus | null>(null);
  const [llm, setLlm] = useState<LlmStatus | null>(null);
  const aiRef = useRef<AiStatus | null>(null);
  const llmRef = useRef<LlmStatus | null>(null);
  const [undo, setUndo] = useState<string | null>(null);
  const [trashItems, setTrashItems] = useState<Item[]>([]);
  const [whatsNew, setWhatsNew] = useState<WhatsNewNote[]>([]);
  const composerRef = useRef<ComposerHandle>(null);
  const scroller = useRef<HTMLDivElement>(null);

  useAppearance(themeOf(theme).id, mode);

  const actions = useLibraryActions({
    lib, show, fail, page, setPage, selection, setSelection, anchor, setAnchor, cursor, setCursor, setOpenId, setHeld,
    setUndo, undo, setFresh, trashItems, setTrashItems, linkProgress, setLinkProgress, composer, setComposer, setMenu,
    setImported, setSpaceNameOpen, setRenamingSpace, setTagsOpen, setTrailFrom, setReading,
  });

  const dropShown = useDropSaving({ show, fail, saveFiles: actions.saveFiles, saveLink: actions.saveLink, saveNote: actions.saveNote });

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

  // Start-up calls.
  useEffect(() => {
    api.setupStatus(false).then((s) => {
      setSetup(s);
      if (s.first_run) setGuide(s);
    }, fail);
    api.setupStatus(false).then((s) => setExtensionSeen(!!s.extension_seen), () => {});
    api.aiStatus().then((s) => { aiRef.current = s; setAi(s); }, () => {});
    api.llmStatus().then((s) => { llmRef.current = s; setLlm(s); }, () => {});
    void SiteIconStore.reload(api.siteIcons);
  }, [fail]);

  useNativeEvents({
    itemsChanged(e) {
      void lib.reload(true);
      if (page === "trash") void actions.loadTrash();
      if (e.saved) setFresh(new Set([e.saved.id]));
      const plan = itemsChangedToast(e, pictureSrc, t);
      if (plan) show(t(plan.text, plan.values), { icon: plan.icon, picture: plan.picture });
    },
    quickCapture() {
      setPage("library");
      setOpenId(null);
      setTimeout(() => composerRef.current?.focus(), 60);
    },
    linkCheck(p) {
      setLinkProgress(`${p.done}/${p.total}`);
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
      void SiteIconStore.reload(api.siteIcons);
    },
    extensionConnected() {
      setExtensionSeen(true);
    },
  });

  // Page slide direction.
  const order = settings ? pageOrder("settings") : tagsOpen ? pageOrder("tags") : pageOrder(page, lib.filter.status === "unread");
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

  // Escape leaves the trash when nothing above it takes the key.
  useEffect(() => {
    if (page !== "trash") return;
    const onKey = (e: globalThis.KeyboardEvent) => {
      if (e.key !== "Escape" || e.defaultPrevented || menu || openId || settings) return;
      setPage("library");
    };
    window.addEventListener("keydown", onKey);
    return () => window.removeEventListener("keydown", onKey);
  }, [page, menu, openId, settings]);

  const collection = actions.collectionOnScreen();
  const openCollectionMenuAt = useCallback(
    (ids: string[], x: number, y: number) => {
      const collections = lib.spaces.filter((s) => s.manual);
      setMenu({ x, y, actions: collectionMenu(ids, collections, actions) });
    },
    [lib.spaces, actions],
  );

  // Card callbacks stay stable so memoised cards redraw only when their own item changes.
  const onOpen = useLatest((item: Item) => actions.openItem(item));
  const onFavorite = useLatest((item: Item) => actions.favourite(item));
  const onSelect = useLatest((item: Item, range: boolean) => actions.select(item, range));
  const onDragStart = useLatest((e: React.DragEvent, item: Item) => actions.dragCards(e, item));
  const onMenu = useLatest((e: MouseEvent | KeyboardEvent, item: Item) => {
    let x = "clientX" in e ? e.clientX : 0;
    let y = "clientY" in e ? e.clientY : 0;
    if (x === 0 && y === 0) {
      const r = (e.currentTarget as HTMLElement).getBoundingClientRect();
      x = r.left + 24;
      y = r.top + 24;
    }
    setCursor(item.id);
    if (page === "trash") {
      setMenu({ x, y, actions: trashItemMenu(item, actions) });
      return;
    }
    const selected = lib.items.filter((i) => selection.has(i.id));
    const openCollections = (ids: string[]) => openCollectionMenuAt(ids, x, y);
    if (selection.size > 1 && selection.has(item.id))
      setMenu({ x, y, actions: selectionMenu(selected, actions, { collection, openCollectionMenu: openCollections }) });
    else setMenu({ x, y, actions: itemMenu(item, actions, { collection, fail, openCollectionMenu: openCollections }) });
  });
  const loadMore = useLatest(() => void lib.loadMore());

  const selectedItems = useMemo(() => lib.items.filter((i) => selection.has(i.id)), [lib.items, selection]);
  const closeMenu = useCallback(() => setMenu(null), []);
  const collectionY = (top: number) => top - 8 - MENU_ROW * (lib.spaces.filter((s) => s.manual).length + 2);

  const dismissGettingStarted = useCallback(() => setGsHidden(true), [setGsHidden]);
  const keysHintDone = useCallback(() => setKeysHintSeen(true), [setKeysHintSeen]);

  // The search step of the getting-started card is done once the search text is not blank.
  useEffect(() => {
    if (!searched && lib.filter.query.trim() !== "") setSearched(true);
  }, [lib.filter.query, searched, setSearched]);

  const focusSearch = () => {
    setTagsOpen(false);
    setPage("library");
    setTimeout(() => document.querySelector<HTMLInputElement>("input[data-search-box]")?.focus(), 0);
  };
  const shownList = page === "trash" ? trashItems : lib.items;
  const revealCard = (id: string) =>
    setTimeout(() => document.querySelector(`[data-id="${CSS.escape(id)}"]`)?.scrollIntoView({ block: "nearest", behavior: "smooth" }), 0);
  const moveCursorTo = (id: string | null) => {
    if (!id) return;
    pointerMoved.current = false;
    setCursor(id);
    revealCard(id);
  };

  // The library's keys; one listener that always runs the newest handler.
  const onKey = useLatest((e: globalThis.KeyboardEvent) => {
    if (reading || openItem || menu || paletteOpen || tagsOpen || rulesOpen || lookId || trailFrom || whatsNew.length > 0 || e.defaultPrevented) return;
    const target = e.target as HTMLElement | null;
    const typing = !!target && (target.isContentEditable || /^(INPUT|TEXTAREA|SELECT)$/.test(target.tagName));
    const emptySearch = !!target && target.hasAttribute?.("data-search-box") && (target as HTMLInputElement).value === "";
    const found = keyAction({
      key: e.key, ctrl: e.ctrlKey || e.metaKey, alt: e.altKey, typing, emptySearch, page, hasSelection: selection.size > 0, hasUndo: !!undo,
    });
    if (!found) return;
    if (found.action === "settings" || found.action === "shortcuts") {
      if (found.prevent) e.preventDefault();
      setSettings(found.action === "settings" ? "appearance" : "keyboard");
      return;
    }
    if (settings && found.action !== "palette") return;
    const cursorItem = cursor ? shownList.find((i) => i.id === cursor) : undefined;
    switch (found.action) {
      case "palette":
        setPaletteOpen(true);
        break;
      case "search":
        focusSearch();
        break;
      case "quicklook": {
        const id = quickLookTarget(shownList, cursor, hovered.current, typing, pointerMoved.current);
        if (!id) return;
        setLookId(id);
        break;
      }
      case "trail":
        if (cursorItem) actions.startTrail(cursorItem);
        break;
      case "select-all":
        setSelection(new Set(lib.items.map((i) => i.id)));
        break;
      case "undo":
        if (undo) void actions.restore(undo);
        setUndo(null);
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
        setView(view === "grid" ? "list" : "grid");
        break;
      case "clear-selection":
        setSelection(new Set());
        break;
      case "clear-cursor":
        setCursor(null);
        break;
      default:
        // Keys of screens this window does not have.
        return;
    }
    if (found.prevent) e.preventDefault();
  });
  useEffect(() => {
    const handler = (e: globalThis.KeyboardEvent) => onKey(e);
    const over = (e: PointerEvent) => {
      hovered.current = (e.target as Element | null)?.closest?.("[data-id]")?.getAttribute("data-id") ?? null;
    };
    const moved = () => (pointerMoved.current = true);
    window.addEventListener("keydown", handler);
    window.addEventListener("pointerover", over);
    window.addEventListener("pointermove", moved);
    return () => {
      window.removeEventListener("keydown", handler);
      window.removeEventListener("pointerover", over);
      window.removeEventListener("pointermove", moved);
    };
  }, [onKey]);

  const commands = paletteOpen
    ? paletteCommands({
        view,
        theme: themeOf(theme).id,
        spaces: lib.spaces,
        tagCounts: lib.tagCounts,
        newNote: () => {
          setTagsOpen(false);
          setPage("library");
          setTimeout(() => composerRef.current?.focus(), 60);
        },
        focusSearch,
        importFile: () => void actions.importFile(),
        exportLibrary: (format) => void actions.exportLibrary(format),
        exportHighlights: () => void actions.exportHighlights(),
        checkLinks: () => void actions.checkLinks(),
        openTags: actions.openTags,
        newCollection: () => void actions.newCollection([]),
        toggleView: () => setView(view === "grid" ? "list" : "grid"),
        setTheme: (id) => themeTransition(() => flushSync(() => setTheme(id))),
        changeLibraryFolder: () => void actions.changeLibraryFolder(),
        goToFilter: (part) => actions.goToFilter(part),
        openSpaces: () => actions.navigate("spaces"),
        openTrash: actions.openTrash,
        openRules: () => setRulesOpen(true),
        openSettings: (section) => {
          setTagsOpen(false);
          setSettings(section);
        },
      })
    : [];

  const total = lib.stats?.total ?? 0;
  const tabs: { key: "everything" | "spaces" | "later"; label: string }[] = [
    { key: "everything", label: t("Everything") },
    { key: "spaces", label: t("Spaces") },
    { key: "later", label: t("Read later") },
  ];
  const filtered = isFiltered(lib.filter);
  const lead =
    page === "library"
      ? [<NoteComposer key="composer" ref={composerRef} text={composer} setText={setComposer} onSave={() => void actions.saveComposer()} />]
      : [];
  if (showGettingStarted({ libraryPage: page === "library", hidden: gsHidden, filtered, total: lib.stats?.total }))
    lead.push(
      <GettingStartedCard
        key="getting-started"
        extensionSeen={extensionSeen}
        imported={imported}
        searched={searched}
        addExtension={() => void shell.openUrl(extensionStoreLink).catch(() => {})}
        importFile={() => void actions.importFile()}
        search={focusSearch}
        dismiss={dismissGettingStarted}
      />,
    );
  const items = page === "trash" ? trashItems : lib.items;

  const empty =
    items.length > 0 ? null : page === "trash" ? (
      <EmptyState title={t("Trash is empty")} subtitle={t("Deleted items wait here until you empty the trash.")} ears />
    ) : filtered ? (
      <EmptyState
        title={lib.filter.query ? t("Nothing matches “{query}”", { query: lib.filter.query }) : t("Nothing here yet")}
        action={{ label: t("Clear search and filters"), run: () => lib.updateFilter(CLEARED_FILTER) }}
      />
    ) : total === 0 && lib.stats ? (
      <WelcomeEmptyState />
    ) : null;

  const openGuide = () => {
    api.setupStatus(true).then((s) => {
      setMenu(null);
      setSettings(null);
      setGuide(s);
    }, fail);
  };

  const guideDone = async () => {
    setGuide(null);
    setSettings(null);
    setTagsOpen(false);
    setPage("library");
    writeText("seen-version", "fresh");
    try {
      const stats = await api.stats();
      if (shouldSeedWelcome(stats.total, readText("welcome-seeded"))) {
        await seedWelcome(welcomeItems(t), api.saveItem);
        writeText("welcome-seeded", "1");
      }
    } catch (err) {
      fail(err);
    }
    void lib.reload(true);
    show(t("Your library is ready"), { icon: "circle-check" });
  };

  if (guide)
    return (
      <>
        <SetupGuide status={guide} done={() => void guideDone()} importFile={() => void actions.importFile()} error={fail} />
        <CaptionButtons />
        <ToastView toast={toast} raised={false} onHide={hide} />
      </>
    );

  return (
    <div className="t-page flex h-screen w-screen overflow-hidden text-neutral-900 dark:text-neutral-50">
      <Rail
        onHome={() => actions.goToFilter({}, page === "library")}
        onTags={() => (tagsOpen ? setTagsOpen(false) : actions.openTags())}
        tagsOpen={tagsOpen}
        onTrash={actions.openTrash}
        trashOpen={page === "trash"}
        trashCount={lib.stats?.trash}
        onMore={(el) => {
          const r = el.getBoundingClientRect();
          setMenu({ x: r.left, y: r.top - 6, above: true, actions: moreMenu(actions, { linkProgress, libraryDir: libraryRoot(), openRules: () => setRulesOpen(true), openGuide }) });
        }}
        linkProgress={linkProgress}
        onSettings={() => {
          setTagsOpen(false);
          setSettings(settings ? null : "appearance");
        }}
        settingsOpen={!!settings}
      />
      <main
        ref={(el) => {
          if (el && el.clientWidth !== mainWidth) setMainWidth(el.clientWidth);
        }}
        className="flex min-w-0 flex-1 flex-col"
      >
        <div key={String(slide.flip)} className="page-in flex min-h-0 flex-1 flex-col" style={{ ["--page-dir" as string]: slide.dir }}>
          {settings ? (
            <SettingsPage
              section={settings}
              setSection={setSettings}
              theme={themeOf(theme).id}
              setTheme={(id) => themeTransition(() => flushSync(() => setTheme(id)))}
              mode={mode}
              setMode={setMode}
              size={density}
              setSize={setDensity}
              gridWidth={settingsGridWidth(mainWidth)}
              version={APP_VERSION}
              close={() => setSettings(null)}
              header={
                <header className="t-header flex flex-col gap-2 pt-2 pr-[calc(32px+var(--chrome-right))] pb-4 pl-[calc(32px+var(--chrome-left))]">
                  <div data-drag-region className="flex h-9 items-center justify-end">
                    <HeaderTabs
                      current={null}
                      onChoose={(tab) => {
                        setSettings(null);
                        actions.navigate(tab);
                      }}
                      tabs={tabs}
                    />
                  </div>
                  <PageHeader title={t("Settings")} subtitle="" onBack={() => setSettings(null)} />
                </header>
              }
              importFile={() => {
                setSettings(null);
                void actions.importFile();
              }}
              exportMenu={(el) => {
                const r = el.getBoundingClientRect();
                setMenu({ x: r.left, y: r.bottom + 6, actions: exportEntries(actions) });
              }}
              checkLinks={() => {
                setSettings(null);
                void actions.checkLinks();
              }}
              openTags={() => {
                setSettings(null);
                actions.openTags();
              }}
              openRules={() => {
                setSettings(null);
                setRulesOpen(true);
              }}
              libraryMenu={(el) => {
                const r = el.getBoundingClientRect();
                setMenu({ x: r.left, y: r.bottom + 6, actions: libraryEntries(actions, libraryRoot(), openGuide) });
              }}
            />
          ) : tagsOpen ? (
            <TagsPage
              tagCounts={lib.tagCounts}
              rename={(from, to) => void actions.renameTag(from, to)}
              show={(tag) => actions.goToFilter({ tag }, false)}
              close={() => setTagsOpen(false)}
              tabs={<HeaderTabs current={null} onChoose={(tab) => actions.navigate(tab)} tabs={tabs} />}
            />
          ) : (
          <>
          {page === "spaces" ? (
            <header className="t-header flex flex-col gap-2 pt-2 pr-[calc(32px+var(--chrome-right))] pb-4 pl-[calc(32px+var(--chrome-left))]">
              <div data-drag-region className="flex h-9 items-center justify-end">
                <HeaderTabs current="spaces" onChoose={(tab) => actions.navigate(tab)} tabs={tabs} />
              </div>
              <PageHeader title={t("Spaces")} subtitle={t("Collections you fill by hand, and searches you saved.")} />
            </header>
          ) : page === "trash" ? (
            <header className="t-header pt-12 pr-[calc(32px+var(--chrome-right))] pb-4 pl-8">
              <PageHeader
                title={t("Trash")}
                subtitle={t("Click an item to restore it. Items stay here until you empty the trash.")}
                onBack={() => setPage("library")}
                right={trashItems.length > 0 ? <EmptyTrashButton onEmpty={() => void actions.emptyTrash()} /> : undefined}
              />
            </header>
          ) : (
            <LibraryHeader
              filter={lib.filter}
              stats={lib.stats}
              spaces={lib.spaces}
              tagCounts={lib.tagCounts}
              swatches={lib.swatches}
              count={lib.items.length}
              hasMore={lib.hasMore}
              view={view}
              setView={setView}
              meaningOn={ai?.state === "ready" || ai?.state === "indexing"}
              spaceNameOpen={spaceNameOpen}
              setSpaceNameOpen={setSpaceNameOpen}
              update={(part, animate) => lib.updateFilter(part, animate)}
              navigate={(tab) => actions.navigate(tab)}
              saveSpace={(name) => void actions.saveViewAsSpace(name)}
              onManageTags={actions.openTags}
              tabs={tabs}
            />
          )}
          <div ref={scroller} className="min-h-0 flex-1 overflow-y-auto px-8 pt-2 pb-10">
            {page === "spaces" ? (
              <SpacesPage
                spaces={lib.spaces}
                renaming={renamingSpace}
                open={(space) => actions.goToFilter(space.filter)}
                menu={actions.spaceMenu}
                rename={(space, name) => void actions.renameSpace(space, name)}
                newSpace={actions.newSpaceMenu}
              />
            ) : (
            <>
            <CardGrid
              items={items}
              view={view}
              size={density}
              selection={selection}
              lead={lead}
              fresh={fresh}
              cursor={cursor}
              trash={page === "trash"}
              hasMore={page === "library" && lib.hasMore}
              loadMore={loadMore}
              scroller={scroller}
              onOpen={onOpen}
              onMenu={onMenu}
              onFavorite={onFavorite}
              onSelect={onSelect}
              onDragStart={onDragStart}
            />
            {empty}
            </>
            )}
          </div>
          </>
          )}
        </div>
      </main>
      {whatsNew.length > 0 && (
        <WhatsNew
          version={APP_VERSION}
          notes={whatsNew}
          onClose={() => {
            writeText("seen-version", APP_VERSION);
            setWhatsNew([]);
          }}
        />
      )}
      {openItem && (
        <ItemPanel
          key={openItem.id}
          item={openItem}
          close={() => actions.closeItem(openItem.id)}
          changed={() => void lib.reload(true)}
          favourite={actions.favourite}
          trash={(it) => void actions.moveToTrash(it)}
          setColor={(color) => actions.goToFilter({ color })}
          openOther={(it) => actions.openItem(it)}
          startTrail={actions.startTrail}
          readLater={actions.readLater}
          openAttachment={actions.openAttachment}
          openReader={actions.openReader}
          openUrl={actions.openUrl}
          collect={(el) => {
            const r = el.getBoundingClientRect();
            openCollectionMenuAt([openItem.id], r.left - 120, collectionY(r.top));
          }}
          step={(delta) => {
            const i = lib.items.findIndex((x) => x.id === openItem.id);
            const next = lib.items[i + delta];
            if (i < 0 || !next) return;
            setCursor(next.id);
            setHeld(next);
            setOpenId(next.id);
          }}
          hasPrev={lib.items.findIndex((x) => x.id === openItem.id) > 0}
          hasNext={(() => {
            const i = lib.items.findIndex((x) => x.id === openItem.id);
            return i >= 0 && i < lib.items.length - 1;
          })()}
          canSummarize={llm?.state === "ready" || llm?.state === "working"}
          zoomed={!!pictureSrc(openItem) && "startViewTransition" in document}
          transitions={"startViewTransition" in document}
        />
      )}
      {page === "library" && selection.size > 0 && (
        <SelectionToolbar
          items={selectedItems}
          onTags={(text) => {
            const { add, remove } = parseTagEdit(text);
            void actions.bulk([...selection], { add_tags: add.join(" "), remove_tags: remove.join(" ") }, "Tags updated");
          }}
          onFavorite={(favorite) => void actions.bulk([...selection], { favorite }, favorite ? "Added to favorites" : "Removed from favorites")}
          onReadLater={(status) => void actions.bulk([...selection], { status }, status === "unread" ? "Added to Read later" : "Marked as read")}
          onAddTo={(el) => {
            const r = el.getBoundingClientRect();
            openCollectionMenuAt([...selection], r.left, collectionY(r.top));
          }}
          onDelete={() => void actions.bulkTrash([...selection])}
          onClear={() => setSelection(new Set())}
        />
      )}
      {!keysHintSeen &&
        keysHintAllowed({
          gsHidden, total: lib.stats?.total, libraryPage: page === "library", settingsOpen: !!settings, tagsOpen, selected: selection.size,
        }) && <KeysHint seen={keysHintDone} />}
      <CaptionButtons />
      {menu && <ActionMenu {...menu} onClose={closeMenu} />}
      {lookId && (
        <QuickLook
          items={shownList}
          id={lookId}
          move={(id) => {
            setLookId(id);
            moveCursorTo(id);
          }}
          open={(item) => {
            setLookId(null);
            actions.openItem(item);
          }}
          close={() => setLookId(null)}
        />
      )}
      {trailFrom && (
        <Trail
          key={trailFrom.id}
          start={trailFrom}
          open={(item) => {
            setTrailFrom(null);
            setPage("library");
            setCursor(item.id);
            setHeld(item);
            setOpenId(item.id);
          }}
          save={(items) => void actions.trailToCollection(items)}
          close={() => setTrailFrom(null)}
        />
      )}
      {reading && <Reader key={reading.id} item={reading} close={(p, done) => actions.closeReader(reading, p, done)} />}
      {paletteOpen && (
        <CommandPalette
          commands={commands}
          openItem={(item) => {
            setTagsOpen(false);
            setPage("library");
            setCursor(item.id);
            setHeld(item);
            setOpenId(item.id);
          }}
          close={() => setPaletteOpen(false)}
        />
      )}
      {rulesOpen && (
        <RulesEditor
          close={() => setRulesOpen(false)}
          fail={fail}
          applied={(n) => show(n > 0 ? t("Rules tagged {n} items", { n }) : t("Everything already matches your rules"), { icon: "tags" })}
        />
      )}
      {dropShown && <DropOverlay />}
      <ToastView toast={toast} raised={selection.size > 0 && page === "library"} onHide={hide} />
    </div>
  );
}
