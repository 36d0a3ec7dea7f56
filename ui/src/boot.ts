// The first script of the page: the event emitter exists before anything else runs, then the
// language is chosen and its table loaded, and only then does the rest of the front end start.
// The performance marks name the steps of the start for bench/window_start.sh.
import "./lib/transport";
import { loadLocale } from "./lib/i18n";

performance.mark("boot");
void loadLocale().then(() => {
  performance.mark("locale loaded");
  return import("./main");
});
