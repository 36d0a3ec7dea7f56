// Shared pieces of the end-to-end tests that drive the real program through WebKitWebDriver (run by
// run_e2e.sh, which gives each test its own X server, session bus, home and library).
// Plain W3C WebDriver over fetch; every request has its own time-out.
import { spawn, spawnSync } from "node:child_process";
import { cpSync, mkdirSync, readdirSync, readFileSync, realpathSync, writeFileSync } from "node:fs";
import { createServer } from "node:net";
import { join } from "node:path";

export const program = process.env.PEBBLENOOK_PROGRAM;
export const artifacts = process.env.PEBBLENOOK_ARTIFACTS;
export const library = process.env.BRIGHTFOLD_LIBRARY;

export const sleep = (ms) => new Promise((r) => setTimeout(r, ms));

export async function until(what, fn, ms = 60000) {
  const end = Date.now() + ms;
  let last;
  while (Date.now() < end) {
    last = await fn();
    if (last) return last;
    await sleep(50);
  }
  throw new Error(`timed out waiting for ${what} (last: ${JSON.stringify(last)})`);
}

async function freePort() {
  return new Promise((resolve) => {
    const server = createServer();
    server.listen(0, "127.0.0.1", () => {
      const { port } = server.address();
      server.close(() => resolve(port));
    });
  });
}

export const xdotool = (...args) => spawnSync("xdotool", args, { encoding: "utf8", timeout: 10000 }).stdout.trim();

/** The processes whose parent is `parent`, with what each runs (its /proc comm). */
export function childProcesses(parent) {
  const found = [];
  for (const name of readdirSync("/proc")) {
    if (!/^\d+$/.test(name)) continue;
    try {
      const stat = readFileSync(`/proc/${name}/stat`, "utf8");
      const ppid = Number(stat.slice(stat.lastIndexOf(")") + 2).split(" ")[1]);
      if (ppid === parent) found.push({ pid: Number(name), comm: stat.slice(stat.indexOf("(") + 1, stat.lastIndexOf(")")) });
    } catch {
      // gone meanwhile, or not ours to look at
    }
  }
  return found;
}

/** The program WebKitWebDriver started: its child (or, under a wrapper script, grandchild) running our executable. */
export function programPid(driverPid) {
  const exe = realpathSync(program);
  const runsProgram = (pid) => {
    try {
      return realpathSync(`/proc/${pid}/exe`) === exe;
    } catch {
      return false;
    }
  };
  for (const child of childProcesses(driverPid)) {
    if (runsProgram(child.pid)) return child.pid;
    const grandchild = childProcesses(child.pid).find((c) => runsProgram(c.pid));
    if (grandchild) return grandchild.pid;
  }
  return 0;
}

/** Whether the process has ended (gone, or a zombie its parent has not reaped yet). */
export function ended(pid) {
  try {
    const stat = readFileSync(`/proc/${pid}/stat`, "utf8");
    return stat.slice(stat.lastIndexOf(")") + 2).startsWith("Z");
  } catch {
    return true;
  }
}

/** Records the library as the one the user chose earlier, so the program opens on it without the
 * first-start setup guide. */
export function chooseLibraryBefore() {
  mkdirSync(process.env.BRIGHTFOLD_CONFIG_DIR, { recursive: true });
  writeFileSync(join(process.env.BRIGHTFOLD_CONFIG_DIR, "library_path.txt"), library);
}

/** Copies a folder of item files (and assets) into the library before the program starts; the
 * library is then one the user chose earlier. */
export function seedLibrary(from) {
  cpSync(from, library, { recursive: true });
  chooseLibraryBefore();
}

export function saveArtifact(name, data) {
  mkdirSync(artifacts, { recursive: true });
  writeFileSync(join(artifacts, name), data);
}

// The W3C name of an element reference; WebKitWebDriver answers with its own name, which is then
// also the one it accepts back.
let elementKey = "element-6066-11e4-a52f-4a0e2e5b8b31";
/** The id of a found element (the only value of the reference object). */
function elementId(reference) {
  const [key, id] = Object.entries(reference ?? {})[0] ?? [];
  if (typeof id !== "string") throw new Error(`no element in ${JSON.stringify(reference)}`);
  elementKey = key;
  return id;
}
/** An element id as a script argument or an action's origin. */
export const asArg = (id) => ({ [elementKey]: id });

/**
 * Starts WebKitWebDriver and a session on the program with `--automation` (or on `binary`, a script
 * that runs it). The program writes the page's console to its standard output, which reaches us
 * through the driver: `console()` answers the lines seen so far.
 */
export async function startSession({ binary = program } = {}) {
  const port = await freePort();
  const base = `http://127.0.0.1:${port}`;
  const output = [];
  const driver = spawn("WebKitWebDriver", [`--port=${port}`], { stdio: ["ignore", "pipe", "pipe"] });
  let pending = "";
  const collect = (chunk) => {
    process.stdout.write(chunk);
    pending += chunk.toString("utf8");
    const lines = pending.split("\n");
    pending = lines.pop();
    output.push(...lines);
  };
  driver.stdout.on("data", collect);
  driver.stderr.on("data", collect);

  let session;
  const wd = async (method, path, body, ms = 30000) => {
    // Without --automation, session creation hangs: every call has its own time-out.
    const response = await fetch(base + path, {
      method,
      headers: { "content-type": "application/json" },
      body: body === undefined ? undefined : JSON.stringify(body),
      signal: AbortSignal.timeout(ms),
    });
    const json = await response.json();
    if (!response.ok) throw new Error(`${method} ${path}: ${JSON.stringify(json.value)}`);
    return json.value;
  };
  const s = (path) => `/session/${session}${path}`;
  const api = {
    wd,
    console: () => [...output],
    path: s,
    driverPid: driver.pid,
    run: (script, ...args) => wd("POST", s("/execute/sync"), { script, args }),
    runAsync: (script, ...args) => wd("POST", s("/execute/async"), { script, args }),
    /** A command through the page's own channel, exactly as the front end sends it. */
    command: (cmd, args = {}) =>
      api.runAsync(
        `const done = arguments[arguments.length - 1];
         window.webkit.messageHandlers.pebblenook.postMessage({cmd: arguments[0], args: arguments[1]})
           .then((r) => done(typeof r === "string" ? JSON.parse(r) : r), (e) => done({threw: String(e)}));`,
        cmd,
        args,
      ),
    find: async (css) => elementId(await wd("POST", s("/element"), { using: "css selector", value: css })),
    /** The element once it exists (WebDriver's own implicit wait is off). */
    waitFor: (css, ms = 60000) => until(css, () => api.find(css).catch(() => false), ms),
    waitForXPath: (xpath, ms = 60000) => until(xpath, () => api.findXPath(xpath).catch(() => false), ms),
    /**
     * Counts the page's running view transitions. While one runs, its overlay covers the page and
     * WebDriver finds nothing interactable; under Xvfb's software drawing one takes seconds.
     */
    trackTransitions: () =>
      api.run(`if (window.__transitions !== undefined) return;
        window.__transitions = 0;
        const start = document.startViewTransition?.bind(document);
        if (!start) return;
        document.startViewTransition = (change) => {
          const tr = start(change);
          window.__transitions++;
          tr.finished.finally(() => window.__transitions--);
          return tr;
        };`),
    /** Resolves when no view transition runs and every finite animation has ended. */
    async quiet() {
      await until("view transitions to end", () => api.run(`return !window.__transitions;`), 60000);
      await api.settle();
    },
    /** Resolves when every finite animation of the page has ended (at most `ms` later). */
    settle: (ms = 3000) =>
      api.runAsync(`const done = arguments[arguments.length - 1];
        const finite = document.getAnimations().filter((a) => a.effect?.getComputedTiming().endTime !== Infinity);
        Promise.all(finite.map((a) => a.finished.catch(() => {}))).then(() => done(null));
        setTimeout(() => done(null), arguments[0]);`, ms),
    findXPath: async (xpath) => elementId(await wd("POST", s("/element"), { using: "xpath", value: xpath })),
    /** A secondary-button click in the middle of an element (its context menu). */
    contextClick: (element) =>
      wd("POST", s("/actions"), {
        actions: [{
          type: "pointer", id: "mouse", parameters: { pointerType: "mouse" },
          actions: [
            { type: "pointerMove", duration: 0, x: 0, y: 0, origin: asArg(element) },
            { type: "pointerDown", button: 2 }, { type: "pointerUp", button: 2 },
          ],
        }],
      }),
    clear: (element) => wd("POST", s(`/element/${element}/clear`), {}),
    click: (element) => wd("POST", s(`/element/${element}/click`), {}),
    type: (element, text) => wd("POST", s(`/element/${element}/value`), { text }),
    /** Key presses through the automation session (real key events into the view). */
    keys: (...keys) => {
      const down = keys.map((value) => ({ type: "keyDown", value }));
      const up = [...keys].reverse().map((value) => ({ type: "keyUp", value }));
      return wd("POST", s("/actions"), { actions: [{ type: "key", id: "keyboard", actions: [...down, ...up] }] });
    },
    screenshot: async (name) => saveArtifact(name, Buffer.from(await wd("GET", s("/screenshot")), "base64")),
    load: (url) => wd("POST", s("/url"), { url }),
    /**
     * Reloads the page and answers once the new page has loaded. A `location.reload()` from a
     * script returns at once: what runs next may still meet the old page, or its unload.
     */
    reload: () => wd("POST", s("/refresh"), {}),
    async close() {
      if (session) await wd("DELETE", s(""), undefined, 10000).catch(() => {});
      driver.kill();
    },
  };

  await until("WebKitWebDriver", async () => {
    try {
      return (await fetch(base + "/status", { signal: AbortSignal.timeout(1000) })).ok;
    } catch {
      return false;
    }
  });
  const created = await wd("POST", "/session", {
    capabilities: { alwaysMatch: { "webkitgtk:browserOptions": { binary, args: ["--automation"] } } },
  });
  session = created.sessionId;
  await wd("POST", s("/timeouts"), { script: 15000, implicit: 0 });
  return api;
}

/**
 * Waits for the page the program opens by itself and for the library shell in it. Loading the page
 * again from here would cut the program's own load short, and the cut load logs a failed import.
 */
export async function openLibrary(t) {
  await until("the program's page", async () => (await t.wd("GET", t.path("/url"))).startsWith("pebblenook://localhost/"));
  await until("the library shell", () => t.run(`return !!document.querySelector("main header input") && !!document.querySelector("nav");`));
}

/** Opens the library, then the note `id` in the side panel, and waits until its editor is there and the page is still. */
export async function openNoteInPanel(t, id) {
  await openLibrary(t);
  await t.trackTransitions();
  await t.quiet();
  await t.click(await t.waitFor(`button[data-id="${id}"]`, 30000));
  await until("the note editor", () => t.run(`return !!document.querySelector('[role="dialog"][aria-modal="true"] .ProseMirror');`), 30000);
  await t.quiet();
}

/** Console lines that report an error or a refused load (the page's security policy). */
export function consoleProblems(lines) {
  return lines.filter((l) => /CONSOLE (\w+ )?ERROR|Content Security Policy|Refused to/.test(l));
}

/**
 * For tests whose steps each act before they check, so a failed check leaves the window ready for
 * the next step and every fault shows in one run. `step` runs a named step: its failure is printed
 * and counted, and the test goes on. `finish(session, failureShot, body)` runs the test's body,
 * closes the session (`session()` gives it once started) and ends the process, with status 1 when
 * a step or the body failed; a failure outside the steps is printed with its stack and the window
 * saved as the screenshot `failureShot`.
 */
export function stepsThatGoOn() {
  const { step: run } = steps();
  let failed = false;
  return {
    step: (name, fn) =>
      run(name, fn).catch((e) => {
        failed = true;
        console.error(e.message);
      }),
    async finish(session, failureShot, body) {
      try {
        await body();
      } catch (e) {
        failed = true;
        console.error(e.stack || String(e));
        await session()?.screenshot(failureShot).catch(() => {});
      } finally {
        await session()?.close();
      }
      process.exit(failed ? 1 : 0);
    },
  };
}

/** Runs named steps; the first failure stops the test. Prints one line per step. */
export function steps() {
  const results = [];
  return {
    results,
    async step(name, fn) {
      const started = Date.now();
      try {
        await fn();
        results.push(`ok   ${name} (${Date.now() - started} ms)`);
      } catch (e) {
        results.push(`FAIL ${name}: ${e.message}`);
        throw e;
      } finally {
        console.log(results.at(-1));
      }
    },
  };
}
