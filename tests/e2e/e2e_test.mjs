// End-to-end test of the desktop program through WebKitWebDriver (run by run_e2e.sh, which gives
// it a private X server, session bus, home and library). Plain W3C WebDriver over fetch.
import { spawn, spawnSync } from "node:child_process";
import { existsSync, mkdirSync, readFileSync, writeFileSync } from "node:fs";
import { createServer } from "node:net";
import { join } from "node:path";
import assert from "node:assert/strict";
import { iconSheet, largestDifference, windowIcons } from "./desktop_icons.mjs";
import { readPng } from "./png.mjs";

const program = process.env.PEBBLENOOK_PROGRAM;
const artifacts = process.env.PEBBLENOOK_ARTIFACTS;
const library = process.env.BRIGHTFOLD_LIBRARY;
const autostartFile = join(process.env.XDG_CONFIG_HOME, "autostart", "pebblenook.desktop");

const sleep = (ms) => new Promise((r) => setTimeout(r, ms));

async function freePort() {
  return new Promise((resolve) => {
    const server = createServer();
    server.listen(0, "127.0.0.1", () => {
      const { port } = server.address();
      server.close(() => resolve(port));
    });
  });
}

async function until(what, fn, ms = 60000) {
  const end = Date.now() + ms;
  let last;
  while (Date.now() < end) {
    last = await fn();
    if (last) return last;
    await sleep(100);
  }
  throw new Error(`timed out waiting for ${what} (last: ${JSON.stringify(last)})`);
}

let base;
let session;
async function wd(method, path, body) {
  // Without --automation, session creation hangs: every call has its own time-out.
  const response = await fetch(base + path, {
    method,
    headers: { "content-type": "application/json" },
    body: body === undefined ? undefined : JSON.stringify(body),
    signal: AbortSignal.timeout(30000),
  });
  const json = await response.json();
  if (!response.ok) throw new Error(`${method} ${path}: ${JSON.stringify(json.value)}`);
  return json.value;
}
const run = (script, ...args) => wd("POST", `/session/${session}/execute/sync`, { script, args });
const runAsync = (script, ...args) => wd("POST", `/session/${session}/execute/async`, { script, args });

// A command through the page's own channel, exactly as the front end sends it.
const command = (cmd, args = {}) =>
  runAsync(
    `const done = arguments[arguments.length - 1];
     window.webkit.messageHandlers.pebblenook.postMessage({cmd: arguments[0], args: arguments[1]})
       .then((r) => done(typeof r === "string" ? JSON.parse(r) : r), (e) => done({threw: String(e)}));`,
    cmd,
    args,
  );

const events = (name) => run(`return (window.__seen || []).filter((e) => e.name === arguments[0]);`, name);
const xdotool = (...args) => spawnSync("xdotool", args, { encoding: "utf8", timeout: 10000 }).stdout.trim();
const visibleWindows = () => xdotool("search", "--onlyvisible", "--name", "^pebblenook$");

const results = [];
async function step(name, fn) {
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
}

const port = await freePort();
base = `http://127.0.0.1:${port}`;
const driver = spawn("WebKitWebDriver", [`--port=${port}`], { stdio: ["ignore", "inherit", "inherit"] });
let failed = false;
try {
  await until("WebKitWebDriver", async () => {
    try {
      return (await fetch(base + "/status", { signal: AbortSignal.timeout(1000) })).ok;
    } catch {
      return false;
    }
  });
  const created = await wd("POST", "/session", {
    capabilities: {
      alwaysMatch: { "webkitgtk:browserOptions": { binary: program, args: ["--automation"] } },
    },
  });
  session = created.sessionId;
  await wd("POST", `/session/${session}/timeouts`, { script: 10000 });

  await step("the page loads from the embedded files under the page's security policy", async () => {
    await wd("POST", `/session/${session}/url`, { url: "pebblenook://localhost/" });
    await until("the front end to render", () =>
      run(`return document.getElementById("root")?.children.length > 0;`));
    const page = await run(`
      let blocked = false;
      try { eval("1"); } catch (e) { blocked = e instanceof EvalError; }
      return {title: document.title, href: location.href, blocked,
              script: [...document.scripts].map((s) => s.src),
              rules: [...document.styleSheets].map((s) => s.cssRules.length)};`);
    assert.equal(page.title, "pebblenook");
    assert.match(page.script[0], /^pebblenook:\/\/localhost\/assets\/index-.*\.js$/);
    // A stylesheet served with the wrong type is dropped silently: it must have rules.
    assert.ok(page.rules.length > 0 && page.rules.every((n) => n > 0), JSON.stringify(page.rules));
    // index.html carries no policy of its own: the refused eval comes from the response header.
    assert.equal(page.blocked, true, "eval runs: the Content-Security-Policy header is missing");
    assert.doesNotMatch(readFileSync(program).toString("latin1"), /Content-Security-Policy" content/);
    await run(`window.__seen = [];
      const original = window.__pebblenookEmit;
      window.__pebblenookEmit = (name, payload) => { window.__seen.push({name, payload}); original(name, payload); };`);
  });

  await step("a command round trip and a command error", async () => {
    assert.deepEqual(await command("get_library_dir"), { ok: true, value: library });
    assert.deepEqual(await command("get_spaces"), { ok: true, value: [] });
    assert.deepEqual(await command("set_appearance", { theme: "Glass", mode: "dark" }), {
      ok: false,
      error: "unknown theme 'Glass' / mode 'dark'",
    });
    assert.deepEqual(await command("no_such_command"), { ok: false, error: "Command no_such_command not found" });
    assert.equal((await command("window_is_maximized")).ok, true);
    assert.deepEqual(await command("open_url", { url: "file:///etc/passwd" }), {
      ok: false,
      error: "url not allowed: file:///etc/passwd",
    });
    // The raw-byte channel, with a header that needs the CORS preflight.
    const raw = await runAsync(
      `const done = arguments[arguments.length - 1];
       fetch("pebblenook-raw://localhost/no_such_raw", {method: "POST", headers: {"x-name": "a.png"},
             body: new Uint8Array([1, 2, 3])})
         .then((r) => r.json()).then(done, (e) => done({threw: String(e)}));`);
    assert.deepEqual(raw, { ok: false, error: "Command no_such_raw not found" });
  });

  await step("library pictures load through the asset scheme, files elsewhere do not", async () => {
    const png = Buffer.from(
      "iVBORw0KGgoAAAANSUhEUgAAAAIAAAADCAYAAAC56t6BAAAAEUlEQVR4nGP4z8DwH4QZMBgAoXkL9U3EmgcAAAAASUVORK5CYII=",
      "base64");
    const inside = join(library, "assets", "pixel.png");
    const outside = join(process.env.HOME, "pixel.png");
    writeFileSync(inside, png);
    writeFileSync(outside, png);
    const load = (path) => runAsync(
      `const done = arguments[arguments.length - 1];
       const img = new Image();
       img.onload = () => done([img.naturalWidth, img.naturalHeight]);
       img.onerror = () => done("error");
       img.src = "asset://localhost/" + encodeURIComponent(arguments[0]);`, path);
    assert.deepEqual(await load(inside), [2, 3]);
    assert.equal(await load(outside), "error");
  });

  await step("an item file written outside appears after a focus change", async () => {
    const id = "20240102-030405-written-outside";
    writeFileSync(join(library, "items", `${id}.md`),
      `---\nid: ${id}\nkind: note\ntitle: Written outside\ncreated_at: 2024-01-02T03:04:05Z\n---\nhello\n`);
    // No window manager runs: move the keyboard focus to the root window and back.
    const root = xdotool("search", "--maxdepth", "0", "--name", ".*").split("\n")[0];
    xdotool("windowfocus", "--sync", root);
    xdotool("windowfocus", "--sync", visibleWindows());
    await until("items-changed", async () => (await events("items-changed")).length > 0);
    const [changed] = await events("items-changed");
    assert.equal(changed.payload.synced, 1, JSON.stringify(changed));
  });

  await step("closing the window hides it and the program keeps running", async () => {
    assert.notEqual(visibleWindows(), "");
    assert.deepEqual(await command("window_close"), { ok: true, value: null });
    await until("the window to hide", () => visibleWindows() === "");
    assert.equal(await run(`return document.visibilityState;`), "hidden");
  });

  await step("a second launch shows the first instance and exits", async () => {
    const second = spawnSync(program, ["--background"], { timeout: 20000, encoding: "utf8" });
    assert.equal(second.status, 0, JSON.stringify({stderr: second.stderr, signal: second.signal, error: String(second.error)}));
    await until("the window to show again", () => visibleWindows() !== "");
  });

  await step("Alt+Shift+L shows the window and emits quick-capture once", async () => {
    xdotool("key", "alt+shift+l");
    await until("quick-capture", async () => (await events("quick-capture")).length > 0);
    await sleep(300);
    assert.deepEqual(await events("quick-capture"), [{ name: "quick-capture", payload: null }]);
  });

  await step("set_autostart writes and removes the login entry", async () => {
    // The first start turned it on once and recorded the decision.
    assert.equal(existsSync(autostartFile), true);
    assert.equal(readFileSync(join(process.env.BRIGHTFOLD_CONFIG_DIR, "autostart-chosen"), "utf8"), "1");
    assert.deepEqual(await command("set_autostart", { on: false }), { ok: true, value: null });
    assert.equal(existsSync(autostartFile), false);
    assert.deepEqual(await command("autostart_enabled"), { ok: true, value: false });
    assert.deepEqual(await command("set_autostart", { on: true }), { ok: true, value: null });
    const entry = readFileSync(autostartFile, "utf8");
    assert.ok(entry.includes(`\nExec="${program}" --background\n`), entry);
    assert.deepEqual(await command("autostart_enabled"), { ok: true, value: true });
    assert.deepEqual(await command("set_autostart", { on: false }), { ok: true, value: null });
    assert.equal(existsSync(autostartFile), false);
  });

  await step("a screenshot of the running window", async () => {
    const png = await wd("GET", `/session/${session}/screenshot`);
    mkdirSync(artifacts, { recursive: true });
    writeFileSync(join(artifacts, "window.png"), Buffer.from(png, "base64"));
  });

  await step("a library file opened as a document runs no script and cannot call commands", async () => {
    const svg = join(library, "assets", "evil.svg");
    writeFileSync(svg,
      `<svg xmlns="http://www.w3.org/2000/svg"><script>document.documentElement.setAttribute("data-ran", "1");` +
      `window.webkit.messageHandlers.pebblenook.postMessage({cmd: "set_autostart", args: {on: true}});</script></svg>`);
    await wd("POST", `/session/${session}/url`, { url: "asset://localhost/" + encodeURIComponent(svg) });
    await sleep(500);
    assert.equal(await run(`return document.documentElement.getAttribute("data-ran");`), null);
    assert.equal(existsSync(autostartFile), false);
    const refused = await command("set_autostart", { on: true });
    assert.deepEqual(refused, { ok: false, error: "commands are answered only to the program's own page" });
    assert.equal(existsSync(autostartFile), false);
  });
} catch (e) {
  failed = true;
  console.error(e.stack || String(e));
} finally {
  if (session) await wd("DELETE", `/session/${session}`).catch(() => {});
  driver.kill();
}

// The tray, without automation: a stand-in tray host on the bus reads and clicks its menu.
if (!failed) {
  const host = spawn(process.env.PEBBLENOOK_TRAY_HOST, [], { stdio: ["pipe", "pipe", "inherit"] });
  const lines = [];
  host.stdout.setEncoding("utf8");
  host.stdout.on("data", (chunk) => lines.push(...chunk.split("\n").filter(Boolean)));
  const said = (prefix) => until(`"${prefix}" from the tray host`, () => lines.find((l) => l.startsWith(prefix)));
  const ask = async (line, prefix) => {
    lines.length = 0;
    host.stdin.write(line + "\n");
    return said(prefix);
  };
  let app;
  try {
    await said("ready");
    // The automated instance is gone once its window is.
    await until("the automated instance to end", () => xdotool("search", "--name", "^pebblenook$") === "");
    app = spawn(program, ["--background"], { stdio: ["ignore", "inherit", "inherit"] });
    const exited = new Promise((resolve) => app.on("exit", (code) => resolve(code)));
    await step("the tray menu opens the hidden window and quits with exit code 0", async () => {
      await said("item");
      assert.equal(await ask("labels", "labels"), "labels Open pebblenook|Quit pebblenook");
      assert.equal(visibleWindows(), "");
      assert.equal(await ask("click Open pebblenook", "clicked"), "clicked");
      await until("the window to show", () => visibleWindows() !== "");
      // The window and the tray show the program's own icon, as drawn in data/icons.
      const drawn = (size) =>
        readPng(readFileSync(new URL(`../../data/icons/hicolor/${size}x${size}/apps/pebblenook.png`, import.meta.url)));
      const [folder, name] = (await ask("icon", "icon")).slice("icon ".length).split("|");
      assert.equal(name, "pebblenook");
      const trayPng = readFileSync(join(folder, `${name}.png`));
      assert.equal(largestDifference(readPng(trayPng), drawn(64), 64), 0, "the tray icon's picture");
      const icons = windowIcons(visibleWindows().split("\n")[0]);
      assert.deepEqual(icons.map((i) => i.size), [16, 32, 48, 64, 128, 256]);
      for (const icon of icons) assert.ok(largestDifference(icon, drawn(icon.size), icon.size) <= 1, `the ${icon.size} px window icon`);
      mkdirSync(artifacts, { recursive: true });
      writeFileSync(join(artifacts, "window-and-tray-icons.png"), iconSheet(trayPng, icons.filter((i) => i.size <= 128)));
      assert.equal(await ask("click Quit pebblenook", "clicked"), "clicked");
      assert.equal(await Promise.race([exited, sleep(10000).then(() => "still running")]), 0);
      app = undefined;
    });
  } catch (e) {
    failed = true;
    console.error(e.stack || String(e));
  } finally {
    if (app) app.kill();
    host.kill();
  }
}
process.exit(failed ? 1 : 0);
