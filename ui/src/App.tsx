// The window: the setup guide on a first start, else the rail, the page on show and what lies over it.
import { useLayoutEffect, useState } from "react";
import { ActionsContext, useActions, useLibraryActions } from "./app/actions/useLibraryActions";
import {
  AppStateContext,
  useAppStateRoot,
  useLib,
  useNavigation,
  useOnboarding,
  useOverlays,
  useStatus,
  useToastsState,
} from "./app/AppState";
import { moreMenu } from "./app/menus";
import { useAppEvents } from "./app/useAppEvents";
import { useLibraryKeys } from "./app/useLibraryKeys";
import { useSetupGuide } from "./app/useSetupGuide";
import { CaptionButtons } from "./components/CaptionButtons";
import { deferred } from "./components/deferred";
import { Rail } from "./components/Rail";
import { RecoveryNoticeBar } from "./components/RecoveryNoticeBar";
import { ShownToast } from "./overlays/ShownToast";
import { useDropSaving } from "./hooks/useDropSaving";
import { api } from "./lib/api";
import { libraryRoot } from "./lib/library-root";
import { traceCommit, traceRenderStart } from "./lib/pageTrace";
import { Overlays } from "./overlays/Overlays";
import { PageSwitch } from "./pages/PageSwitch";

const SetupGuide = deferred(() => import("./components/setup/SetupGuide").then((m) => m.SetupGuide));

export function App() {
  traceRenderStart("app render");
  const state = useAppStateRoot();
  useLayoutEffect(() => traceCommit("app render"));
  return (
    <AppStateContext value={state}>
      <WithActions />
    </AppStateContext>
  );
}

function WithActions() {
  const actions = useLibraryActions();
  return (
    <ActionsContext value={actions}>
      <Window />
    </ActionsContext>
  );
}

function Window() {
  const { show, fail } = useToastsState();
  const { guide } = useOnboarding();
  const { guideDone } = useSetupGuide();
  const actions = useActions();
  const { settings } = useNavigation();
  const [mainWidth, setMainWidth] = useState(0);
  useAppEvents();
  const moveCursorTo = useLibraryKeys();
  const dropShown = useDropSaving({
    show,
    fail,
    saveFiles: actions.saveFiles,
    saveLink: actions.saveLink,
    saveNote: actions.saveNote,
    readClipboard: api.readClipboard,
  });

  if (guide)
    return (
      <>
        <SetupGuide status={guide} done={() => void guideDone()} importFile={() => void actions.importFile()} error={fail} />
        <CaptionButtons />
        <ShownToast raised={false} />
      </>
    );

  return (
    <div className="t-page flex h-screen w-screen overflow-hidden text-neutral-900 dark:text-neutral-50">
      <WindowRail />
      <main
        ref={(el) => {
          // Only Settings lays itself out by this width. Measured while it shows, so the start's
          // first drawing (the library) is not laid out and drawn a second time for it.
          if (el && settings && el.clientWidth !== mainWidth) setMainWidth(el.clientWidth);
        }}
        className="flex min-w-0 flex-1 flex-col"
      >
        <PageSwitch mainWidth={mainWidth} />
      </main>
      <Overlays moveCursorTo={moveCursorTo} dropShown={dropShown} />
      <RecoveryNoticeBar fail={fail} />
    </div>
  );
}

function WindowRail() {
  const lib = useLib();
  const nav = useNavigation();
  const { setMenu, setRulesOpen } = useOverlays();
  const { linkProgress } = useStatus();
  const { openGuide } = useSetupGuide();
  const actions = useActions();
  return (
    <Rail
      onHome={() => actions.goToFilter({}, nav.page === "library")}
      onTags={() => (nav.tagsOpen ? nav.setTagsOpen(false) : actions.openTags())}
      tagsOpen={nav.tagsOpen}
      onTrash={actions.openTrash}
      trashOpen={nav.page === "trash"}
      trashCount={lib.stats?.trash}
      onMore={(el) => {
        const r = el.getBoundingClientRect();
        setMenu({
          x: r.left,
          y: r.top - 6,
          above: true,
          actions: moreMenu(actions, { linkProgress, libraryDir: libraryRoot(), openRules: () => setRulesOpen(true), openGuide }),
        });
      }}
      linkProgress={linkProgress}
      onSettings={() => {
        nav.setTagsOpen(false);
        nav.setSettings(nav.settings ? null : "appearance");
      }}
      settingsOpen={!!nav.settings}
    />
  );
}
