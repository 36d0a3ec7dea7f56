// Settings: each entry that starts work elsewhere closes Settings first.
import { modelSwitches } from "../components/settings/AiSection";
import { SettingsView } from "../components/settings/SettingsView";
import { useActions } from "../app/actions/useLibraryActions";
import { useNavigation, useOverlays, usePreferences, useStatus, useToastsState } from "../app/AppState";
import { exportEntries, libraryEntries } from "../app/menus";
import { useSetupGuide } from "../app/useSetupGuide";
import { t } from "../lib/i18n";
import { libraryRoot } from "../lib/library-root";
import { settingsGridWidth, type SectionId } from "../lib/settings";
import { APP_VERSION } from "../lib/versions";
import { TabbedHeader } from "./TabbedHeader";

export function SettingsPage({ section, mainWidth }: { section: SectionId; mainWidth: number }) {
  const { setSettings } = useNavigation();
  const { setMenu, setRulesOpen } = useOverlays();
  const prefs = usePreferences();
  const actions = useActions();
  const { openGuide } = useSetupGuide();
  const { ai, llm } = useStatus();
  const { fail } = useToastsState();
  const close = () => setSettings(null);
  const menuBelow = (el: HTMLElement) => {
    const r = el.getBoundingClientRect();
    return { x: r.left, y: r.bottom + 6 };
  };
  return (
    <SettingsView
      section={section}
      setSection={setSettings}
      theme={prefs.theme}
      setTheme={prefs.setTheme}
      mode={prefs.mode}
      setMode={prefs.setMode}
      size={prefs.density}
      setSize={prefs.setDensity}
      gridWidth={settingsGridWidth(mainWidth)}
      version={APP_VERSION}
      ai={ai}
      llm={llm}
      {...modelSwitches(fail)}
      close={close}
      header={
        <TabbedHeader
          current={null}
          onChoose={(tab) => {
            close();
            actions.navigate(tab);
          }}
          title={t("Settings")}
          subtitle=""
          onBack={close}
        />
      }
      importFile={() => {
        close();
        void actions.importFile();
      }}
      exportMenu={(el) => setMenu({ ...menuBelow(el), actions: exportEntries(actions) })}
      checkLinks={() => {
        close();
        void actions.checkLinks();
      }}
      openTags={() => {
        close();
        actions.openTags();
      }}
      openRules={() => {
        close();
        setRulesOpen(true);
      }}
      libraryMenu={(el) => setMenu({ ...menuBelow(el), actions: libraryEntries(actions, libraryRoot(), openGuide) })}
    />
  );
}
