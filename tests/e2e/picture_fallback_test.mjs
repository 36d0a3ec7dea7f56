// Bookmarks whose pictures never load (one at an address the window refuses, one on the internet
// while the computer is offline) are drawn as the cards they would be without a picture: they have
// a height in the grid and open from the grid, the list and the trail, and nowhere shows a broken
// picture.
import assert from "node:assert/strict";
import { mkdirSync, writeFileSync } from "node:fs";
import { join } from "node:path";
import { chooseLibraryBefore, library, openLibrary, startSession, steps, until } from "./harness.mjs";

const BLOCKED = "20240502-090000-blocked-picture";
const OFFLINE = "20240503-090000-offline-picture";
mkdirSync(join(library, "items"), { recursive: true });
const bookmark = (id, title, imageUrl, day) =>
  writeFileSync(
    join(library, "items", `${id}.md`),
    `---\nkind: bookmark\nurl: "https://example.com/${id}"\ntitle: "${title}"\nimage_url: "${imageUrl}"\n` +
      `created: 2024-05-0${day}T09:00:00Z\n---\n`,
  );
// The window refuses loopback pictures; the test's network has no route to any other address.
bookmark(BLOCKED, "A picture the window refuses", "http://127.0.0.1:6553/dead.png", 2);
bookmark(OFFLINE, "A picture while offline", "https://203.0.113.7/photo.jpg", 3);
chooseLibraryBefore();

const { step } = steps();
let t;
let failed = false;
const card = (id) => `button[data-id="${id}"]`;
/** The card's height and the pictures drawn in it (a broken picture would still be an img). */
const drawn = (id) =>
  t.run(
    `const b = document.querySelector(arguments[0]);
     return b && { height: b.getBoundingClientRect().height, imgs: b.querySelectorAll("img").length };`,
    card(id),
  );
const panel = `[role="dialog"][aria-modal="true"]`;
/** Resolves once the page has drawn a frame with what the DOM holds now (for a screenshot). */
const painted = () =>
  t.runAsync(`const done = arguments[arguments.length - 1]; requestAnimationFrame(() => requestAnimationFrame(() => done(null)));`);
const panelPictures = () => t.run(`return [...document.querySelectorAll(arguments[0] + " img")].map((i) => i.src);`, panel);
const dialogGone = (css) => async () => !(await t.run(`return !!document.querySelector(arguments[0]);`, css));

async function opensPanel(from, id) {
  await t.click(await t.find(from));
  await until("the side panel", () => t.run(`return !!document.querySelector(arguments[0]);`, panel), 30000);
  await t.waitForXPath(`//*[@role="dialog"]//textarea[@aria-label="Title"]`, 10000);
  // The stage shows the site placeholder, not an empty pane or a broken picture.
  await until("the panel's stage without the dead picture", async () => {
    const srcs = await panelPictures();
    return !srcs.some((s) => /dead\.png|photo\.jpg/.test(s));
  });
  const title = await t.run(`return document.querySelector(arguments[0]).getAttribute("aria-label");`, panel);
  assert.match(title, id === BLOCKED ? /refuses/ : /offline/);
  await t.keys("\uE00C");
  await until("the panel to close", dialogGone(panel), 30000);
  await t.quiet();
}

try {
  t = await startSession();
  await step("the grid draws both cards without their pictures, with a height", async () => {
    await openLibrary(t);
    await t.waitFor(card(BLOCKED), 30000);
    const gotIt = await t.waitForXPath(`//button[normalize-space()="Got it"]`, 2000).catch(() => null);
    if (gotIt) await t.click(gotIt);
    for (const id of [BLOCKED, OFFLINE]) {
      const d = await until(`${id} drawn without its picture`, async () => {
        const d = await drawn(id);
        return d && d.imgs === 0 && d.height > 50 ? d : false;
      });
      assert.ok(d.height > 50, `${id}: ${JSON.stringify(d)}`);
    }
    await painted();
    await t.screenshot("picture-fallback-grid.png");
  });

  await step("both open from the grid", async () => {
    await opensPanel(card(BLOCKED), BLOCKED);
    await opensPanel(card(OFFLINE), OFFLINE);
  });

  await step("the list shows each without a broken picture, and it opens", async () => {
    await t.run(`document.activeElement?.blur();`);
    await t.keys("v");
    const isGrid = () => t.run(`return document.querySelector(arguments[0])?.classList.contains("t-card");`, card(BLOCKED));
    await until("the list view", async () => (await isGrid()) === false);
    for (const id of [BLOCKED, OFFLINE])
      await until(`${id} row without its picture`, async () => (await drawn(id))?.imgs === 0);
    await painted();
    await t.screenshot("picture-fallback-list.png");
    await opensPanel(card(OFFLINE), OFFLINE);
    await t.run(`document.activeElement?.blur();`);
    await t.keys("v");
    await until("the grid view", isGrid);
  });

  await step("the trail shows the item as a card and opens it", async () => {
    await t.contextClick(await t.find(card(BLOCKED)));
    await t.click(await t.waitForXPath(`//*[@role="menuitem"][contains(., "Down the pebble hole")]`));
    const trail = `[role="dialog"][aria-label="Down the pebble hole"]`;
    await t.waitFor(trail, 10000);
    await until("the trail's view of the item as a card", () =>
      t.run(
        `const v = document.querySelector("[data-item-view]");
         return !!v && !v.querySelector("img[src*='dead.png']") && /refuses/.test(v.querySelector("h2")?.textContent ?? "");`,
      ),
    );
    await painted();
    await t.screenshot("picture-fallback-trail.png");
    await t.click(await t.waitForXPath(`//button[@aria-label="Open this item (O)" or @title="Open this item (O)" or normalize-space()="Open this item (O)"]`));
    await until("the side panel from the trail", () => t.run(`return !!document.querySelector(arguments[0]);`, panel), 30000);
    assert.ok(await dialogGone(trail)());
  });
} catch (e) {
  failed = true;
  console.error(e);
} finally {
  await t?.close();
}
process.exit(failed ? 1 : 0);
