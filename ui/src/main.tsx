import { StrictMode } from "react";
import { createRoot } from "react-dom/client";
import { App } from "./App";
import { preloadDeferred } from "./components/deferred";
import { ErrorBoundary } from "./components/ErrorBoundary";
import { api, shell } from "./lib/api";
import { installDragRegions } from "./lib/dragRegion";
import { installHiddenMark } from "./lib/pageHidden";
import { nativeTexts } from "./lib/i18n";
import { askFirstPageEarly } from "./lib/library";
import { refreshLibraryRoot } from "./lib/library-root";
import { readJson } from "./lib/storage";
import { applyTheme, savedTheme } from "./lib/theme";
import { installTransitionClickHandler } from "./lib/viewTransition";

performance.mark("main");
installTransitionClickHandler();
installHiddenMark();
installDragRegions(
  () => void shell.startDragging().catch(() => {}),
  () => void shell.toggleMaximize().catch(() => {}),
);

if (navigator.userAgent.includes("Mac")) document.documentElement.dataset.platform = "mac";

const saved = savedTheme((key) => readJson<unknown>(key, null));
applyTheme(saved.theme, saved.mode);

// The native side's texts (tray, dialogs) follow the interface language.
void api.setTexts(nativeTexts()).catch(() => {});

/** How long after the page is built the parts it does not show are fetched. */
const PRELOAD_AFTER_MS = 2000;

// The first cards are asked for while the library root is and while the page is built, which
// starts at once. The cards wait for the root (a note's pictures need it), not the page.
const rootKnown = refreshLibraryRoot(api.libraryDir);
askFirstPageEarly(api.list, rootKnown);
performance.mark("render");
createRoot(document.getElementById("root")!).render(
  <StrictMode>
    <ErrorBoundary>
      <App />
    </ErrorBoundary>
  </StrictMode>,
);
// The rest of the window is fetched once the first page is up, before the user reaches for it.
setTimeout(() => void preloadDeferred(), PRELOAD_AFTER_MS);
