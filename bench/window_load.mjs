// The window under a load of saves: 8 extension clients save links through the extension API into
// a library of 2,000 items (BENCH_ITEMS sets the count), at 8 and 28 saves a second and back to
// back (after a time without saves, for comparison), while the page sends one command at a time
// (count_items, as the library view asks it) and times each round trip. After each load, a command
// sent through the driver times how long the window takes to answer again. Prints one JSON line
// per load. Run through bench/window_load.sh (own X server, session bus and network namespace);
// BENCH_SECONDS sets the length of each load (default 20). BENCH_PAGE_TRACE=1 also gives where the
// page's thread spent its time during each load (the spans of ui/src/lib/pageTrace.ts: count,
// total, p95 and max in ms). BENCH_PREPARED=DIR keeps the library (DIR/library) and its index
// (DIR/data) between runs, so a big library is written and indexed once: the items the saves add
// are taken out of the folder again at the end.
import { request } from "node:http";
import {
  existsSync,
  mkdirSync,
  readdirSync,
  readFileSync,
  rmSync,
  writeFileSync,
} from "node:fs";
import { join } from "node:path";
import {
  chooseLibraryBefore,
  library as testLibrary,
  openLibrary,
  sleep,
  startSession,
} from "../tests/e2e/harness.mjs";

const ITEMS = Number(process.env.BENCH_ITEMS ?? 2000);
const PREPARED = process.env.BENCH_PREPARED;
const library = PREPARED ? join(PREPARED, "library") : testLibrary;
const CLIENTS = 8;
const SECONDS = Number(process.env.BENCH_SECONDS ?? 20);
const PAGE_TRACE = process.env.BENCH_PAGE_TRACE === "1";
const ORIGIN = "chrome-extension://gkbdcnmaoplhnefbjalpoikicemkhjgo";
const words =
  "garden river stone bread lamp window ocean thread paper engine violet copper winter harbor".split(
    " ",
  );

function seed() {
  const dir = join(library, "items");
  mkdirSync(dir, { recursive: true });
  const start = Date.UTC(2024, 0, 1);
  for (let i = 0; i < ITEMS; i++) {
    const created = new Date(start + i * 3_600_000)
      .toISOString()
      .replace(/\.\d+Z$/, "Z");
    const id = `${created.replace(/[-:]/g, "").replace("T", "-").slice(0, 15)}-item-${i}`;
    const title = Array.from(
      { length: 4 },
      (_, k) => words[(i * 7 + k * 3) % words.length],
    ).join(" ");
    const body = Array.from(
      { length: 40 + (i % 80) },
      (_, k) => words[(i + k * 5) % words.length],
    ).join(" ");
    writeFileSync(
      join(dir, `${id}.md`),
      `---\nkind: bookmark\ntitle: "${title}"\nurl: "https://site${i % 50}.example/${i}"\n` +
        `tags: ["${words[i % words.length]}"]\ncreated: ${created}\n` +
        // A picture name on a quarter of them, as libraries in use have (the files are absent).
        (i % 4 === 0 ? `image: "pic-${i}.png"\n` : "") +
        `---\n${body}\n`,
    );
  }
}

/** One save through the extension API on a connection of its own; resolves with its status. */
function save(client, n) {
  const body = JSON.stringify({
    kind: "bookmark",
    url: `https://load${client}.example/page-${n}`,
    title: `Load ${client} ${n} ${words[n % words.length]}`,
    description: "saved by the load benchmark",
    tags: "load",
  });
  return new Promise((resolve) => {
    const req = request(
      {
        host: "127.0.0.1",
        port: 41920,
        path: "/api/save",
        method: "POST",
        agent: false,
        timeout: 60000,
        headers: {
          origin: ORIGIN,
          "content-type": "application/json",
          "content-length": Buffer.byteLength(body),
        },
      },
      (res) => {
        res.resume();
        res.on("end", () => resolve(res.statusCode));
      },
    );
    req.on("timeout", () => req.destroy());
    req.on("error", () => resolve(0));
    req.end(body);
  });
}

/** Runs the load: perSecond saves a second in all (0: each client back to back) for SECONDS. */
async function load(perSecond, counter) {
  const end = Date.now() + SECONDS * 1000;
  const statuses = [];
  const client = async (c) => {
    const every = perSecond ? (CLIENTS * 1000) / perSecond : 0;
    let next = Date.now() + (every * c) / CLIENTS;
    while (Date.now() < end) {
      if (every) {
        await sleep(Math.max(0, next - Date.now()));
        next += every;
        if (Date.now() >= end) break;
      }
      statuses.push(await save(c, counter.n++));
    }
  };
  await Promise.all(Array.from({ length: CLIENTS }, (_, c) => client(c)));
  return statuses;
}

const percentile = (sorted, p) =>
  sorted.length
    ? sorted[Math.min(sorted.length - 1, Math.floor(sorted.length * p))]
    : null;
const round = (x) => (x === null ? null : Math.round(x * 10) / 10);

let before = null;
if (PREPARED) {
  const marker = join(PREPARED, `seeded-${ITEMS}`);
  if (!existsSync(marker)) {
    rmSync(PREPARED, { recursive: true, force: true });
    seed();
    writeFileSync(marker, "");
  }
  before = new Set(readdirSync(join(library, "items")));
  process.env.BRIGHTFOLD_LIBRARY = library;
  process.env.BRIGHTFOLD_DATA_DIR = join(PREPARED, "data");
} else {
  seed();
}
chooseLibraryBefore();
const t = await startSession();
let failed = false;
try {
  await openLibrary(t);
  await t.wd("POST", t.path("/timeouts"), { script: 300000 });
  // The sampler: one count_items at a time, 50 ms apart, each timed in the page's clock.
  if (PAGE_TRACE) await t.run(`window.__pnPageTrace = [];`);
  await t.run(`window.__rtt = { samples: [], running: true };
    const post = (cmd, args) => window.webkit.messageHandlers.pebblenook.postMessage({ cmd, args });
    (async () => {
      while (window.__rtt.running) {
        const at = performance.timeOrigin + performance.now();
        await post("count_items", { filter: { tz: 0 } });
        window.__rtt.samples.push([at, performance.timeOrigin + performance.now() - at]);
        await new Promise((r) => setTimeout(r, 50));
      }
    })();
    // The page's own lag: how late a timer fires, which is time the page's thread was busy.
    window.__lag = [];
    (async () => {
      while (window.__rtt.running) {
        const at = performance.timeOrigin + performance.now();
        await new Promise((r) => setTimeout(r, 20));
        window.__lag.push([at, performance.timeOrigin + performance.now() - at - 20]);
      }
    })();`);
  const counter = { n: 0 };
  for (const [name, perSecond] of [
    ["none", null],
    ["8/s", 8],
    ["28/s", 28],
    ["back to back", 0],
  ]) {
    await sleep(3000);
    const started = Date.now();
    const statuses =
      perSecond === null
        ? (await sleep(SECONDS * 1000), [])
        : await load(perSecond, counter);
    const ended = Date.now();
    // How long the window takes to answer a command sent the moment the load ended.
    await t.runAsync(`const done = arguments[arguments.length - 1];
      window.webkit.messageHandlers.pebblenook.postMessage({ cmd: "count_items", args: { filter: { tz: 0 } } })
        .then(() => done(true), () => done(false));`);
    const answerAfter = Date.now() - ended;
    const samples = await t.run(`return window.__rtt.samples;`);
    const within = (list) =>
      list
        .filter(([at]) => at >= started && at < ended)
        .map(([, ms]) => ms)
        .sort((a, b) => a - b);
    const sorted = within(samples);
    const lag = within(await t.run(`return window.__lag;`));
    let pageTrace;
    if (PAGE_TRACE) {
      const spans = await t.run(`const s = window.__pnPageTrace.splice(0);
        return s.map(([name, start, ms]) => [name, performance.timeOrigin + start, ms]);`);
      const by = new Map();
      for (const [name, at, ms] of spans)
        if (at >= started && at < ended)
          (by.get(name) ?? by.set(name, []).get(name)).push(ms);
      pageTrace = Object.fromEntries(
        [...by].map(([name, list]) => {
          list.sort((a, b) => a - b);
          const total = list.reduce((a, b) => a + b, 0);
          return [
            name,
            {
              n: list.length,
              total_ms: round(total),
              p95_ms: round(percentile(list, 0.95)),
              max_ms: round(list.at(-1)),
            },
          ];
        }),
      );
    }
    console.log(
      JSON.stringify({
        bench: "window_load",
        items: ITEMS,
        loadavg: readFileSync("/proc/loadavg", "utf8").split(" ")[0],
        load: name,
        seconds: SECONDS,
        saves: statuses.length,
        saves_per_s: round(statuses.length / ((ended - started) / 1000)),
        failed_saves: statuses.filter((s) => s !== 200).length,
        // Status of each failed save (0: no answer before the client's time limit).
        failed_statuses: statuses
          .filter((s) => s !== 200)
          .reduce((by, s) => ({ ...by, [s]: (by[s] ?? 0) + 1 }), {}),
        samples: sorted.length,
        rtt_p50_ms: round(percentile(sorted, 0.5)),
        rtt_p95_ms: round(percentile(sorted, 0.95)),
        rtt_max_ms: round(sorted.at(-1) ?? null),
        answer_after_load_ms: answerAfter,
        page_lag_p50_ms: round(percentile(lag, 0.5)),
        page_lag_p95_ms: round(percentile(lag, 0.95)),
        ...(pageTrace ? { page_trace: pageTrace } : {}),
      }),
    );
    // Let the jobs started by the saves finish before the next load.
    await sleep(5000);
  }
  await t.run(`window.__rtt.running = false;`);
} catch (e) {
  failed = true;
  console.error(e);
} finally {
  await t.close();
  if (before)
    for (const name of readdirSync(join(library, "items")))
      if (!before.has(name))
        rmSync(join(library, "items", name), { force: true });
}
process.exit(failed ? 1 : 0);
