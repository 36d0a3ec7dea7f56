// A quit whose typing cannot go to its item still ends, with 0, and the typing is kept: written as a
// recovered copy, which the next start names with a way to open it. Two reasons a save cannot be
// made: another program saved the note meanwhile (the panel shows the conflict notice), and a full
// disk (the library and the data folder on one small tmpfs, filled up; the test runs in a mount
// namespace of its own). Each with SIGTERM, as a logout sends it, and with the tray's Quit.
import assert from "node:assert/strict";
import { spawn, spawnSync } from "node:child_process";
import { chmodSync, closeSync, existsSync, mkdirSync, openSync, readdirSync, readFileSync, renameSync, rmSync, writeFileSync, writeSync } from "node:fs";
import { dirname, join } from "node:path";
import { childProcesses, ended, openNoteInPanel, program, programPid, startSession, stepsThatGoOn, until, xdotool } from "./harness.mjs";

const work = dirname(process.env.BRIGHTFOLD_LIBRARY);
const head = (title) => `---\nkind: note\ntitle: "${title}"\ncreated: 2024-03-01T09:00:00Z\n---\n`;
const figures = [];

// The program runs under a script that writes its exit status and the time it ended.
const exitFile = join(work, "exit-status");
const wrapper = join(work, "run-program.sh");
writeFileSync(wrapper, `#!/bin/sh\n"${program}" "$@"\nstatus=$?\necho "$status $(date +%s%3N)" > "${exitFile}"\n`);
chmodSync(wrapper, 0o755);

/** Points the program at a data folder and a library (chosen earlier) before a session starts. */
function useFolders(data, library) {
  mkdirSync(join(library, "items"), { recursive: true });
  mkdirSync(data, { recursive: true });
  process.env.BRIGHTFOLD_DATA_DIR = data;
  process.env.BRIGHTFOLD_LIBRARY = library;
  mkdirSync(process.env.BRIGHTFOLD_CONFIG_DIR, { recursive: true });
  writeFileSync(join(process.env.BRIGHTFOLD_CONFIG_DIR, "library_path.txt"), library);
}

const copiesIn = (data) => {
  const folder = join(data, "recovered");
  return existsSync(folder) ? readdirSync(folder).filter((n) => n.endsWith(".md")).map((n) => join(folder, n)) : [];
};

const host = spawn(process.env.PEBBLENOOK_TRAY_HOST, [], { stdio: ["pipe", "pipe", "inherit"] });
const lines = [];
host.stdout.setEncoding("utf8");
host.stdout.on("data", (chunk) => lines.push(...chunk.split("\n").filter(Boolean)));
const said = (prefix) => until(`"${prefix}" from the tray host`, () => lines.find((l) => l.startsWith(prefix)));
process.env.PEBBLENOOK_TEST_TRAY = "1";

let t;
let pid = 0;
const session = () => t;

/** Ends what a failed step left running. */
async function leftOver() {
  if (pid && !ended(pid)) {
    process.kill(pid, "SIGKILL");
    await until("the killed program's status", () => existsSync(exitFile), 30000);
  }
  if (t) await t.close();
  t = undefined;
}

/** Opens the note in the panel with the caret at the end of its text; answers the program's pid. */
async function openNoteAtEnd(id) {
  await leftOver();
  rmSync(exitFile, { force: true });
  lines.length = 0;
  t = await startSession({ binary: wrapper });
  await said("item");
  await openNoteInPanel(t, id);
  await t.click(await t.find(".ProseMirror > p:last-child"));
  await until("the focus in the editor", () => t.run(`return !!document.activeElement?.closest(".ProseMirror");`));
  await t.keys("\uE009", "\uE010");
  pid = programPid(t.driverPid);
  assert.ok(pid > 0, "the program's process");
}

/** Types into the editor; `shown` waits until the editor shows the typing (a refusal swaps it away). */
async function typeText(text, shown = true) {
  const keys = [...text].flatMap((value) => [{ type: "keyDown", value }, { type: "keyUp", value }]);
  await t.wd("POST", t.path("/actions"), { actions: [{ type: "key", id: "keyboard", actions: keys }] });
  if (shown) await until("the typing in the editor", () => t.run(`return document.querySelector(".ProseMirror")?.textContent.endsWith(arguments[0]);`, text));
}

/** Quits the way named ("SIGTERM", "SIGTERM twice", "Quit") and answers how the program ended: its exit status and after how many ms. */
async function quit(how) {
  const asked = Date.now();
  if (how.startsWith("SIGTERM")) {
    process.kill(pid, "SIGTERM");
    if (how === "SIGTERM twice") {
      // Signals of one kind do not queue: the second is sent once the first was heard.
      await until("the first signal heard", () => t.console().some((l) => l.includes("asked to quit")), 30000);
      process.kill(pid, "SIGTERM");
    }
  } else {
    lines.length = 0;
    host.stdin.write("click Quit pebblenook\n");
    assert.equal(await said("clicked"), "clicked");
  }
  try {
    await until("the program to end", () => ended(pid) && existsSync(exitFile), 30000);
  } catch (e) {
    process.kill(pid, "SIGKILL");
    await t.close();
    t = undefined;
    throw e;
  }
  const [status, at] = readFileSync(exitFile, "utf8").trim().split(" ").map(Number);
  await t.close();
  t = undefined;
  return { status, ms: at - asked };
}

/** The one recovered copy made since `before`, which holds `typed`. */
function newCopy(data, before, typed) {
  const made = copiesIn(data).filter((p) => !before.includes(p));
  assert.equal(made.length, 1, `one new copy in ${data}/recovered: ${JSON.stringify(made)}`);
  const text = readFileSync(made[0], "utf8");
  assert.ok(text.includes(typed), `the copy holds the typing: ${JSON.stringify(text)}`);
  return made[0];
}

/** A new start shows the notice naming the copies' folder; answers its text. */
async function nextStartNames(folder, shot) {
  await leftOver();
  t = await startSession();
  const notice = await until("the recovered-copy notice", () =>
    t.run(`return document.querySelector('[role="status"][aria-label="Recovered typing"]')?.textContent ?? "";`), 60000);
  assert.ok(notice.includes(`Typing that could not be saved is kept in ${folder}.`), notice);
  assert.ok(notice.includes("Show"), "a way to open the folder");
  await t.screenshot(shot);
  await t.close();
  t = undefined;
  return notice;
}

const { step, finish } = stepsThatGoOn();
await finish(session, "quit_recovers_failure.png", async () => {
  await said("ready");
  const data = process.env.BRIGHTFOLD_DATA_DIR;
  const library = process.env.BRIGHTFOLD_LIBRARY;
  useFolders(data, library);

  for (const how of ["SIGTERM", "Quit"]) {
    await step(`conflict notice up, ${how}: the program ends with 0 and the typing is in a recovered copy`, async () => {
      const id = `20240301-090000-conflict-${how.toLowerCase()}`;
      const file = join(library, "items", `${id}.md`);
      writeFileSync(file, `${head("Conflict")}First paragraph.\n`);
      await openNoteAtEnd(id);
      // Another program changes the paragraph the user types in: the typing clashes with it, and
      // nothing of it is saved until the user chooses.
      const outside = `${head("Conflict")}First paragraph, changed elsewhere.\n`;
      writeFileSync(`${file}.other~`, outside);
      renameSync(`${file}.other~`, file);
      const typed = ` mine before ${how}`;
      await typeText(typed, false);
      await until("the choice", () => t.run(`return !!document.querySelector('[role="group"][aria-label="Changed on both sides"]');`), 30000);
      const before = copiesIn(data);
      const end = await quit(how);
      figures.push(`conflict + ${how}: exit ${end.status} after ${end.ms} ms`);
      assert.equal(end.status, 0);
      const copy = newCopy(data, before, "First paragraph. mine");
      figures.push(`  typing in ${copy}`);
      const inCopy = readFileSync(copy, "utf8").match(/First paragraph\.(.*)/)[1];
      assert.ok(typed.startsWith(inCopy), `the copy holds the typing before the refusal: ${inCopy}`);
      const stored = readFileSync(file, "utf8");
      assert.ok(stored.includes("changed elsewhere."), "the other program's save is kept");
      const rest = typed.slice(inCopy.length);
      assert.ok(!rest || stored.includes(rest) || readFileSync(copy, "utf8").includes(rest), `the rest of the typing is kept: ${rest}`);
    });
  }
  await step("the next start names the recovered copies' folder", () => nextStartNames(join(data, "recovered"), "quit_recovers_notice.png"));

  // A window that does not answer the quit's request: one SIGTERM ends the program once the wait for
  // the window is over, a second one at once; the typing it handed over is kept either way.
  for (const signals of [1, 2]) {
    await step(`a window that does not answer, ${signals} SIGTERM: the program ends with 0 and keeps the typing`, async () => {
      const id = `20240301-090000-hung-${signals}`;
      const file = join(library, "items", `${id}.md`);
      writeFileSync(file, `${head("Hung")}First paragraph.\n`);
      await openNoteAtEnd(id);
      writeFileSync(`${file}.other~`, `${head("Hung")}First paragraph, changed elsewhere.\n`);
      renameSync(`${file}.other~`, file);
      const typed = ` held by a hung window ${signals}`;
      await typeText(typed, false);
      await until("the notice with the typing", () =>
        t.run(`return [...document.querySelectorAll('[role="group"] button[aria-pressed]')].some((b) => b.textContent.includes(arguments[0]));`, typed.trim()), 30000);
      await until("the hand-over of the typing", () => t.run(`return document.documentElement.dataset.drafts === arguments[0];`, id), 30000);
      // The page's process stopped: the quit's request to the window goes unanswered.
      const web = childProcesses(pid).filter((c) => c.comm.startsWith("WebKitWebProces"));
      assert.ok(web.length > 0, "the program's web process");
      for (const p of web) process.kill(p.pid, "SIGSTOP");
      const before = copiesIn(data);
      const end = await quit(signals === 2 ? "SIGTERM twice" : "SIGTERM");
      for (const p of web) process.kill(p.pid, "SIGKILL");
      figures.push(`hung window + ${signals} SIGTERM: exit ${end.status} after ${end.ms} ms`);
      assert.equal(end.status, 0);
      newCopy(data, before, typed.trim());
    });
  }

  // The library and the data folder on one small disk.
  const disk = join(work, "disk");
  mkdirSync(disk, { recursive: true });
  const mounted = spawnSync("mount", ["-t", "tmpfs", "-o", "size=16m", "tmpfs", disk], { encoding: "utf8" });
  assert.equal(mounted.status, 0, `a tmpfs for the full disk: ${mounted.stderr}`);
  const diskData = join(disk, "data");
  const diskLibrary = join(disk, "library");
  useFolders(diskData, diskLibrary);
  const filler = join(disk, "filler");

  for (const how of ["SIGTERM", "Quit"]) {
    await step(`a full disk, ${how}: the program ends with 0 and the typing is in a recovered copy`, async () => {
      const id = `20240301-090000-full-${how.toLowerCase()}`;
      const file = join(diskLibrary, "items", `${id}.md`);
      const stored = `${head("Full")}First paragraph.\n`;
      writeFileSync(file, stored);
      await openNoteAtEnd(id);
      await until("the room kept for recovered copies", () => existsSync(join(diskData, "recovered", ".room")), 30000);
      // Everything left on the disk taken.
      const fd = openSync(filler, "a");
      for (const size of [1 << 16, 4096, 1]) {
        const chunk = Buffer.alloc(size, 102);
        try {
          for (;;) writeSync(fd, chunk);
        } catch (e) {
          if (e.code !== "ENOSPC") throw e;
        }
      }
      closeSync(fd);
      const typed = ` typed on a full disk before ${how}`;
      await typeText(typed);
      const before = copiesIn(diskData);
      const end = await quit(how);
      figures.push(`full disk + ${how}: exit ${end.status} after ${end.ms} ms`);
      assert.equal(end.status, 0);
      const copy = newCopy(diskData, before, typed.trim());
      figures.push(`  typing in ${copy}`);
      assert.equal(readFileSync(file, "utf8"), stored, "the note is as it was");
      rmSync(filler, { force: true });
    });
  }
  await step("the next start names the full disk's recovered copies", () => nextStartNames(join(diskData, "recovered"), "quit_recovers_full_disk_notice.png"));
  console.log(figures.join("\n"));
  await leftOver();
  host.kill();
});
