// The note editor in the real program over the shared note holding every kind of Markdown block:
// opened and clicked into without typing, the file stays byte for byte the same (also for a note
// opened while the page is still settling after the start); one word typed at
// the end changes only the last paragraph. Escape typed in the editor closes the panel. The "/" menu
// turns a new line into a subheading and leaves "1 /2" as typed; the toolbar over selected text
// makes it bold and links it; a picture chosen from the "/" menu leaves the cursor on the line under it.
import assert from "node:assert/strict";
import { copyFileSync, mkdirSync, readFileSync, statSync, writeFileSync } from "node:fs";
import { join } from "node:path";
import { fileURLToPath } from "node:url";
import { chooseLibraryBefore, consoleProblems, library, openLibrary, sleep, startSession, steps, until, xdotool } from "./harness.mjs";

const ID = "20240301-090000-every-block-kind";
const file = join(library, "items", `${ID}.md`);
const fixture = fileURLToPath(new URL("../fixtures/item_files/every_block_kind.md", import.meta.url));
mkdirSync(join(library, "items"), { recursive: true });
copyFileSync(fixture, file);
// Front matter in an order of its own and bullets the editor would write otherwise: any rewrite shows.
const EARLY = "20240301-080000-opened-early";
const early = join(library, "items", `${EARLY}.md`);
const earlyText = `---\nkind: note\ntitle: "Opened early"\ncreated: 2024-03-01T08:00:00Z\ntags: ["fixture"]\n---\nA first paragraph.\n\n* star bullet\n+ plus bullet\n`;
writeFileSync(early, earlyText);
chooseLibraryBefore();
const original = readFileSync(file);
// A picture outside the library, chosen in the file dialog.
const picture = fileURLToPath(new URL("../fixtures/ocr/two_lines.png", import.meta.url));

const { step } = steps();
let t;
let failed = false;
const panelOpen = () => t.run(`return !!document.querySelector('[role="dialog"][aria-modal="true"] .ProseMirror');`);
const panelGone = async () => !(await t.run(`return !!document.querySelector('[role="dialog"][aria-modal="true"]');`));

const editorFocused = () => t.run(`return !!document.activeElement?.closest(".ProseMirror");`);
/** Types text as real key presses. */
const typeKeys = (text) =>
  t.wd("POST", t.path("/actions"), {
    actions: [{ type: "key", id: "keyboard", actions: [...text].flatMap((value) => [{ type: "keyDown", value }, { type: "keyUp", value }]) }],
  });
const shown = (css) => t.run(`const el = document.querySelector(arguments[0]);
  return !!el && getComputedStyle(el).visibility === "visible" && (el.textContent || "shown");`, css);

/** Resolves once the page has drawn a frame with what the DOM holds now (for a screenshot). */
const painted = () =>
  t.runAsync(`const done = arguments[arguments.length - 1]; requestAnimationFrame(() => requestAnimationFrame(() => done(null)));`);

async function openNote() {
  await t.quiet();
  await t.click(await t.waitFor(`button[data-id="${ID}"]`, 30000));
  await until("the note editor", panelOpen, 30000);
  await t.quiet();
}

/** The panel says nothing is pending, armed for an autosave or on its way. */
const saveIdle = () => t.run(`return document.querySelector('[role="dialog"] [data-save]')?.dataset.save === "idle";`);
/** The page says no save of edits is under way. */
const savesDone = () => t.run(`return (document.documentElement.dataset.saves ?? "0") === "0";`);

try {
  t = await startSession();
  await step("a note opened and clicked into while the page settles writes nothing", async () => {
    await openLibrary(t);
    await t.click(await t.waitFor(`button[data-id="${EARLY}"]`, 30000));
    await until("the note editor", panelOpen, 30000);
    await t.click(await t.find(".ProseMirror p"));
    await until("the save queue idle", saveIdle, 30000);
    await t.click(await t.find('[role="dialog"] button[aria-label="Close (Esc)"]'));
    await until("the panel to close", panelGone, 30000);
    await until("the page's saves to end", savesDone, 30000);
    assert.equal(readFileSync(early, "utf8"), earlyText);
  });

  await step("the library shows the note", async () => {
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
    // The panel says nothing is pending or armed for an autosave; then its own close (which saves
    // whatever is pending), and the page says its saves have ended.
    await until("the save queue idle", saveIdle, 30000);
    await t.click(await t.find('[role="dialog"] button[aria-label="Close (Esc)"]'));
    await until("the panel to close", panelGone, 30000);
    await until("the page's saves to end", savesDone, 30000);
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

  let start;
  await step("the / menu turns a new line into a subheading and leaves '1 /2' as typed", async () => {
    start = readFileSync(file, "utf8");
    await openNote();
    await t.click(await t.find(".ProseMirror > p:last-child"));
    await until("the focus in the editor", editorFocused);
    await t.keys("\uE009", "\uE010");
    await t.keys("\uE007");
    await typeKeys("/h2");
    const menu = await until("the / menu", () => shown('[role="listbox"][aria-label="Add a block"]'));
    assert.match(menu, /^Subheading/);
    await painted();
    await t.screenshot("note_editor_slash_menu.png");
    await t.keys("\uE007");
    await until("the menu to close", async () => !(await shown('[role="listbox"]')));
    await typeKeys("Plans");
    await until("the subheading", () => t.run(`return [...document.querySelectorAll(".ProseMirror > h2")].some((h) => h.textContent === "Plans");`));
    await t.keys("\uE007");
    await typeKeys("1 /2");
    assert.equal(await until("the empty menu", () => shown('[role="listbox"]')), "Nothing by that name");
    await t.keys("\uE007");
    await typeKeys("Bold me");
    // The last blocks with text (the editor keeps an empty paragraph after a heading at the end).
    const lines = () =>
      t.run(`return [...document.querySelectorAll(".ProseMirror > *")].filter((b) => b.textContent).slice(-3).map((b) => b.tagName + " " + b.textContent);`);
    await until("the next line", async () => (await lines()).at(-1) === "P Bold me").catch(async (e) => {
      assert.deepEqual(await lines(), []);
      throw e;
    });
    assert.deepEqual(await lines(), ["H2 Plans", "P 1 /2", "P Bold me"]);
  });

  await step("the toolbar over selected text makes it bold and links it", async () => {
    const line = `const line = [...document.querySelectorAll(".ProseMirror > p")].find((p) => p.textContent === "Bold me");`;
    await t.keys("\uE008", "\uE011");
    await until("the toolbar", () => shown('[role="toolbar"]'));
    await painted();
    await t.screenshot("note_editor_toolbar.png");
    await t.click(await t.find('[role="toolbar"] button[aria-label="Bold (Ctrl+B)"]'));
    await until("bold text", () => t.run(`${line} return line?.querySelector("strong")?.textContent === "Bold me";`));
    await t.click(await t.find('[role="toolbar"] button[aria-label="Link"]'));
    await until("the link field", () => t.run(`return document.activeElement?.getAttribute("aria-label") === "Link address";`));
    await typeKeys("example.com");
    await t.keys("\uE007");
    await until("the link", () => t.run(`${line} return line?.querySelector("a")?.getAttribute("href");`));
    assert.equal(await t.run(`${line} return line.querySelector("a").getAttribute("href");`), "https://example.com");
    await until("the focus back in the editor", editorFocused);
    await painted();
    await t.screenshot("note_editor_linked.png");
    await t.keys("\uE00C");
    await until("the panel to close", panelGone, 30000);
    // New blocks follow the last one after a blank line; everything before stays as it was.
    const want = `${start}\n## Plans\n\n1 /2\n\n[**Bold me**](https://example.com)\n`;
    await until("the edits in the file", () => readFileSync(file, "utf8") === want, 30000).catch((e) => {
      assert.equal(readFileSync(file, "utf8"), want);
      throw e;
    });
  });

  await step("a picture from the / menu on a new line leaves the cursor on the line under it", async () => {
    const before = readFileSync(file, "utf8");
    await openNote();
    await t.click(await t.find(".ProseMirror > p:last-child"));
    await until("the focus in the editor", editorFocused);
    await t.keys("\uE009", "\uE010");
    await t.keys("\uE007");
    await typeKeys("/pic");
    await until("the / menu", () => shown('[role="listbox"][aria-label="Add a block"]'));
    await t.keys("\uE007");
    // The real file dialog, answered as a user would: the path typed, then Return.
    const dialog = await until("the file dialog", () => xdotool("search", "--onlyvisible", "--name", "^Add a picture to the note$").split("\n")[0], 30000);
    // Keys typed before the dialog has drawn its location field are lost, and how long that takes
    // depends on the machine: the path is typed again (Ctrl+L selects what the field holds, so the
    // new path replaces it) until the dialog takes it and closes.
    const dialogOpen = () => xdotool("search", "--onlyvisible", "--name", "^Add a picture to the note$") !== "";
    const end = Date.now() + 120000;
    while (dialogOpen()) {
      if (Date.now() > end) throw new Error("the file dialog never took the typed path");
      xdotool("windowfocus", "--sync", dialog);
      xdotool("key", "--window", dialog, "ctrl+l");
      await sleep(300);
      xdotool("type", "--delay", "30", picture);
      xdotool("key", "Return");
      await until("the file dialog to close", () => !dialogOpen(), 15000).catch(() => {});
    }
    await until("the picture in the note", () => t.run(`return !!document.querySelector(".ProseMirror img");`), 30000);
    await until("the focus back in the editor", editorFocused, 30000);
    await typeKeys("After");
    await t.keys("\uE00C");
    await until("the panel to close", panelGone, 30000);
    // Only the picture and the line typed under it are added after what the note held.
    const added = () => {
      const text = readFileSync(file, "utf8");
      return text.startsWith(before) ? text.slice(before.length) : text;
    };
    const want = /^\n!\[\]\(assets\/[^)]+\.png\)\n\nAfter\n$/;
    await until("the picture and the line under it in the file", () => want.test(added()), 30000).catch((e) => {
      assert.match(added(), want);
      throw e;
    });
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
