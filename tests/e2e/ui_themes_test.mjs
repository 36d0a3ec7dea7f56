// The library shell drawn by the real program in every theme (light and dark for the one that follows
// the mode), with a screenshot of each in the artifacts folder, and not one console error or refused
// load from page start to the end.
import assert from "node:assert/strict";
import { fileURLToPath } from "node:url";
import { consoleProblems, openLibrary, seedLibrary, sleep, startSession, steps, until } from "./harness.mjs";
import { readPng } from "./png.mjs";

const looks = [
  ["glass", "light"], ["glass", "dark"], ["kraft", "light"], ["notebook", "light"], ["newsprint", "light"],
  ["brutal", "light"], ["blueprint", "dark"], ["chalkboard", "dark"], ["gruvbox", "dark"],
];
// At least: the extension API's fixed port may bring in an item saved by another program here.
const FIXTURE_CARDS = 7;

seedLibrary(fileURLToPath(new URL("./fixture_library", import.meta.url)));
const { step } = steps();
let t;
let failed = false;
try {
  t = await startSession();
  await step("the library shell opens with the fixture's cards", async () => {
    await openLibrary(t);
    await until("the cards", async () => (await t.run(`return document.querySelectorAll("button[data-id]").length;`)) >= FIXTURE_CARDS);
  });

  const signatures = new Map();
  for (const [theme, mode] of looks) {
    await step(`theme ${theme} (${mode})`, async () => {
      await t.run(
        `localStorage.setItem("theme", JSON.stringify(arguments[0]));
         localStorage.setItem("appearance", JSON.stringify(arguments[1]));`,
        theme,
        mode,
      );
      // Through the driver, so that nothing below reads the old page: the first look is the
      // default one, which the old page already shows.
      await t.reload();
      await until("the shell in the new theme", () =>
        t.run(
          `const root = document.documentElement;
           return root.dataset.theme === arguments[0] && root.dataset.mode === arguments[1] &&
                  document.querySelectorAll("button[data-id]").length >= ${FIXTURE_CARDS};`,
          theme,
          mode,
        ));
      // Cards and panels rise in one after another: let every finite animation end before the picture.
      await sleep(100);
      await t.settle();
      const look = await t.run(`
        const page = getComputedStyle(document.querySelector(".t-page"));
        const card = getComputedStyle(document.querySelector("button[data-id]"));
        const heading = getComputedStyle(document.querySelector("main header input"));
        return {page: page.backgroundColor + " " + page.backgroundImage, card: card.backgroundColor + " " + card.borderTopColor
                  + " " + card.boxShadow, ink: heading.color + " " + heading.fontFamily,
                dark: window.matchMedia("(prefers-color-scheme: dark)").matches};`);
      const signature = JSON.stringify([look.page, look.card, look.ink]);
      assert.ok(!signatures.has(signature), `${theme}/${mode} looks exactly like ${signatures.get(signature)}`);
      signatures.set(signature, `${theme}/${mode}`);
      await t.screenshot(`theme-${theme}-${mode}.png`);
    });
  }

  // Xvfb has no compositor, so the window has no alpha channel: a clear view would show black
  // wherever the page paints nothing, as between two pages.
  await step("where the page paints nothing, the window is white in a light look", async () => {
    await t.run(`localStorage.setItem("theme", '"glass"'); localStorage.setItem("appearance", '"light"');`);
    await t.reload();
    await t.runAsync(`const done = arguments[arguments.length - 1];
      document.documentElement.style.visibility = "hidden";
      requestAnimationFrame(() => requestAnimationFrame(() => done(null)));`);
    const picture = readPng(Buffer.from(await t.wd("GET", t.path("/screenshot")), "base64"));
    for (const [x, y] of [[picture.width >> 1, picture.height >> 1], [1, 1], [picture.width - 2, picture.height - 2]]) {
      assert.deepEqual(picture.at(x, y), [255, 255, 255], `at ${x},${y}`);
    }
  });

  await step("no console error and no refused load", async () => {
    const problems = consoleProblems(t.console());
    assert.deepEqual(problems, []);
  });

  await step("the console check hears an error and a refused inline script", async () => {
    await t.run(`console.error("console probe");
      const s = document.createElement("script");
      s.textContent = "document.body.dataset.inline = 'ran'";
      document.head.appendChild(s);
      return document.body.dataset.inline ?? null;`);
    await until("both lines", () => consoleProblems(t.console()).length === 2, 60000);
    const [error, refused] = consoleProblems(t.console());
    assert.match(error, /console probe/);
    assert.match(refused, /Content Security Policy/);
  });
} catch (e) {
  failed = true;
  console.error(e.stack || String(e));
  await t?.screenshot("ui-themes-failure.png").catch(() => {});
} finally {
  await t?.close();
}
process.exit(failed ? 1 : 0);
