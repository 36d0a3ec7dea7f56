// The smallest window the program allows (480 x 400) in German, whose texts run longest: the setup
// guide's four steps, the library with its what's-new card, every Settings section, the Tags page
// and the side panel with a conflict notice; then the guide again in every other language. Every
// step fails on an element that reaches past the window's edge, lies under the caption buttons or
// sits above the top of the box that scrolls it (where no scrolling can bring it back), on a wrapped
// header tab or toggle, and on a text column too narrow to read. Screenshots land in the artifacts
// folder.
import assert from "node:assert/strict";
import { mkdirSync, renameSync, writeFileSync } from "node:fs";
import { join } from "node:path";
import { asArg, consoleProblems, library, openLibrary, startSession, stepsThatGoOn, until } from "./harness.mjs";

const ID = "20240301-090000-outside-note";
const file = join(library, "items", `${ID}.md`);
const head = `---\nkind: note\ntitle: "Eine Notiz mit einem recht langen Titel, der umbrechen muss"\ncreated: 2024-03-01T09:00:00Z\n---\n`;
mkdirSync(join(library, "items"), { recursive: true });
writeFileSync(file, `${head}Erster Absatz.\n\nZweiter Absatz.\n`);

let t;
// Each step acts before it checks, so a failed check leaves the window ready for the next step.
const { step, finish } = stepsThatGoOn();
const button = (text) => t.waitForXPath(`//button[normalize-space()="${text}"]`, 30000);
const painted = () =>
  t.runAsync(`const done = arguments[arguments.length - 1]; requestAnimationFrame(() => requestAnimationFrame(() => done(null)));`);

/**
 * What the user cannot reach or read: an element past the window's left or right edge (outside a
 * row that scrolls sideways), an element above the top of its scrolling box while that box is
 * scrolled to its top, or a scrolling box that scrolls sideways without being meant to.
 */
const LAYOUT = `
  const W = window.innerWidth, H = window.innerHeight, bad = [];
  const caption = document.querySelector("[data-caption-buttons]")?.getBoundingClientRect();
  const name = (el) => {
    const text = (el.getAttribute("aria-label") || el.textContent || "").trim().replace(/\\s+/g, " ").slice(0, 40);
    return el.tagName.toLowerCase() + (el.className && typeof el.className === "string" ? "." + el.className.split(" ").slice(0, 3).join(".") : "") + (text ? ' "' + text + '"' : "");
  };
  const shown = (el) => {
    const s = getComputedStyle(el);
    if (s.visibility === "hidden" || s.display === "none" || Number(s.opacity) === 0) return false;
    const r = el.getBoundingClientRect();
    return r.width > 0 && r.height > 0;
  };
  const scrolls = (s) => /auto|scroll/.test(s);
  for (const box of document.querySelectorAll("*")) {
    const s = getComputedStyle(box);
    if (!shown(box)) continue;
    const sideways = scrolls(s.overflowX) && !scrolls(s.overflowY);
    if (scrolls(s.overflowY) && !sideways && box.scrollWidth > box.clientWidth + 1)
      bad.push("scrolls sideways: " + name(box) + " " + box.scrollWidth + " > " + box.clientWidth);
    if (scrolls(s.overflowY) && box.scrollHeight > box.clientHeight + 1) {
      const top = box.getBoundingClientRect().top - box.scrollTop;
      for (const el of box.querySelectorAll("*"))
        if (shown(el) && el.getBoundingClientRect().top < top - 1) { bad.push("above its scroller's top: " + name(el)); break; }
    }
  }
  for (const el of document.querySelectorAll("body *")) {
    if (!shown(el) || el.children.length > 0 && !el.matches("button, input, textarea, h1, h2, h3, p, label, kbd")) continue;
    // Inside a box that clips or scrolls sideways, the box is what must fit.
    let clipped = false;
    for (let a = el.parentElement; a && a !== document.body; a = a.parentElement) {
      const s = getComputedStyle(a);
      if (s.overflowX !== "visible") { clipped = true; break; }
    }
    if (clipped) continue;
    const r = el.getBoundingClientRect();
    if (r.right > W + 1 || r.left < -1) bad.push("past the window's edge (" + Math.round(r.left) + ".." + Math.round(r.right) + " of " + W + "): " + name(el));
  }
  // Words and controls outside any scrolling box keep clear of the caption buttons (what lies under
  // them cannot be pressed; what scrolls there can be scrolled back).
  const inScroller = (el) => {
    for (let a = el.parentElement; a && a !== document.body; a = a.parentElement) if (scrolls(getComputedStyle(a).overflowY)) return true;
    return false;
  };
  for (const el of document.querySelectorAll("body *")) {
    if (!caption || el.closest("[data-caption-buttons]") || !shown(el) || inScroller(el)) continue;
    const leafText = el.children.length === 0 && el.textContent.trim();
    if (!leafText && !el.matches("button, input, textarea")) continue;
    const r = el.getBoundingClientRect();
    if (r.left < caption.right - 1 && r.right > caption.left + 1 && r.top < caption.bottom - 1 && r.bottom > caption.top + 1)
      bad.push("under the caption buttons: " + name(el));
  }
  return [...new Set(bad)].slice(0, 12);`;

/** Takes the screenshot and answers what does not fit (empty when all does). */
async function misfits(what, shot) {
  await painted();
  await t.screenshot(shot);
  const size = await t.run(`return [window.innerWidth, window.innerHeight];`);
  if (size[0] !== 480 || size[1] !== 400) return [`${what}: the window is ${size.join(" x ")}, not 480 x 400`];
  return (await t.run(LAYOUT)).map((line) => `${what}: ${line}`);
}

/** A text block is readable when its column is at least this wide (about 30 characters). */
const narrowest = (css) =>
  t.run(`return Math.min(...[...document.querySelectorAll(arguments[0])].filter((e) => e.offsetWidth > 0).map((e) => e.getBoundingClientRect().width));`, css);

await finish(() => t, "small-window-failure.png", async () => {
  t = await startSession();
  await t.wd("POST", t.path("/window/rect"), { width: 480, height: 400 });
  await until("the program's page", async () => (await t.wd("GET", t.path("/url"))).startsWith("pebblenook://localhost/"));
  await until("the window at 480 x 400", async () => {
    const size = await t.run(`return [window.innerWidth, window.innerHeight];`);
    return size[0] === 480 && size[1] === 400;
  });
  await t.run(`localStorage.setItem("language", "de");`);
  await t.reload();

  const guide = [
    ["Los geht's", "the welcome"],
    ["Diesen Ordner verwenden", "the library folder"],
    ["Mache ich später", "the browser extension"],
    ["Meine Bibliothek öffnen", "the last step"],
  ];
  for (const [i, [next, what]] of guide.entries()) {
    await step(`guide step ${i + 1} (${what}) fits, its button in reach`, async () => {
      const b = await button(next);
      await t.settle();
      const bad = await misfits(`guide step ${i + 1}`, `small-guide-${i + 1}-de.png`);
      // A step starts at its top, wherever the step before was scrolled to.
      const scrolled = await t.run(`return document.querySelector(".page-in").parentElement.scrollTop;`);
      if (scrolled !== 0) bad.push(`guide step ${i + 1} opens scrolled down by ${scrolled} px`);
      // The button is pressed whatever the check found, so the next step can be looked at too.
      await t.run(`arguments[0].scrollIntoView({block: "nearest"});`, asArg(b));
      await t.click(b);
      assert.deepEqual(bad, []);
    });
  }

  await step("the library: the header tabs stay on one line", async () => {
    await openLibrary(t);
    await t.trackTransitions();
    // The what's-new card of a first start fits below the caption buttons, its buttons in reach.
    const gotIt = await t.waitForXPath(`//button[normalize-space()="Verstanden"]`, 3000).catch(() => null);
    const card = [];
    if (gotIt) {
      await t.settle();
      card.push(...(await misfits("the what's-new card", "small-whats-new-de.png")));
      const top = await t.run(`return document.querySelector('section[aria-label^="Neu in"], section[aria-label*="0."]')?.getBoundingClientRect().top ?? null;`);
      if (top !== null && top < 0) card.push(`the what's-new card starts ${top} px above the window`);
      await t.click(gotIt);
    }
    await t.quiet();
    const lines = await t.run(`return [...document.querySelectorAll('nav[aria-label="Library"] button, nav[aria-label="Bibliothek"] button')].map((b) => {
      const r = document.createRange(); r.selectNodeContents(b);
      return [b.textContent, new Set([...r.getClientRects()].map((x) => Math.round(x.top))).size];
    });`);
    assert.ok(lines.length === 3, `tabs: ${JSON.stringify(lines)}`);
    const bad = await misfits("the library", "small-library-de.png");
    // An idle page runs no animation that never ends (each one keeps the page's clock ticking).
    const endless = await t.run(`return document.getAnimations()
      .filter((a) => a.playState === "running" && a.effect?.getComputedTiming().endTime === Infinity)
      .map((a) => (a.animationName || a.constructor.name) + " on " + (a.effect?.target?.className ?? ""));`);
    for (const a of endless) bad.push(`runs for good while idle: ${a}`);
    for (const [tab, n] of lines) if (n !== 1) bad.push(`the tab "${tab}" wraps onto ${n} lines`);
    assert.deepEqual([...card, ...bad], []);
  });

  await step("every Settings section fits, its text readable", async () => {
    await t.click(await t.waitFor('button[aria-label="Einstellungen (Strg+,)"]'));
    await t.waitFor('nav[aria-label="Bereiche der Einstellungen"] button');
    const count = await t.run(`return document.querySelectorAll('nav[aria-label="Bereiche der Einstellungen"] button').length;`);
    const problems = [];
    for (let i = 0; i < count; i++) {
      // The section before is left scrolled to its end: the next one still opens at its top.
      if (i > 0) await t.run(`const s = document.querySelector('nav[aria-label="Bereiche der Einstellungen"]').parentElement; s.scrollTop = s.scrollHeight;`);
      await t.run(`document.querySelectorAll('nav[aria-label="Bereiche der Einstellungen"] button')[arguments[0]].click();`, i);
      await t.settle();
      const scrolled = await t.run(`return document.querySelector('nav[aria-label="Bereiche der Einstellungen"]').parentElement.scrollTop;`);
      if (i > 0 && scrolled !== 0) problems.push(`Settings section ${i + 1} opens scrolled down by ${scrolled} px`);
      const section = await t.run(`return document.querySelector("main h2, h2").textContent;`);
      problems.push(...(await misfits(`Settings, ${section}`, `small-settings-${i + 1}-de.png`)));
      const column = await narrowest("h2 + p");
      if (column < 280) problems.push(`Settings, ${section}: the description's column is ${column} px wide`);
    }
    await t.keys("\uE00C");
    assert.deepEqual(problems, []);
  });

  await step("the Tags page fits, its order toggle on one line", async () => {
    await t.quiet();
    await t.click(await t.waitFor('nav button[aria-label="Tags"]'));
    const toggle = await t.waitForXPath(`//button[normalize-space()="A bis Z"]`, 10000);
    await t.settle();
    const bad = await misfits("the Tags page", "small-tags-de.png");
    const lines = await t.run(`return [...arguments[0].parentElement.children].map((b) => {
      const r = document.createRange(); r.selectNodeContents(b);
      return [b.textContent, new Set([...r.getClientRects()].map((x) => Math.round(x.top))).size];
    });`, asArg(toggle));
    for (const [label, n] of lines) if (n !== 1) bad.push(`the toggle "${label}" wraps onto ${n} lines`);
    await t.keys("\uE00C");
    assert.deepEqual(bad, []);
  });

  await step("the side panel with a conflict notice fits, the notice in reach", async () => {
    await t.quiet();
    await t.click(await t.waitFor(`button[data-id="${ID}"]`, 30000));
    await until("the note editor", () => t.run(`return !!document.querySelector('[role="dialog"] .ProseMirror');`), 30000);
    await t.quiet();
    // Another editor saves the note (a sibling renamed over it), changing the paragraph the user
    // then types in: a clash, which the notice shows side by side until the user chooses.
    writeFileSync(`${file}.other~`, `${head}Erster Absatz.\n\nZweiter Absatz, in einem anderen Programm geändert.\n`);
    renameSync(`${file}.other~`, file);
    await t.click(await t.find(".ProseMirror > p:last-child"));
    await until("the focus in the editor", () => t.run(`return !!document.activeElement?.closest(".ProseMirror");`));
    await t.keys("\uE009", "\uE010");
    const typing = [..." Wort"].flatMap((value) => [{ type: "keyDown", value }, { type: "keyUp", value }]);
    await t.wd("POST", t.path("/actions"), { actions: [{ type: "key", id: "keyboard", actions: typing }] });
    await until("the conflict notice", () => t.run(`return !!document.querySelector('[role="dialog"] [role="alert"]');`), 30000);
    await t.settle();
    const bad = await misfits("the side panel", "small-panel-conflict-de.png");
    const column = await narrowest('[role="dialog"] .ProseMirror');
    if (column < 280) bad.push(`the panel's text column is ${column} px wide`);
    // The notice's buttons can be brought into view and pressed.
    const apply = await button("Übernehmen");
    await t.run(`arguments[0].scrollIntoView({block: "nearest"});`, asArg(apply));
    await painted();
    await t.screenshot("small-panel-conflict-actions-de.png");
    const inView = await t.run(`const r = arguments[0].getBoundingClientRect(); return r.top >= 0 && r.bottom <= innerHeight && r.right <= innerWidth;`, asArg(apply));
    assert.ok(inView, "the notice's button cannot be brought into view");
    assert.deepEqual(bad, []);
  });

  // The guide again, opened from the library's menu, in every other language: Japanese has no
  // spaces to break its titles at.
  for (const language of ["en", "fr", "es", "pt", "ja"]) {
    await step(`the guide in ${language}: every step fits`, async () => {
      await t.keys("\uE00C");
      await t.run(`localStorage.setItem("language", arguments[0]);`, language);
      await t.reload();
      await openLibrary(t);
      await t.trackTransitions();
      await t.quiet();
      // The rail's last button opens the library's menu; the guide is its last entry.
      await until("the rail", () => t.run(`return document.querySelectorAll("nav[data-drag-region] button").length > 2;`));
      await t.run(`[...document.querySelectorAll("nav[data-drag-region] button")].at(-1).click();`);
      await until("the menu", () => t.run(`return document.querySelectorAll('[role="menuitem"]').length > 0;`), 10000).catch(() => {});
      const entries = await t.run(`return document.querySelectorAll('[role="menuitem"]').length;`);
      await t.run(`const items = document.querySelectorAll('[role="menuitem"]'); items[items.length - 1].click();`);
      const bad = entries ? [] : ["the library's menu did not open"];
      // Looked up afresh each time: the step redraws its button as it comes in.
      const NEXT = ".page-in > div:last-child button";
      for (let i = 0; i < 4; i++) {
        await until("the step's button", () => t.run(`const b = document.querySelector(arguments[0]); return !!b && !b.disabled;`, NEXT), 30000);
        await t.settle();
        bad.push(...(await misfits(`guide step ${i + 1} (${language})`, `small-guide-${i + 1}-${language}.png`)));
        const title = await t.run(`return document.querySelector(".page-in h1")?.textContent ?? "";`);
        await until("the step's button pressed", () => t.run(`const b = document.querySelector(arguments[0]); if (!b || b.disabled) return false; b.click(); return true;`, NEXT), 30000);
        await until("the next step", () => t.run(`return (document.querySelector(".page-in h1")?.textContent ?? "") !== arguments[0];`, title), 30000);
      }
      assert.deepEqual(bad, []);
    });
  }

  await step("no errors in the console", async () => {
    assert.deepEqual(consoleProblems(t.console()), []);
  });
});
