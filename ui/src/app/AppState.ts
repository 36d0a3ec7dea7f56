// The state the pages share, made once by the window and handed down through one context; each
// part has its own accessor, so a page or an action takes only the parts it uses.
import { createContext, use } from "react";
import { useLibrary } from "../hooks/useLibrary";
import { useShownToast, useToasts } from "../hooks/useToasts";
import { useComposerState } from "./state/composer";
import { useItemFocusState } from "./state/focus";
import { useNavigationState } from "./state/navigation";
import { useOnboardingState } from "./state/onboarding";
import { useOverlaysState } from "./state/overlays";
import { usePreferencesState } from "./state/preferences";
import { useFreshCards, useStatusState } from "./state/status";

export function useAppStateRoot() {
  const toasts = useToasts();
  const lib = useLibrary(toasts.fail);
  const prefs = usePreferencesState();
  const nav = useNavigationState();
  const focus = useItemFocusState(lib, nav.page);
  const overlays = useOverlaysState();
  const status = useStatusState();
  const onboarding = useOnboardingState(lib.filter.query);
  // The composer's handle travels apart from its text: a ref is handed on, never read while drawing.
  const { handle: composerHandle, ...composer } = useComposerState();
  return { toasts, lib, prefs, nav, focus, overlays, status, onboarding, composer, composerHandle };
}

export type AppState = ReturnType<typeof useAppStateRoot>;

export const AppStateContext = createContext<AppState | null>(null);

function useAppState(): AppState {
  const state = use(AppStateContext);
  if (!state) throw new Error("useAppState outside AppStateContext");
  return state;
}

export const useToastsState = () => useAppState().toasts;
/** The toast shown now: only what shows it redraws when it changes. */
export const useShownToastState = () => useShownToast(useAppState().toasts.slot);
/** The cards just saved: only the card grid redraws when they change. */
export const useFreshCardsState = () => useFreshCards(useAppState().status.freshCards);
export const useLib = () => useAppState().lib;
export const usePreferences = () => useAppState().prefs;
export const useNavigation = () => useAppState().nav;
export const useItemFocus = () => useAppState().focus;
export const useOverlays = () => useAppState().overlays;
export const useStatus = () => useAppState().status;
export const useOnboarding = () => useAppState().onboarding;
export const useComposer = () => useAppState().composer;
export const useComposerHandle = () => useAppState().composerHandle;
