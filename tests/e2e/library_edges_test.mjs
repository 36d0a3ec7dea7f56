// The library at its edges: pictures of extreme shapes keep a card of bounded shape in the grid, the
// list and the side panel; the side panel holds the keyboard while open and gives it back to the
// card; a saved search that holds a filter names the view only while it is the one opened, also
// after a restart.
import assert from "node:assert/strict";
import { mkdirSync, writeFileSync } from "node:fs";
import { join } from "node:path";
import { writePng } from "./png.mjs";
import { chooseLibraryBefore, library, openLibrary, startSession, stepsThatGoOn, until } from "./harness.mjs";

const TALL = "20240601-090000-a-tall-picture";
const WIDE = "20240602-090000-a-wide-picture";
const UNREAD = "20240603-090000-an-unread-link";
const NOTE = "20240604-090000-a-note";

mkdirSync(join(library, "items"), { recursive: true });
mkdirSync(join(library, "assets"), { recursive: true });
const grey = (n) => Buffer.alloc(n * 4, 0x80);
writeFileSync(join(library, "assets", "tall.png"), writePng(1, 10000, grey(10000)));
writeFileSync(join(library, "assets", "wide.png"), writePng(10000, 1, grey(10000)));
const item = (id, head, body = "") => writeFileSync(join(library, "items", `${id}.md`), `---\n${head}\n---\n${body}`);
item(TALL, `kind: image\ntitle: "A tall picture"\nimage: "assets/tall.png"\ncreated: 2024-06-01T09:00:00Z`);
item(WIDE, `kind: image\ntitle: "A wide picture"\nimage: "assets/wide.png"\ncreated: 2024-06-02T09:00:00Z`);
item(UNREAD, `kind: bookmark\ntitle: "Read me later"\nurl: "https://example.com/later"\nstatus: unread\ncreated: 2024-06-03T09:00:00Z`);
item(NOTE, `kind: note\ncreated: 2024-06-04T09:00:00Z`, "A note to open with the keyboard.");
const filter = (part) => ({ query: "", kind: "", tag: "", color: "", favorite: false, sort: "", broken: false, status: "", space: "", when: "", ...part });
writeFileSync(
  join(library, "spaces.json"),
  JSON.stringify([
    { id: "s-unread", name: "My reading list", filter: filter({ status: "unread" }), manual: false },
  ]),
);
chooseLibraryBefore();

const { step, finish } = stepsThatGoOn();
let t;
const card = (id) => `button[data-id="${id}"]`;
const panel = `[role="dialog"][aria-modal="true"]`;
const painted = () =>
  t.runAsync(`const done = arguments[arguments.length - 1]; requestAnimationFrame(() => requestAnimationFrame(() => done(null)));`);
const rect = (css) =>
  t.run(
    `const el = document.querySelector(arguments[0]);
     if (!el) return null;
     const r = el.getBoundingClientRect();
     return { width: r.width, height: r.height };`,
    css,
  );
const near = (got, want, what) => assert.ok(Math.abs(got - want) <= 2, `${what}: ${got} px, not ${want}`);
const panelOpen = () => t.run(`return !!document.querySelector(arguments[0]);`, panel);
/** Runs a step's body and leaves the panel closed, so a failed check does not block the next step. */
const thenClosed = (body) => async () => {
  try {
    await body();
  } finally {
    if (await panelOpen()) {
      await t.keys("\uE00C");
      await until("the panel to close", async () => !(await panelOpen()), 30000).catch(() => {});
      await t.quiet();
    }
  }
};

async function start() {
  t = await startSession();
  await openLibrary(t);
  await t.trackTransitions();
  await t.waitFor(card(NOTE), 30000);
  const gotIt = await t.waitForXPath(`//button[normalize-space()="Got it"]`, 2000).catch(() => null);
  if (gotIt) await t.click(gotIt);
  await t.quiet();
}

/** The library tab that is lit and the search box's placeholder. */
const header = () =>
  t.run(`return {
    tab: document.querySelector('nav[aria-label="Library"] [aria-current="page"]')?.textContent ?? "",
    placeholder: document.querySelector("main header input")?.placeholder ?? "",
  };`);
const chooseTab = async (name) => {
  await t.quiet();
  await t.click(await t.findXPath(`//nav[@aria-label="Library"]//button[normalize-space()="${name}"]`));
};
async function readLaterIsLit(when) {
  await chooseTab("Read later");
  const got = await until(`Read later lit ${when}`, async () => {
    const h = await header();
    return h.tab === "Read later" ? h : false;
  }, 10000).catch(async () => header());
  assert.deepEqual(got, { tab: "Read later", placeholder: "Search your reading list…" }, when);
}

await finish(
  () => t,
  "library-edges-failure.png",
  async () => {
    await start();

    await step("pictures of 1 x 10000 and 10000 x 1 get cards of 3:1 and 1:3", async () => {
      for (const [id, shape] of [
        [TALL, 3],
        [WIDE, 1 / 3],
      ]) {
        const box = await until(`${id}'s picture box`, () => rect(`${card(id)} .t-media`), 30000);
        near(box.height, box.width * shape, `${id}'s picture box at width ${box.width}`);
        const whole = await rect(card(id));
        assert.ok(whole.height >= box.height && whole.height < box.height + 80, `${id}'s card: ${JSON.stringify(whole)}`);
      }
      await painted();
      await t.screenshot("library-edges-grid.png");
    });

    await step("the list draws both as rows of the usual height", async () => {
      await t.run(`document.activeElement?.blur();`);
      await t.keys("v");
      const isGrid = () => t.run(`return document.querySelector(arguments[0])?.classList.contains("t-card");`, card(TALL));
      await until("the list view", async () => (await isGrid()) === false);
      for (const id of [TALL, WIDE]) {
        const row = await rect(card(id));
        assert.ok(row.height >= 40 && row.height < 100, `${id}'s row: ${JSON.stringify(row)}`);
      }
      await painted();
      await t.screenshot("library-edges-list.png");
      await t.keys("v");
      await until("the grid view", isGrid);
      await t.quiet();
    });

    await step("the side panel shows both pictures in boxes of 3:1 and 1:3", async () => {
      for (const [id, shape, name] of [
        [TALL, 3, "tall"],
        [WIDE, 1 / 3, "wide"],
      ]) {
        await t.click(await t.find(card(id)));
        await until("the side panel", panelOpen, 30000);
        const pic = await until(`${id}'s picture in the panel`, async () => {
          const r = await rect(`${panel} img[style*="hero"]`);
          return r && r.width > 0 && r.height > 0 ? r : false;
        }, 30000).catch(async (e) => {
          const seen = await t.run(`const d = document.querySelector(arguments[0]);
            return d?.getAttribute("aria-label") + ": " + [...(d?.querySelectorAll("img") ?? [])].map((i) => i.getAttribute("style") + " " + i.getBoundingClientRect().width + "x" + i.getBoundingClientRect().height).join(", ");`, panel);
          throw new Error(`${e.message}; the panel shows ${seen}`);
        });
        near(pic.height, pic.width * shape, `${id}'s picture in the panel`);
        assert.ok(Math.min(pic.width, pic.height) > 50, `${id}'s picture in the panel: ${JSON.stringify(pic)}`);
        await t.quiet();
        await t.screenshot(`library-edges-panel-${name}.png`);
        await t.keys("\uE00C");
        await until("the panel to close", async () => !(await panelOpen()), 30000);
        await t.quiet();
      }
    });

    await step("the panel opened by Enter takes the focus, keeps Tab inside, and Escape gives it back to the card", thenClosed(async () => {
      await t.run(`document.querySelector(arguments[0]).focus();`, card(NOTE));
      await t.keys("\uE007");
      await until("the side panel", panelOpen, 30000);
      await until("the focus in the panel", () => t.run(`return !!document.activeElement?.closest(arguments[0]);`, panel), 10000);
      await t.quiet();
      // Forward round the panel's controls, then backward: the focus never leaves the panel.
      const walked = [];
      for (let i = 0; i < 40; i++) {
        await t.keys(...(i >= 25 ? ["\uE008", "\uE004"] : ["\uE004"]));
        const where = await t.run(
          `const a = document.activeElement;
           return { inside: !!a?.closest(arguments[0]), name: a?.getAttribute("aria-label") || a?.textContent?.slice(0, 30) || a?.tagName };`,
          panel,
        );
        walked.push(where.name);
        assert.ok(where.inside, `Tab ${i + 1} left the panel for ${where.name}, after ${walked.join(" > ")}`);
      }
      // Round and round the panel's own controls, not stuck on one.
      assert.ok(new Set(walked).size >= 5, `Tab reached only ${walked.join(", ")}`);
      await t.screenshot("library-edges-panel-focus.png");
      await t.keys("\uE00C");
      await until("the panel to close", async () => !(await panelOpen()), 30000);
      const back = await until("the focus back on the card", () => t.run(`return document.activeElement?.dataset?.id ?? false;`), 10000).catch(
        () => t.run(`return document.activeElement?.outerHTML.slice(0, 80) ?? "nothing";`),
      );
      assert.equal(back, NOTE);
    }));

    await step("the panel opened by a click takes the focus too", thenClosed(async () => {
      await t.click(await t.find(card(UNREAD)));
      await until("the side panel", panelOpen, 30000);
      await until("the focus in the panel", () => t.run(`return !!document.activeElement?.closest(arguments[0]);`, panel), 10000);
      await t.keys("\uE004");
      assert.ok(await t.run(`return !!document.activeElement?.closest(arguments[0]);`, panel), "Tab left the panel");
      await t.keys("\uE00C");
      await until("the panel to close", async () => !(await panelOpen()), 30000);
      await t.quiet();
    }));

    await step("Read later lights Read later beside a saved search of unread items", async () => {
      await readLaterIsLit("unopened");
      await chooseTab("Everything");
      await t.quiet();
    });

    await step("a saved search opened from Spaces is lit until Read later is chosen", async () => {
      await chooseTab("Spaces");
      await t.quiet();
      await t.click(await t.waitForXPath(`//main//button[.//*[normalize-space()="My reading list"] or normalize-space()="My reading list"]`, 10000));
      const opened = await until("the saved search named in the header", async () => {
        const h = await header();
        return h.placeholder === "Search My reading list…" ? h : false;
      }, 10000);
      assert.equal(opened.tab, "Spaces");
      await readLaterIsLit("after the saved search was opened");
      await t.screenshot("library-edges-read-later.png");
    });

    await step("after a restart Read later is still Read later", async () => {
      await t.close();
      await start();
      await readLaterIsLit("after a restart");
    });
  },
);
