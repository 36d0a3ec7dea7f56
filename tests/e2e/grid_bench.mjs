// How the card grid of the real program behaves with 5,000 items loaded: time to the first cards,
// loading every page, scroll smoothness during a scripted scroll, opening a card, and the resident
// memory of the program and its web processes. Prints figures; asserts nothing. Not run by ctest:
//   bash tests/e2e/run_e2e.sh build/pebblenook build/e2e-artifacts build/tests/fake_tray_host grid_bench.mjs
// (BENCH_ITEMS=N for another size, BENCH_CSS=rules to compare a style change)
import { execFileSync } from "node:child_process";
import { mkdirSync, writeFileSync } from "node:fs";
import { join } from "node:path";
import { chooseLibraryBefore, library, openLibrary, sleep, startSession, until } from "./harness.mjs";

const COUNT = Number(process.env.BENCH_ITEMS ?? 5000);
const words = ("garden river stone bread lamp window ocean thread paper engine violet copper winter harbor " +
  "market candle forest signal pepper meadow ladder rocket marble tunnel summer cotton velvet").split(" ");
const pick = (n, i) => Array.from({ length: n }, (_, k) => words[(i * 7 + k * 13) % words.length]).join(" ");

function seed() {
  const dir = join(library, "items");
  mkdirSync(dir, { recursive: true });
  const start = Date.UTC(2023, 0, 1);
  for (let i = 0; i < COUNT; i++) {
    const created = new Date(start + i * 3_600_000).toISOString().replace(/\.\d+Z$/, "Z");
    const id = `${created.replace(/[-:]/g, "").replace("T", "-").slice(0, 15)}-item-${i}`;
    const kind = ["note", "bookmark", "quote", "note"][i % 4];
    const lines = ["---", `kind: ${kind}`];
    if (kind !== "note") lines.push(`title: "${pick(4, i)}"`);
    if (kind !== "note") lines.push(`url: "https://site${i % 40}.example/${i}"`);
    lines.push(`tags: ["${words[i % words.length]}"]`, `created: ${created}`);
    // Two colours, so that picking one halves the list.
    lines.push(`colors: ["${i % 2 ? "#3a72d0" : "#e03a3a"}"]`, "---");
    const body =
      kind === "note"
        ? i % 8 === 0
          ? `${pick(6, i)}\n\n- [ ] ${pick(3, i + 1)}\n- [x] ${pick(3, i + 2)}`
          : pick(10 + (i % 60), i)
        : pick(20 + (i % 30), i);
    writeFileSync(join(dir, `${id}.md`), `${lines.join("\n")}\n${body}\n`);
  }
}

/** Resident memory (kB) of the driver's descendants: the program and its web processes. */
function rss(rootPid) {
  const rows = execFileSync("ps", ["-eo", "pid=,ppid=,rss=,comm="], { encoding: "utf8" })
    .trim()
    .split("\n")
    .map((l) => l.trim().split(/\s+/))
    .map(([pid, ppid, kb, ...comm]) => ({ pid: +pid, ppid: +ppid, kb: +kb, comm: comm.join(" ") }));
  const out = [];
  const walk = (pid) =>
    rows.filter((r) => r.ppid === pid).forEach((r) => {
      out.push(r);
      walk(r.pid);
    });
  walk(rootPid);
  return out;
}

const mb = (kb) => `${(kb / 1024).toFixed(0)} MB`;
const figures = [];
const report = (name, value) => {
  figures.push(`${name}: ${value}`);
  console.log(`BENCH ${name}: ${value}`);
};

seed();
const started = Date.now();
chooseLibraryBefore();
const t = await startSession();
// A script that may run for minutes when every frame is slow.
const long = (script) => t.wd("POST", t.path("/execute/async"), { script, args: [] }, 600000);
try {
  await openLibrary(t);
  await until("the first cards", () => t.run(`return document.querySelectorAll("button[data-id]").length > 0;`), 60000);
  report(`program start to first cards (${COUNT} items, wall clock incl. the driver)`, `${Date.now() - started} ms`);

  // In the page's own clock: reload, then wait in the page for the first card and one frame.
  await t.run(`location.reload();`);
  await sleep(50);
  const first = await until(
    "the reloaded page",
    () =>
      t
        .runAsync(`const done = arguments[arguments.length - 1];
          const seenAtStart = !!document.querySelector("button[data-id]");
          const look = () => document.querySelector("button[data-id]")
            ? requestAnimationFrame(() => done({at: performance.now(), seenAtStart,
                paint: performance.getEntriesByType("paint").map((p) => [p.name, Math.round(p.startTime)])}))
            : requestAnimationFrame(look);
          look();`)
        .catch(() => false),
    60000,
  );
  report("reload to first cards painted (page clock)", `${Math.round(first.at)} ms${first.seenAtStart ? " (at most)" : ""}`);
  report("paint entries", JSON.stringify(first.paint));
  await t.trackTransitions();
  // Slow frames make the scripted scroll long: scripts may run for minutes here.
  await t.wd("POST", t.path("/timeouts"), { script: 600000 });
  // BENCH_CSS: extra rules to compare against (for example a change under consideration).
  if (process.env.BENCH_CSS) {
    report("extra CSS", process.env.BENCH_CSS);
    await t.run(`const sheet = new CSSStyleSheet(); sheet.replaceSync(arguments[0]);
      document.adoptedStyleSheets = [...document.adoptedStyleSheets, sheet];`, process.env.BENCH_CSS);
  }
  // Release notes and the keyboard hint: out of the way, whichever shows.
  await sleep(2000);
  await t.run(`[...document.querySelectorAll("button")].filter((b) => b.textContent.trim() === "Got it").forEach((b) => b.click());`);

  // Picking a colour in the filters panel, in the page's clock: from the click until the new list
  // is loaded and no view transition hides it any more.
  await t.quiet();
  const pick = await long(`const done = arguments[arguments.length - 1];
    document.querySelector('button[aria-label="Filters and sort"]').click();
    const loaded = () => Number(document.querySelector("[data-loaded]")?.dataset.loaded ?? -1);
    const before = loaded();
    const click = () => {
      const dot = document.querySelector('[aria-label="Your most frequent colors"] button');
      if (!dot) return requestAnimationFrame(click);
      const start = performance.now();
      let transitions = 0, inDom = 0;
      const seen = window.__transitions;
      dot.click();
      const wait = () => {
        transitions = Math.max(transitions, window.__transitions - seen);
        if (!inDom && loaded() !== before) inDom = performance.now() - start;
        if (loaded() === before || window.__transitions) return requestAnimationFrame(wait);
        requestAnimationFrame(() => done({ ms: Math.round(performance.now() - start), inDom: Math.round(inDom), loaded: loaded(), transitions }));
      };
      requestAnimationFrame(wait);
    };
    requestAnimationFrame(click);`);
  report(`colour pick: new list in the page / shown with no transition over it (${pick.loaded} of ${COUNT} items; a transition ran: ${pick.transitions > 0})`,
    `${pick.inDom} ms / ${pick.ms} ms`);
  await t.run(`document.querySelector('button[aria-label^="Remove"]')?.click();`);
  await t.quiet();

  // Load every page by scrolling to the end until nothing more comes.
  const loadStart = Date.now();
  let count = 0;
  for (let stale = 0; stale < 20 && count < COUNT; ) {
    const asked = Date.now();
    const now = await t.wd("POST", t.path("/execute/sync"), {
      script: `const s = document.querySelector("main .overflow-y-auto");
        s.scrollTop = s.scrollHeight;
        const grid = document.querySelector("[data-loaded]");
        return grid ? Number(grid.dataset.loaded) : document.querySelectorAll("button[data-id]").length;`,
      args: [],
    }, 300000);
    if (now === count) stale++;
    else {
      stale = 0;
      console.log(`  ${now} cards after ${Date.now() - loadStart} ms (this answer took ${Date.now() - asked} ms)`);
    }
    count = now;
    await sleep(100);
  }
  report("cards loaded after scrolling to the end", count);
  report("cards drawn after scrolling to the end", await t.run(`return document.querySelectorAll("button[data-id]").length;`));
  report("loading every page by scrolling", `${Date.now() - loadStart} ms`);
  const layout = await t.run(`const s = document.querySelector("main .overflow-y-auto");
    return {height: s.scrollHeight, nodes: document.getElementsByTagName("*").length};`);
  report("grid height / DOM elements", `${layout.height} px / ${layout.nodes}`);
  for (const r of rss(t.driverPid)) report(`RSS ${r.comm} (${r.pid})`, mb(r.kb));
  report("RSS total of program and web processes", mb(rss(t.driverPid).reduce((a, r) => a + r.kb, 0)));

  // A scripted scroll from the top to the bottom over 300 frames, one step per frame.
  await t.run(`document.querySelector("main .overflow-y-auto").scrollTop = 0;`);
  await sleep(500);
  const scroll = await long(`const done = arguments[arguments.length - 1];
    const s = document.querySelector("main .overflow-y-auto");
    const frames = 300, step = (s.scrollHeight - s.clientHeight) / frames;
    const times = [];
    let last = performance.now(), n = 0;
    const tick = (now) => {
      times.push(now - last); last = now;
      if (++n > frames) return done(times.slice(1));
      s.scrollTop = n * step;
      requestAnimationFrame(tick);
    };
    requestAnimationFrame(tick);`);
  const sorted = [...scroll].sort((a, b) => a - b);
  const total = scroll.reduce((a, b) => a + b, 0);
  report("scroll: frames / duration", `${scroll.length} / ${Math.round(total)} ms`);
  report("scroll: mean fps", (1000 / (total / scroll.length)).toFixed(1));
  report("scroll: median / p95 / worst frame", `${sorted[sorted.length >> 1].toFixed(1)} / ${sorted[Math.floor(sorted.length * 0.95)].toFixed(1)} / ${sorted.at(-1).toFixed(1)} ms`);
  report("scroll: frames over 33 ms", scroll.filter((f) => f > 33.4).length);
  // A short scroll near the top, as a user's wheel does it.
  await t.run(`document.querySelector("main .overflow-y-auto").scrollTop = 0;`);
  await sleep(300);
  const wheel = await long(`const done = arguments[arguments.length - 1];
    const s = document.querySelector("main .overflow-y-auto");
    const times = []; let last = performance.now(), n = 0;
    const tick = (now) => { times.push(now - last); last = now; if (++n > 120) return done(times.slice(1));
      s.scrollTop += 40; requestAnimationFrame(tick); };
    requestAnimationFrame(tick);`);
  const wsorted = [...wheel].sort((a, b) => a - b);
  report("wheel-like scroll (40 px a frame, 120 frames): mean fps / p95 frame",
    `${(1000 / (wheel.reduce((a, b) => a + b, 0) / wheel.length)).toFixed(1)} / ${wsorted[Math.floor(wsorted.length * 0.95)].toFixed(1)} ms`);

  // Opening a card runs a view transition over every card with a transition name.
  await t.run(`document.querySelector("main .overflow-y-auto").scrollTop = 0;`);
  await t.quiet();
  const openStart = Date.now();
  await t.click(await t.find("button[data-id]"));
  await t.waitFor('[role="dialog"]', 60000);
  await until("the opening transition", () => t.run(`return !window.__transitions;`), 120000);
  report("card click to panel shown, transition ended", `${Date.now() - openStart} ms`);
  for (const r of rss(t.driverPid)) report(`RSS after opening a card ${r.comm}`, mb(r.kb));
} catch (e) {
  console.error(e.stack || String(e));
} finally {
  await t.close();
  console.log("\n" + figures.join("\n"));
}
