// The command palette (Ctrl+K): actions, pages, spaces, tags and themes, and items by name.
import { deferred } from "../components/deferred";
import { useActions } from "../app/actions/useLibraryActions";
import { useComposer, useItemFocus, useLib, useNavigation, useOverlays, usePreferences } from "../app/AppState";
import { paletteCommands } from "../lib/palette";

const CommandPalette = deferred(() => import("../components/CommandPalette").then((m) => m.CommandPalette));

export function PaletteLayer() {
  const lib = useLib();
  const nav = useNavigation();
  const { setCursor, setHeld, setOpenId } = useItemFocus();
  const { paletteOpen, setPaletteOpen, setRulesOpen } = useOverlays();
  const prefs = usePreferences();
  const composer = useComposer();
  const actions = useActions();
  if (!paletteOpen) return null;

  const commands = paletteCommands({
    view: prefs.view,
    theme: prefs.theme,
    spaces: lib.spaces,
    tagCounts: lib.tagCounts,
    newNote: () => {
      nav.setTagsOpen(false);
      nav.setPage("library");
      composer.focusSoon();
    },
    focusSearch: actions.focusSearch,
    importFile: () => void actions.importFile(),
    exportLibrary: (format) => void actions.exportLibrary(format),
    exportHighlights: () => void actions.exportHighlights(),
    checkLinks: () => void actions.checkLinks(),
    openTags: actions.openTags,
    newCollection: () => void actions.newCollection([]),
    toggleView: prefs.toggleView,
    setTheme: prefs.setTheme,
    changeLibraryFolder: () => void actions.changeLibraryFolder(),
    goToFilter: (part) => actions.goToFilter(part),
    openSpaces: () => actions.navigate("spaces"),
    openSpace: actions.openSpace,
    openTrash: actions.openTrash,
    openRules: () => setRulesOpen(true),
    openSettings: (section) => {
      nav.setTagsOpen(false);
      nav.setSettings(section);
    },
  });

  return (
    <CommandPalette
      commands={commands}
      openItem={(item) => {
        nav.setTagsOpen(false);
        nav.setPage("library");
        setCursor(item.id);
        setHeld(item);
        setOpenId(item.id);
      }}
      close={() => setPaletteOpen(false)}
    />
  );
}
