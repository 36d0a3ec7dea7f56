// The note editor in the real program over the shared note holding every kind of Markdown block:
// opened and clicked into without typing, the file stays byte for byte the same; one word typed at
// the end changes only the last paragraph. Escape typed in the editor closes the panel.
import assert from "node:assert/strict";
import { copyFileSync, mkdirSync, readFileSync, statSync } from "node:fs";
import { join } from "node:path";
import { fileURLToPath } from "node:url";
import { chooseLibraryBefore, consoleProblems, library, openLibrary, sleep, startSession, steps, until } from "./harness.mjs";

const ID = "20240301-090000-every-block-kind";
const file = join(library, "items", `${ID}.md`);
const fixture = fileURLToPath(new URL("../fixtures/item_files/every_block_kind.md", import.meta.url));
mkdirSync(join(library, "items"), { recursive: true });
copyFileSync(fixture, file);
chooseLibraryBefore();
const original = readFileSync(file);

const { step } = steps();
let t;
let failed = false;
const panelOpen = () => t.run(`return !!document.querySelector('[role="dialog"][aria-modal="true"] .ProseMirror');`);
const panelGone = async () => !(await t.run(`return !!document.querySelector('[role="dialog"][aria-modal="true"]');`));

async function openNote() {
  await t.quiet();
  await t.click(await t.waitFor(`button[data-id="${ID}"]`, 30000));
  await until("the note editor", panelOpen, 30000);
  await t.quiet();
}

try {
  t = await startSession();
  await step("the library shows the note", async () => {
    await openLibrary(t);
    await t.trackTransitions();
    await t.waitFor(`button[data-id="${ID}"]`, 30000);
    const gotIt = await t.waitForXPath(`//button[normalize-space()="Got it"]`, 2000).catch(() => null);
    if (gotIt) await t.click(gotIt);
  });

  await step("a click into the note writes nothing", async () => {
    await openNote();
    const before = statSync(file).mtimeMs;
    // The click lands on a paragraph inside the editor; the editor gets the focus there.
    await t.click(await t.find(".ProseMirror p"));
    await until("the focus in the editor", () => t.run(`return !!document.activeElement?.closest(".ProseMirror");`));
    await t.screenshot("note_editor.png");
    // Longer than the panel's quiet time before an autosave, then the panel's own close (which
    // saves whatever is pending).
    await sleep(1500);
    await t.click(await t.find('[role="dialog"] button[aria-label="Close (Esc)"]'));
    await until("the panel to close", panelGone, 30000);
    await sleep(1000);
    assert.ok(readFileSync(file).equals(original), "the note's file changed");
    assert.equal(statSync(file).mtimeMs, before, "the note's file was written");
  });

  await step("one word typed at the end changes only the last paragraph; Escape in the editor closes", async () => {
    await openNote();
    // A click into the last paragraph, Ctrl+End, then the word as real key presses.
    await t.click(await t.find(".ProseMirror > p:last-child"));
    await until("the focus in the editor", () => t.run(`return !!document.activeElement?.closest(".ProseMirror");`));
    await t.keys("\uE009", "\uE010");
    const typing = [..." word"].flatMap((value) => [{ type: "keyDown", value }, { type: "keyUp", value }]);
    await t.wd("POST", t.path("/actions"), { actions: [{ type: "key", id: "keyboard", actions: typing }] });
    await until("the word in the editor", () => t.run(`return document.querySelector(".ProseMirror > p:last-child").textContent.endsWith(" word");`));
    await t.screenshot("note_editor_end.png");
    const want = original.toString("utf8").replace("Last paragraph of the note.\n", "Last paragraph of the note. word\n");
    assert.notEqual(want, original.toString("utf8"));
    await t.keys("\uE00C");
    await until("the panel to close", panelGone, 30000);
    const got = await until("the edit in the file", () => {
      const text = readFileSync(file, "utf8");
      return text !== original.toString("utf8") && text;
    }, 30000);
    assert.equal(got, want);
  });

  await step("no errors in the console", async () => {
    assert.deepEqual(consoleProblems(t.console()), []);
  });
} catch (e) {
  failed = true;
  console.error(e);
  if (t) await t.screenshot("note_editor_failure.png").catch(() => {});
} finally {
  if (t) await t.close();
}
process.exit(failed ? 1 : 0);
