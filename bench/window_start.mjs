// The window at start on a library of BENCH_ITEMS items (default 10,000) whose index exists: time
// from starting the program to the first cards, and from the last key of a typed search to its
// results on screen. The first run builds the index and is not timed; the second is. Prints one
// JSON line. Run through bench/window_start.sh (own X server, session bus and network namespace).
// With BENCH_TIMELINE=1 the line also holds the timed run's steps in ms after the start: the
// program's own (PEBBLENOOK_STARTUP_TRACE) and the page's (navigation, files, marks, paints).
// BENCH_LIBRARY names a folder holding a library ("library") and its index ("data") instead: the
// program opens that (a copy: the runs write to it), and only the start is timed.
import { mkdirSync, writeFileSync } from "node:fs";
import { join } from "node:path";
import { openLibrary, sleep, startSession, until } from "../tests/e2e/harness.mjs";

const ITEMS = Number(process.env.BENCH_ITEMS ?? 10000);
const PREPARED = process.env.BENCH_LIBRARY;
if (PREPARED) {
  process.env.BRIGHTFOLD_LIBRARY = join(PREPARED, "library");
  process.env.BRIGHTFOLD_DATA_DIR = join(PREPARED, "data");
}
const library = process.env.BRIGHTFOLD_LIBRARY;
const words = (
  "garden river stone bread lamp window ocean thread paper engine violet copper winter harbor " +
  "market candle forest signal pepper meadow ladder rocket marble tunnel summer cotton velvet"
).split(" ");

function seed() {
  const dir = join(library, "items");
  mkdirSync(dir, { recursive: true });
  const start = Date.UTC(2021, 0, 1);
  for (let i = 0; i < ITEMS; i++) {
    const created = new Date(start + i * 600_000).toISOString().replace(/\.\d+Z$/, "Z");
    const id = `${created.replace(/[-:]/g, "").replace("T", "-").slice(0, 15)}-item-${i}`;
    const title = Array.from({ length: 4 }, (_, k) => words[(i * 7 + k * 13) % words.length]).join(" ");
    const body = Array.from({ length: 30 + (i % 90) }, (_, k) => words[(i * 3 + k * 11) % words.length]).join(" ");
    // About one item in a hundred holds the rare word the search types.
    const rare = i % 100 === 7 ? " quasar" : "";
    const colors = i % 4 === 0 ? `\ncolors: ["${i % 8 ? "#3a72d0" : "#e03a3a"}"]` : "";
    writeFileSync(
      join(dir, `${id}.md`),
      `---\nkind: ${["note", "bookmark", "quote", "bookmark"][i % 4]}\ntitle: "${title}"\n` +
        `url: "https://site${i % 40}.example/${i}"\ntags: ["${words[i % words.length]}"]\ncreated: ${created}` +
        `${colors}\n---\n${body}${rare}\n`,
    );
  }
}

// The first sync after the start shows its rows as they come; the runs wait for its end, so the
// next start opens the whole index and the typed search does not share the machine with the sync.
// (A program without the command has synced before its window opened.)
const synced = (t) =>
  until(
    "the end of the first sync",
    async () => {
      const r = await t.command("library_syncing");
      return !(r && r.ok && r.value === true);
    },
    900000,
  );

const TIMELINE = process.env.BENCH_TIMELINE === "1";
if (TIMELINE) process.env.PEBBLENOOK_STARTUP_TRACE = "1";

// The steps of the timed start, each as [ms after `started`, what], in order.
async function timeline(t, started) {
  const steps = [];
  let processStart = null;
  for (const line of t.console()) {
    const m = /startup: \+(\d+) ms (.*)$/.exec(line);
    if (!m) continue;
    const main = /^main (\d+)$/.exec(m[2]);
    if (main) processStart = Number(main[1]) - Number(m[1]);
    steps.push([Number(m[1]), m[2]]);
  }
  // Lines of the untimed first run come first: only the last start's lines count.
  const lastMain = steps.findLastIndex(([, what]) => /^main \d+$/.test(what));
  const own = steps.slice(lastMain).map(([ms, what]) => [processStart - started + ms, what]);
  const page = await t.run(`const out = [];
    const short = (name) => name.replace("pebblenook://localhost", "");
    const nav = performance.getEntriesByType("navigation")[0];
    if (nav) for (const k of ["responseEnd", "domInteractive", "domContentLoadedEventEnd", "loadEventEnd"]) out.push([nav[k], "page " + k]);
    for (const r of performance.getEntriesByType("resource"))
      out.push([r.startTime, "page asks " + short(r.name)], [r.responseEnd, "page got " + short(r.name)]);
    for (const e of [...performance.getEntriesByType("mark"), ...performance.getEntriesByType("paint")]) out.push([e.startTime, "page " + e.name]);
    return { origin: performance.timeOrigin, out };`);
  for (const [ms, what] of page.out) own.push([page.origin + ms - started, what]);
  return own.sort((a, b) => a[0] - b[0]).map(([ms, what]) => [Math.round(ms), what]);
}

const firstCards = (t, ms) => until("the first cards", () => t.run(`return document.querySelectorAll("button[data-id]").length > 0;`), ms);

if (!PREPARED) seed();
mkdirSync(process.env.BRIGHTFOLD_CONFIG_DIR, { recursive: true });
writeFileSync(join(process.env.BRIGHTFOLD_CONFIG_DIR, "library_path.txt"), library);
let failed = false;
try {
  // First run: the index is built from the files.
  let t = await startSession();
  try {
    await openLibrary(t);
    await firstCards(t, 900000);
    await synced(t);
  } finally {
    await t.close();
  }
  await sleep(2000);

  const started = Date.now();
  t = await startSession();
  try {
    await openLibrary(t);
    await firstCards(t, 300000);
    const startToCards = Date.now() - started;
    if (PREPARED) {
      console.log(
        JSON.stringify({
          bench: "window_start",
          library: PREPARED,
          start_to_first_cards_ms: startToCards,
          ...(TIMELINE ? { timeline: await timeline(t, started) } : {}),
        }),
      );
    } else await typedSearch(t, startToCards, TIMELINE ? await timeline(t, started) : null);
  } finally {
    await t.close();
  }
} catch (e) {
  failed = true;
  console.error(e);
}
process.exit(failed ? 1 : 0);

async function typedSearch(t, startToCards, steps) {
  await synced(t);
  await sleep(3000);
  // A typed search: the time from the last key until the cards shown are the query's.
  const input = await t.find("main header input");
  await t.click(input);
  const typed = await t.runAsync(`const done = arguments[arguments.length - 1];
      const input = document.querySelector("main header input");
      const setter = Object.getOwnPropertyDescriptor(HTMLInputElement.prototype, "value").set;
      const word = "quasar";
      let i = 0, last = 0;
      const type = () => {
        setter.call(input, word.slice(0, ++i));
        input.dispatchEvent(new Event("input", { bubbles: true }));
        last = performance.now();
        if (i < word.length) return setTimeout(type, 60);
        const look = () => {
          const cards = [...document.querySelectorAll("button[data-id]")];
          const shown = cards.length > 0 && cards.length <= ${Math.ceil(ITEMS / 100) + 1} &&
            cards.every((c) => Number(c.dataset.id.split("-").pop()) % 100 === 7);
          if (shown) return done({ ms: Math.round(performance.now() - last), cards: cards.length });
          if (performance.now() - last > 60000) return done({ ms: null, cards: cards.length });
          requestAnimationFrame(look);
        };
        requestAnimationFrame(look);
      };
      type();`);
  console.log(
    JSON.stringify({
      bench: "window_start",
      items: ITEMS,
      start_to_first_cards_ms: startToCards,
      last_key_to_results_ms: typed.ms,
      result_cards: typed.cards,
      ...(steps ? { timeline: steps } : {}),
    }),
  );
}
