// The library screens of the real program over a small fixture library: search with its parsed
// chips, saving a pasted sentence, the side panel's title autosave, trash with Undo and task boxes,
// each checked against the item files on disk.
import assert from "node:assert/strict";
import { existsSync, readdirSync, readFileSync } from "node:fs";
import { join } from "node:path";
import { fileURLToPath } from "node:url";
import { asArg, consoleProblems, library, openLibrary, seedLibrary, sleep, startSession, steps, until } from "./harness.mjs";

const fixture = fileURLToPath(new URL("./fixture_library", import.meta.url));
const itemsDir = join(library, "items");
const itemFile = (id) => join(itemsDir, `${id}.md`);
const read = (id) => readFileSync(itemFile(id), "utf8");
const ALL = readdirSync(join(fixture, "items")).map((f) => f.replace(/\.md$/, "")).sort();

seedLibrary(fixture);
const { step } = steps();
let t;
let failed = false;
const cards = () => t.run(`return [...document.querySelectorAll("button[data-id]")].map((b) => b.dataset.id).sort();`);
const sameList = (want) => async () => {
  const got = await cards();
  return JSON.stringify(got) === JSON.stringify(want) ? got : false;
};
// The extension API listens on a fixed port, so another program on this machine may save into our
// library meanwhile: the full list is checked for the fixture's items, not for nothing else.
const everyFixtureCard = async () => {
  const got = await cards();
  return ALL.every((id) => got.includes(id)) ? got : false;
};
// Menus, toasts and cards animate in and out: a click while they move can miss its target, so
// clicks wait for the page to be still first.
const clickSettled = async (xpath) => {
  await t.waitForXPath(xpath);
  await t.quiet();
  await t.click(await t.findXPath(xpath));
};
const itemIds = () => readdirSync(itemsDir).map((f) => /^([\w-]+)\.md$/.exec(f)?.[1]).filter(Boolean);

try {
  t = await startSession();
  await step("the library shows every fixture item", async () => {
    await openLibrary(t);
    await t.trackTransitions();
    await until("all cards", everyFixtureCard);
    // The release notes card of a first start sits over the grid's left column.
    const gotIt = await t.waitForXPath(`//button[normalize-space()="Got it"]`, 2000).catch(() => null);
    if (gotIt) await t.click(gotIt);
  });

  await step("a typed query shows the matching cards and its parsed chips", async () => {
    const box = await t.find("main header input");
    await t.type(box, "notes #baking sourdough");
    // Only the note tagged baking that mentions sourdough: not the bookmark, not the untagged note.
    await until("the matching card", sameList(["20240301-090000-sourdough-starter"]));
    const chips = await until("the parsed chips", () =>
      t.run(`const g = document.querySelector('[role="group"]');
             return g && g.textContent.includes("sourdough") ? g.textContent : false;`));
    assert.match(chips, /Notes/);
    assert.match(chips, /#baking/);
    assert.match(chips, /for “sourdough”/);
    assert.match(await t.run(`return document.querySelector('main header [aria-live]').textContent;`), /^1 result/);
    await t.click(await t.find('main header button[aria-label="Clear search"]'));
    await until("every card again", everyFixtureCard);
  });

  let pastedId;
  await step("a pasted sentence is saved as a note", async () => {
    const sentence = "Plant the garlic before the first frost of the year.";
    const known = itemIds();
    // Copy from a field, then paste with the focus outside any field: both go through the real
    // clipboard.
    await t.run(`const field = document.createElement("textarea");
      field.id = "clip"; field.value = arguments[0];
      document.body.append(field);
      field.focus(); field.select();`, sentence);
    await t.keys("\uE009", "c");
    await t.run(`document.getElementById("clip").remove(); document.activeElement?.blur();`);
    await t.keys("\uE009", "v");
    // Writes go through a temporary name first: only finished item files count.
    const text = await until("a new item file with the sentence", () => {
      pastedId = itemIds().find((id) => !known.includes(id) && read(id).includes(sentence));
      return pastedId && read(pastedId);
    });
    assert.match(text, /^---\nkind: note\n/);
    await until("its card", async () => (await cards()).includes(pastedId));
  });

  await step("a card opens the side panel and a title edit reaches the item file", async () => {
    const id = "20240303-090000-sourdough-guide";
    // The new card's view transition covers the grid until it ends; on a busy machine it and the
    // panel's own take seconds.
    await t.quiet();
    await t.click(await t.find(`button[data-id="${id}"]`));
    const title = await t.waitFor('[role="dialog"] textarea[aria-label="Title"]', 30000);
    await t.quiet();
    await t.clear(title);
    await t.type(title, "A sourdough guide, annotated");
    const typed = Date.now();
    await until("the new title in the file", () => read(id).includes('\ntitle: "A sourdough guide, annotated"\n'));
    console.log(`     title on disk ${Date.now() - typed} ms after the last key`);
    // Saved while the panel is still open: the autosave wrote it, not the closing of the panel.
    assert.equal(await t.run(`return !!document.querySelector('[role="dialog"]');`), true);
    assert.equal(read(id), readFileSync(join(fixture, "items", `${id}.md`), "utf8").replace('title: "A sourdough guide"', 'title: "A sourdough guide, annotated"'));
    await t.keys("\uE00C");
    await until("the panel to close", async () => !(await t.run(`return !!document.querySelector('[role="dialog"]');`)));
    await t.quiet();
  });

  await step("Move to Trash, then Undo, brings the same file back", async () => {
    const id = "20240307-090000-keyboard-shortcuts";
    const before = read(id);
    await t.quiet();
    await t.contextClick(await t.find(`button[data-id="${id}"]`));
    await clickSettled(`//*[@role="menuitem"][starts-with(normalize-space(), "Move to Trash")]`);
    await until("the file to leave the items folder", () => !existsSync(itemFile(id)));
    await until("the card to go", async () => !(await cards()).includes(id));
    // The toast offers Undo for 6 s.
    await clickSettled(`//button[normalize-space()="Undo"]`);
    await until("the file back", () => existsSync(itemFile(id)));
    assert.equal(read(id), before);
    await until("the card back", async () => (await cards()).includes(id));
    await t.quiet();
  });

  await step("a task box click changes the right line of the file", async () => {
    const id = "20240305-090000-weekend-errands";
    const before = read(id);
    // The box inside the code block is not a task: "call the plumber" is the third box.
    const box = await t.find(`button[data-id="${id}"] span.task[data-task="2"]`);
    assert.match(await t.run(`return arguments[0].parentElement.textContent;`, asArg(box)), /call the plumber/);
    await t.click(box);
    const want = before.replace("- [ ] call the plumber", "- [x] call the plumber");
    assert.notEqual(want, before);
    await until("the ticked line", () => read(id) === want);
    // The panel stays closed: a box click is not a card click.
    await sleep(300);
    assert.equal(await t.run(`return !!document.querySelector('[role="dialog"]');`), false);
  });

  await step("no console error along the way", async () => {
    assert.deepEqual(consoleProblems(t.console()), []);
  });
} catch (e) {
  failed = true;
  console.error(e.stack || String(e));
  await t?.screenshot("library-screens-failure.png").catch(() => {});
} finally {
  await t?.close();
}
process.exit(failed ? 1 : 0);
