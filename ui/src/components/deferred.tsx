// Parts of the window the first page never shows (pages behind the rail, overlays, the setup guide)
// stay out of the start's script: each is fetched the first time it is drawn, or before that by
// preloadDeferred() once the first page is up. A loaded part draws at once, like any other, so a
// view transition into it sees it in its first frame.
import { createElement, Suspense, use, type ComponentType } from "react";

const preloads: (() => Promise<void>)[] = [];

export function deferred<P extends object>(load: () => Promise<ComponentType<P>>): ComponentType<P> {
  let loaded: ComponentType<P> | null = null;
  let pending: Promise<void> | null = null;
  const preload = () =>
    (pending ??= load().then(
      (component) => {
        loaded = component;
      },
      (error: unknown) => {
        pending = null; // a failed fetch is tried again the next time
        throw error;
      },
    ));
  preloads.push(preload);

  function Loaded(props: P) {
    if (!loaded) use(preload());
    return createElement(loaded!, props);
  }
  // One shape whether loaded or not, so a part drawn while it loaded keeps its state afterwards.
  return function Deferred(props: P) {
    return createElement(Suspense, { fallback: null }, createElement(Loaded, props));
  };
}

/** Fetches every deferred part now; resolves when all are in (failures are left to their first use). */
export function preloadDeferred(): Promise<void> {
  return Promise.all(preloads.map((preload) => preload().catch(() => {}))).then(() => {});
}
