// The first script of the page: the event emitter exists before anything else runs, then the
// language is chosen and its table loaded, and only then does the rest of the front end start.
import "./lib/transport";
import { loadLocale } from "./lib/i18n";

void loadLocale().then(() => import("./main"));
