// The setup guide: opened again from the library-folder menu; when it is done the library opens,
// with the welcome items in a library that is still empty.
import { api } from "../lib/api";
import { t } from "../lib/i18n";
import { seedWelcome, shouldSeedWelcome, welcomeItems } from "../lib/setup";
import { readText, writeText } from "../lib/storage";
import { useLib, useNavigation, useOnboarding, useOverlays, useToastsState } from "./AppState";

export function useSetupGuide() {
  const { show, fail } = useToastsState();
  const lib = useLib();
  const nav = useNavigation();
  const { setMenu } = useOverlays();
  const { setGuide } = useOnboarding();

  const openGuide = () => {
    api.setupStatus(true).then((s) => {
      setMenu(null);
      nav.setSettings(null);
      setGuide(s);
    }, fail);
  };

  const guideDone = async () => {
    setGuide(null);
    nav.setSettings(null);
    nav.setTagsOpen(false);
    nav.setPage("library");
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

  return { openGuide, guideDone };
}
