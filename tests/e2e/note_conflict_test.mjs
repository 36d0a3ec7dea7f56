// A note open in the side panel while another editor saves the same file (a sibling renamed over
// it) with a paragraph added: the word then typed in the window does not overwrite that save. The
// panel shows the other editor's text, keeps the typed text where the user sees it, never says
// "Saved" for the refused write, and "Apply my changes" writes both into the file.
import assert from "node:assert/strict";
import { mkdirSync, readFileSync, renameSync, writeFileSync } from "node:fs";
import { join } from "node:path";
import { asArg, chooseLibraryBefore, consoleProblems, library, openNoteInPanel, startSession, steps, until } from "./harness.mjs";

const ID = "20240301-090000-outside-note";
const file = join(library, "items", `${ID}.md`);
const head = `---\nkind: note\ntitle: "Outside note"\ncreated: 2024-03-01T09:00:00Z\n---\n`;
const original = `${head}First paragraph.\n\nSecond paragraph.\n`;
const outside = `${head}First paragraph.\n\nSecond paragraph.\n\nThird paragraph from another editor.\n`;
mkdirSync(join(library, "items"), { recursive: true });
writeFileSync(file, original);
chooseLibraryBefore();

const { step } = steps();
let t;
let failed = false;
// Of " word", what went on in the editor after the swap; the second paragraph as applied.
let rest = "";
let second = "Second paragraph. word";
const dialog = '[role="dialog"][aria-modal="true"]';
const status = () => t.run(`return document.querySelector('${dialog} [aria-live="polite"]')?.textContent ?? "";`);
/** Resolves once the page has drawn a frame with what the DOM holds now (for a screenshot). */
const painted = () =>
  t.runAsync(`const done = arguments[arguments.length - 1]; requestAnimationFrame(() => requestAnimationFrame(() => done(null)));`);
/** The panel says nothing is pending, armed for an autosave or on its way. */
const saveIdle = () => t.run(`return document.querySelector('${dialog} [data-save]')?.dataset.save === "idle";`);
const keys = (text) => [...text].flatMap((value) => [{ type: "keyDown", value }, { type: "keyUp", value }]);
const typeText = (text) => t.wd("POST", t.path("/actions"), { actions: [{ type: "key", id: "keyboard", actions: keys(text) }] });
const paragraphs = () => t.run(`return [...document.querySelectorAll(".ProseMirror > p")].map((p) => p.textContent);`);

try {
  t = await startSession();
  await step("the note opens in the side panel", async () => {
    await openNoteInPanel(t, ID);
  });

  await step("another editor's save survives the word typed after it; the typing is kept in the panel", async () => {
    // The other editor writes a sibling and renames it over the note.
    writeFileSync(`${file}.other~`, outside);
    renameSync(`${file}.other~`, file);
    await t.click(await t.find(".ProseMirror > p:last-child"));
    await until("the focus in the editor", () => t.run(`return !!document.activeElement?.closest(".ProseMirror");`));
    await t.keys("\uE009", "\uE010");
    const typing = [..." word"].flatMap((value) => [{ type: "keyDown", value }, { type: "keyUp", value }]);
    await t.wd("POST", t.path("/actions"), { actions: [{ type: "key", id: "keyboard", actions: typing }] });
    const kept = await until("the typed text kept in the panel", () =>
      t.run(`return document.querySelector('[aria-label="What you typed"]')?.textContent;`), 30000);
    // The keys typed before the refused save are in the notice; on a busy machine the typing can
    // outlast one autosave pause, and the keys after it go on in the swapped-in editor, at the caret.
    assert.match(kept, /^First paragraph\.\n\nSecond paragraph\./);
    const inNotice = kept.slice("First paragraph.\n\nSecond paragraph.".length);
    assert.ok(inNotice.length > 0 && " word".startsWith(inNotice), `notice ${JSON.stringify(kept)}`);
    rest = " word".slice(inNotice.length);
    // The notice shows at the refusal; the other editor's text comes in once the panel has read it.
    const theirs = ["First paragraph.", `Second paragraph.${rest}`, "Third paragraph from another editor."];
    await until("the other editor's text in the panel", async () => JSON.stringify(await paragraphs()) === JSON.stringify(theirs), 30000).catch(
      async (e) => {
        assert.deepEqual(await paragraphs(), theirs);
        throw e;
      },
    );
    await painted();
    await t.screenshot("note_conflict.png");
    // The page's save queue says it has nothing pending or on its way: the refused save wrote
    // nothing and nothing says "Saved" for it; keys typed after the swap are saved on the other text.
    await until("the save queue idle", saveIdle, 30000);
    assert.equal(readFileSync(file, "utf8"), outside.replace("Second paragraph.\n", `Second paragraph.${rest}\n`));
    if (!rest) assert.equal(await status(), "Not saved yet");
  });

  await step("applying the typing again writes both texts", async () => {
    await t.click(await t.waitForXPath(`//button[normalize-space()="Apply my changes"]`, 10000));
    if (rest) {
      // Both the notice and the editor changed the second paragraph: the user picks the notice's.
      const group = await t.waitFor('[role="group"][aria-label="Changed on both sides"]', 10000);
      const sides = await t.run(`return [...arguments[0].querySelectorAll("button[aria-pressed]")].map((b) => b.textContent);`, asArg(group));
      assert.deepEqual(sides, [`YoursSecond paragraph.${" word".slice(0, -rest.length)}`, `The other program'sSecond paragraph.${rest}`]);
      await t.click(await t.find('[role="group"] button[aria-pressed]'));
      await t.click(await t.waitForXPath(`//button[normalize-space()="Apply"]`, 10000));
    }
    second = `Second paragraph.${" word".slice(0, " word".length - rest.length)}`;
    const want = `${head}First paragraph.\n\n${second}\n\nThird paragraph from another editor.\n`;
    await until("both texts in the file", () => readFileSync(file, "utf8") === want, 30000).catch((e) => {
      assert.equal(readFileSync(file, "utf8"), want);
      throw e;
    });
    await until("the footer to say Saved", async () => (await status()) === "Saved");
    assert.deepEqual(await paragraphs(), ["First paragraph.", second, "Third paragraph from another editor."]);
    await painted();
    await t.screenshot("note_conflict_applied.png");
  });

  await step("a clash is shown with both sides; the user's pick and the other program's other edits are kept", async () => {
    await until("the save queue idle", saveIdle, 30000);
    const stored = readFileSync(file, "utf8");
    // The other program edits the first and the second paragraph; the user types at the end of the second.
    const theirs = stored.replace("First paragraph.", "First paragraph, edited elsewhere.").replace(second, "Second paragraph, edited elsewhere.");
    writeFileSync(`${file}.other~`, theirs);
    renameSync(`${file}.other~`, file);
    await t.click(await t.find(".ProseMirror > p:nth-child(2)"));
    await t.keys("\uE010");
    await typeText(" TYPED");
    await until("the notice", () => t.run(`return !!document.querySelector('[aria-label="What you typed"]');`), 30000);
    await t.click(await t.waitForXPath(`//button[normalize-space()="Apply my changes"]`, 10000));
    const group = await t.waitFor('[role="group"][aria-label="Changed on both sides"]', 10000);
    const sides = await t.run(`return [...arguments[0].querySelectorAll("button[aria-pressed]")].map((b) => b.textContent);`, asArg(group));
    assert.deepEqual(sides, [`Yours${second} TYPED`, "The other program'sSecond paragraph, edited elsewhere."]);
    // Nothing is chosen or written before the user picks.
    assert.equal(readFileSync(file, "utf8"), theirs);
    await painted();
    await t.screenshot("note_conflict_clash.png");
    await t.click(await t.find('[role="group"] button[aria-pressed]'));
    await t.click(await t.waitForXPath(`//button[normalize-space()="Apply"]`, 10000));
    const want = theirs.replace("Second paragraph, edited elsewhere.", `${second} TYPED`);
    await until("the pick and the other program's first paragraph in the file", () => readFileSync(file, "utf8") === want, 30000).catch((e) => {
      assert.equal(readFileSync(file, "utf8"), want);
      throw e;
    });
  });

  await step("keys typed through the swap to the other program's text are all kept", async () => {
    await until("the save queue idle", saveIdle, 30000);
    const stored = readFileSync(file, "utf8");
    const theirs = stored.replace("\nThird paragraph from another editor.\n", "\nThird paragraph from another editor.\n\nFourth from elsewhere.\n");
    writeFileSync(`${file}.other~`, theirs);
    renameSync(`${file}.other~`, file);
    await t.click(await t.find(".ProseMirror > p:first-child"));
    await t.keys("\uE010");
    // " one", then the quiet time that starts its save (to be refused), then the alphabet typed on
    // as a user would while that save is answered and the panel swaps in the other program's text.
    const more = "abcdefghijklmnopqrstuvwxyz";
    const press = (value) => [{ type: "keyDown", value }, { type: "keyUp", value }, { type: "pause", duration: 25 }];
    const act = (actions) => t.wd("POST", t.path("/actions"), { actions: [{ type: "key", id: "keyboard", actions }] });
    await act([...keys(" one"), { type: "pause", duration: 700 }]);
    // A few keys a request, back to back, so that no request outlasts the driver's time on a busy machine.
    for (let i = 0; i < more.length; i += 4) await act([...more.slice(i, i + 4)].flatMap(press));
    const typed = await until("the notice", () => t.run(`return document.querySelector('[aria-label="What you typed"]')?.textContent;`), 30000);
    await until("the save queue idle", saveIdle, 30000);
    const shown = (await paragraphs())[0];
    // Before the swap the keys went to the notice, after it to the new editor, which kept the focus.
    const inNotice = typed.split("\n")[0].replace(/^First paragraph, edited elsewhere\. one/, "");
    const inEditor = shown.replace(/^First paragraph, edited elsewhere\./, "");
    assert.equal(inNotice + inEditor, more, `notice ${JSON.stringify(typed)}, editor ${JSON.stringify(shown)}`);
    assert.equal(await t.run(`return !!document.activeElement?.closest(".ProseMirror");`), true);
    // What the old editor held was never sent: the other program's fourth paragraph is in the file.
    assert.match(readFileSync(file, "utf8"), /Fourth from elsewhere\./);
  });

  await step("no errors in the console", async () => {
    assert.deepEqual(consoleProblems(t.console()), []);
  });
} catch (e) {
  failed = true;
  console.error(e);
  if (t) await t.screenshot("note_conflict_failure.png").catch(() => {});
} finally {
  if (t) await t.close();
}
process.exit(failed ? 1 : 0);
