// Typing in the side panel that the quiet time has not saved yet is written before the program ends:
// when the session ends it (SIGTERM, as a logout does) right after the last key, and when the tray's
// Quit comes right after typing. Both times the program exits.
import assert from "node:assert/strict";
import { spawn } from "node:child_process";
import { mkdirSync, readFileSync, writeFileSync } from "node:fs";
import { join } from "node:path";
import { chooseLibraryBefore, ended, library, openNoteInPanel, programPid, startSession, steps, until, xdotool } from "./harness.mjs";

const ID = "20240301-090000-quit-note";
const file = join(library, "items", `${ID}.md`);
const head = `---\nkind: note\ntitle: "Quit note"\ncreated: 2024-03-01T09:00:00Z\n---\n`;
mkdirSync(join(library, "items"), { recursive: true });
writeFileSync(file, `${head}First paragraph.\n`);
chooseLibraryBefore();
// The program under automation makes its tray icon only for a test that brings a tray host.
process.env.PEBBLENOOK_TEST_TRAY = "1";

const { step } = steps();

/** Opens the note in the side panel and puts the caret at the end of its text. */
async function openNoteAtEnd(t) {
  await openNoteInPanel(t, ID);
  await t.click(await t.find(".ProseMirror > p:last-child"));
  await until("the focus in the editor", () => t.run(`return !!document.activeElement?.closest(".ProseMirror");`));
  await t.keys("\uE009", "\uE010");
}

const host = spawn(process.env.PEBBLENOOK_TRAY_HOST, [], { stdio: ["pipe", "pipe", "inherit"] });
const lines = [];
host.stdout.setEncoding("utf8");
host.stdout.on("data", (chunk) => lines.push(...chunk.split("\n").filter(Boolean)));
const said = (prefix) => until(`"${prefix}" from the tray host`, () => lines.find((l) => l.startsWith(prefix)));

let t;
let failed = false;
try {
  await said("ready");

  await step("SIGTERM right after the last key: the typing is in the file and the program ends", async () => {
    t = await startSession();
    await openNoteAtEnd(t);
    const pid = programPid(t.driverPid);
    assert.ok(pid > 0, "the program's process");
    const typing = [..." typed before the signal"].flatMap((value) => [{ type: "keyDown", value }, { type: "keyUp", value }]);
    await t.wd("POST", t.path("/actions"), { actions: [{ type: "key", id: "keyboard", actions: typing }] });
    process.kill(pid, "SIGTERM");
    await until("the program to end", () => ended(pid), 60000);
    assert.equal(readFileSync(file, "utf8"), `${head}First paragraph. typed before the signal\n`);
    await t.close();
    t = undefined;
  });

  await step("the tray's Quit with typing not saved yet: the typing is in the file and the program ends", async () => {
    lines.length = 0;
    t = await startSession();
    await said("item");
    await openNoteAtEnd(t);
    const pid = programPid(t.driverPid);
    assert.ok(pid > 0, "the program's process");
    // Real key events through the X server; the Quit comes as soon as the page has them all, well
    // within the quiet time before an autosave.
    xdotool("windowfocus", "--sync", xdotool("search", "--onlyvisible", "--name", "^pebblenook$").split("\n")[0]);
    xdotool("type", "--delay", "5", " and typed before quitting");
    await until("the typing in the editor", () =>
      t.run(`return document.querySelector(".ProseMirror")?.textContent.endsWith("and typed before quitting");`));
    lines.length = 0;
    host.stdin.write("click Quit pebblenook\n");
    assert.equal(await said("clicked"), "clicked");
    await until("the program to end", () => ended(pid), 60000);
    assert.equal(readFileSync(file, "utf8"), `${head}First paragraph. typed before the signal and typed before quitting\n`);
    await t.close();
    t = undefined;
  });
} catch (e) {
  failed = true;
  console.error(e);
  if (t) await t.screenshot("quit_saves_failure.png").catch(() => {});
} finally {
  if (t) await t.close();
  host.kill();
}
process.exit(failed ? 1 : 0);
