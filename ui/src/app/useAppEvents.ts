// Start-up calls and the native side's events: saves elsewhere, quick capture, the link check and
// the engines' progress.
import { useEffect, useMemo, useRef } from "react";
import { useLatest } from "../hooks/useLatest";
import { useNativeEvents } from "../hooks/useNativeEvents";
import { api } from "../lib/api";
import { itemsChangedToast, statusTransition, type ToastPlan } from "../lib/events";
import { onExitHeld } from "../lib/pendingEdits";
import { pictureSrc } from "../lib/helpers";
import { t } from "../lib/i18n";
import { SiteIconStore } from "../lib/siteIcons";
import { writeText } from "../lib/storage";
import { SaveToastGroup } from "../lib/toasts";
import type { AiStatus, LlmStatus } from "../lib/types";
import { APP_VERSION, notesToShow } from "../lib/versions";
import { useActions } from "./actions/useLibraryActions";
import { useComposer, useItemFocus, useLib, useNavigation, useOnboarding, useOverlays, useStatus, useToastsState } from "./AppState";

export function useAppEvents(): void {
  const { show, showing, fail } = useToastsState();
  const lib = useLib();
  const nav = useNavigation();
  const { setOpenId } = useItemFocus();
  const { setWhatsNew } = useOverlays();
  const { setAi, setLlm, setLinkProgress, setFresh } = useStatus();
  const { setGuide, setExtensionSeen } = useOnboarding();
  const composer = useComposer();
  const actions = useActions();
  const aiRef = useRef<AiStatus | null>(null);
  const llmRef = useRef<LlmStatus | null>(null);

  // Saves in a burst share one toast; with each toast the newest save's card becomes the fresh one,
  // as after a lone save (a stream of saves makes one card glow at a time, not every card).
  const announce = useLatest((plan: ToastPlan, ids: string[], continued: boolean) => {
    const newest = ids.at(-1);
    if (newest !== undefined) setFresh(new Set([newest]));
    return show(t(plan.text, plan.values), { icon: plan.icon, picture: plan.picture, continued });
  });
  const saves = useMemo(() => new SaveToastGroup(announce, showing), [announce, showing]);
  useEffect(() => () => saves.dispose(), [saves]);

  // A quit or restart held back because the last edits could not be written says why.
  useEffect(
    () => onExitHeld((error) => fail(t("Your last edits could not be saved, so pebblenook is still open: {error}", { error: t(error) }))),
    [fail],
  );

  // Start-up calls. What's new waits for the setup status: a first start goes through the setup
  // guide, which records the user as new, so nothing can be new to them.
  useEffect(() => {
    const whatsNew = () => {
      let stored: string | null;
      try {
        stored = window.localStorage.getItem("seen-version");
      } catch {
        return;
      }
      const { notes, storeNow } = notesToShow(stored, APP_VERSION);
      if (storeNow) writeText("seen-version", APP_VERSION);
      else setWhatsNew(notes);
    };
    api.setupStatus(false).then(
      (s) => {
        if (s.first_run) setGuide(s);
        else whatsNew();
      },
      (err) => {
        fail(err);
        whatsNew();
      },
    );
    api.setupStatus(false).then(
      (s) => setExtensionSeen(!!s.extension_seen),
      () => {},
    );
    api.aiStatus().then(
      (s) => {
        aiRef.current = s;
        setAi(s);
      },
      () => {},
    );
    api.llmStatus().then(
      (s) => {
        llmRef.current = s;
        setLlm(s);
      },
      () => {},
    );
    void SiteIconStore.reload(api.siteIcons);
  }, [fail, setGuide, setExtensionSeen, setAi, setLlm, setWhatsNew]);

  useNativeEvents({
    itemsChanged(e) {
      void lib.refresh();
      if (nav.page === "trash") void actions.loadTrash();
      const plan = itemsChangedToast(e, pictureSrc, t);
      if (e.saved && plan) saves.saved(e.saved.id, plan);
      else if (plan) show(t(plan.text, plan.values), { icon: plan.icon, picture: plan.picture });
    },
    quickCapture() {
      nav.setPage("library");
      setOpenId(null);
      composer.focusSoon();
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
}
