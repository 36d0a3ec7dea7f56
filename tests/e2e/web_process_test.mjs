// The window's web process dies (killed here, as a crash would end it) while the side panel holds
// typing it could not store: the program loads its page again, the typing is kept in a recovered
// copy, and the window works again. WebKitWebDriver ends its session when the page's process dies,
// so what follows is watched from outside: the program's trace of the window's commands (the new
// page asks for its notice and its cards, and is answered), and a picture of the screen. A web
// process that keeps dying is not started again for ever: after the third death within a minute the
// program stops loading the page and says so, and it still quits.
import assert from "node:assert/strict";
import { spawnSync } from "node:child_process";
import { existsSync, mkdirSync, readdirSync, readFileSync, renameSync, writeFileSync } from "node:fs";
import { dirname, join } from "node:path";
import { artifacts, childProcesses, chooseLibraryBefore, ended, library, openNoteInPanel, programPid, startSession, stepsThatGoOn, until } from "./harness.mjs";
import { readPng } from "./png.mjs";

const ID = "20240301-090000-crash-note";
const file = join(library, "items", `${ID}.md`);
const head = `---\nkind: note\ntitle: "Crash note"\ncreated: 2024-03-01T09:00:00Z\n---\n`;
mkdirSync(join(library, "items"), { recursive: true });
writeFileSync(file, `${head}First paragraph.\n`);
chooseLibraryBefore();
const recovered = join(process.env.BRIGHTFOLD_DATA_DIR, "recovered");
const copies = () => (existsSync(recovered) ? readdirSync(recovered).filter((n) => n.endsWith(".md")) : []);
const trace = join(dirname(library), "commands.trace");
process.env.PEBBLENOOK_COMMAND_TRACE = trace;
/** The commands the window's pages asked for since the trace held `from` bytes. */
const commandsSince = (from) =>
  (existsSync(trace) ? readFileSync(trace, "utf8").slice(from) : "")
    .split("\n")
    .filter((l) => l.startsWith("window "))
    .map((l) => l.split(" ")[1]);
const traceSize = () => (existsSync(trace) ? readFileSync(trace, "utf8").length : 0);

let t;
let pid = 0;
const webProcesses = () => childProcesses(pid).filter((c) => c.comm.startsWith("WebKitWebProces"));
/** Kills the program's web processes and waits for what follows; answers the pids killed. */
function killWebProcess() {
  const found = webProcesses();
  assert.ok(found.length > 0, "the program's web process");
  for (const p of found) process.kill(p.pid, "SIGKILL");
  return found.map((p) => p.pid);
}
/** A new page in a new web process: it asked for its notice and its first cards, and was answered. */
async function pageAgain(killed, from) {
  await until("a new web process", () => webProcesses().some((p) => !killed.includes(p.pid)), 30000);
  await until("the new page's commands", () => {
    const asked = commandsSince(from);
    return asked.includes("recovery_notice") && asked.includes("list_items");
  }, 60000);
}
/** A picture of the screen; answers how many colours the window shows (a blank view shows one or two). */
function screen(name) {
  const path = join(artifacts, name);
  const shot = spawnSync(process.env.PEBBLENOOK_SCREEN_GRAB, [path], { encoding: "utf8", timeout: 30000 });
  assert.equal(shot.status, 0, `a picture of the screen: ${shot.stderr}`);
  const png = readPng(readFileSync(path));
  const colours = new Set();
  for (let y = 0; y < 800; y += 4) for (let x = 0; x < 1200; x += 4) colours.add(png.at(x, y).join());
  return colours.size;
}

const { step, finish } = stepsThatGoOn();
await finish(() => t, "web_process_failure.png", async () => {
  t = await startSession();
  pid = programPid(t.driverPid);
  assert.ok(pid > 0, "the program's process");

  await step("the web process dies with typing the panel could not store: the page comes back and the typing is kept", async () => {
    await openNoteInPanel(t, ID);
    await t.click(await t.find(".ProseMirror > p:last-child"));
    await until("the focus in the editor", () => t.run(`return !!document.activeElement?.closest(".ProseMirror");`));
    await t.keys("\uE009", "\uE010");
    // Another program changes the paragraph the user types in: the typing clashes with it, and
    // nothing of it is saved until the user chooses.
    const outside = `${head}First paragraph, changed elsewhere.\n`;
    writeFileSync(`${file}.other~`, outside);
    renameSync(`${file}.other~`, file);
    const typed = " typed before the crash";
    const keys = [...typed].flatMap((value) => [{ type: "keyDown", value }, { type: "keyUp", value }]);
    await t.wd("POST", t.path("/actions"), { actions: [{ type: "key", id: "keyboard", actions: keys }] });
    await until("the notice with the typing", () =>
      t.run(`return [...document.querySelectorAll('[role="group"] button[aria-pressed]')].some((b) => b.textContent.includes(arguments[0]));`, typed.trim()), 30000);
    // The native side holds what the panel handed over once no hand-over is on its way; a frame
    // later the panel has handed over what the notice shows.
    const held = () => t.run(`return document.documentElement.dataset.drafts === arguments[0];`, ID);
    await until("the hand-over of the typing", held, 30000);
    await t.runAsync(`const done = arguments[arguments.length - 1]; requestAnimationFrame(() => requestAnimationFrame(() => done(null)));`);
    await until("the hand-over of the typing", held, 30000);
    const from = traceSize();
    await pageAgain(killWebProcess(), from);
    assert.equal(copies().length, 1, "one recovered copy");
    const copy = readFileSync(join(recovered, copies()[0]), "utf8");
    assert.ok(copy.includes("First paragraph. typed before the crash"), copy);
    assert.equal(readFileSync(file, "utf8"), outside, "the other program's save is kept");
    // The new page is drawn: the library and the line saying what happened.
    await until("the page drawn", () => screen("web_process_reloaded.png") > 50, 60000);
  });

  await step("a web process that keeps dying is not started again after the third death within a minute; the program still quits", async () => {
    await pageAgain(killWebProcess(), traceSize());
    killWebProcess();
    await until("the program to say it stops", () => t.console().some((l) => l.includes("the page is not loaded again")), 30000);
    assert.ok(!ended(pid), "the program runs on");
    screen("web_process_stopped.png");
    process.kill(pid, "SIGTERM");
    await until("the program to end", () => ended(pid), 30000);
  });
});
