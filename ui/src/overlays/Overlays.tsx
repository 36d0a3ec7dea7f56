// Everything drawn over the pages, in stacking order (later entries lie on top).
import { useCallback } from "react";
import { CaptionButtons } from "../components/CaptionButtons";
import { deferred } from "../components/deferred";
import { KeysHint } from "../components/setup/KeysHint";
import { ShownToast } from "./ShownToast";
import { useActions } from "../app/actions/useLibraryActions";
import { useItemFocus, useLib, useNavigation, useOnboarding, useOverlays, useStatus, useToastsState } from "../app/AppState";
import { t } from "../lib/i18n";
import { keysHintAllowed } from "../lib/setup";
import { writeText } from "../lib/storage";
import { APP_VERSION } from "../lib/versions";
import { ReaderPage } from "../pages/ReaderPage";
import { ItemPanelLayer } from "./ItemPanelLayer";
import { PaletteLayer } from "./PaletteLayer";
import { SelectionBar } from "./SelectionBar";

const ActionMenu = deferred(() => import("../components/controls/ActionMenu").then((m) => m.ActionMenu));
const DropOverlay = deferred(() => import("../components/DropOverlay").then((m) => m.DropOverlay));
const QuickLook = deferred(() => import("../components/look/QuickLook").then((m) => m.QuickLook));
const Trail = deferred(() => import("../components/look/Trail").then((m) => m.Trail));
const RulesEditor = deferred(() => import("../components/settings/RulesEditor").then((m) => m.RulesEditor));
const WhatsNew = deferred(() => import("../components/WhatsNew").then((m) => m.WhatsNew));

export function Overlays({ moveCursorTo, dropShown }: { moveCursorTo: (id: string | null) => void; dropShown: boolean }) {
  const { show, fail } = useToastsState();
  const lib = useLib();
  const nav = useNavigation();
  const { selection, setCursor, setHeld, setOpenId } = useItemFocus();
  const o = useOverlays();
  const { trashItems } = useStatus();
  const { gsHidden, keysHintSeen, setKeysHintSeen } = useOnboarding();
  const actions = useActions();
  const { setMenu } = o;
  const closeMenu = useCallback(() => setMenu(null), [setMenu]);
  const keysHintDone = useCallback(() => setKeysHintSeen(true), [setKeysHintSeen]);
  const libraryPage = nav.page === "library";

  return (
    <>
      {o.whatsNew.length > 0 && (
        <WhatsNew
          version={APP_VERSION}
          notes={o.whatsNew}
          onClose={() => {
            writeText("seen-version", APP_VERSION);
            o.setWhatsNew([]);
          }}
        />
      )}
      <ItemPanelLayer />
      <SelectionBar />
      {!keysHintSeen &&
        o.whatsNew.length === 0 &&
        keysHintAllowed({
          gsHidden,
          total: lib.stats?.total,
          libraryPage,
          settingsOpen: !!nav.settings,
          tagsOpen: nav.tagsOpen,
          selected: selection.size,
        }) && <KeysHint seen={keysHintDone} />}
      <CaptionButtons />
      {o.menu && <ActionMenu {...o.menu} onClose={closeMenu} />}
      {o.lookId && (
        <QuickLook
          items={nav.page === "trash" ? trashItems : lib.items}
          id={o.lookId}
          move={(id) => {
            o.setLookId(id);
            moveCursorTo(id);
          }}
          open={(item) => {
            o.setLookId(null);
            actions.openItem(item);
          }}
          close={() => o.setLookId(null)}
        />
      )}
      {o.trailFrom && (
        <Trail
          key={o.trailFrom.id}
          start={o.trailFrom}
          open={(item) => {
            o.setTrailFrom(null);
            nav.setPage("library");
            setCursor(item.id);
            setHeld(item);
            setOpenId(item.id);
          }}
          save={(items) => void actions.trailToCollection(items)}
          close={() => o.setTrailFrom(null)}
        />
      )}
      <ReaderPage />
      <PaletteLayer />
      {o.rulesOpen && (
        <RulesEditor
          close={() => o.setRulesOpen(false)}
          fail={fail}
          applied={(n) => show(n > 0 ? t("Rules tagged {n} items", { n }) : t("Everything already matches your rules"), { icon: "tags" })}
        />
      )}
      {dropShown && <DropOverlay />}
      <ShownToast raised={selection.size > 0 && libraryPage} />
    </>
  );
}
