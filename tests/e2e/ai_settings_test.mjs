// Settings, AI in the real program: turning search by meaning on without a reachable model hub (the
// test's network namespace has only loopback) ends in "Didn't finish" with the error and "Try again";
// the About section's updates card answers from the native update status. Screenshots of both
// land in the artifacts folder.
import assert from "node:assert/strict";
import { chooseLibraryBefore, consoleProblems, openLibrary, startSession, steps, until } from "./harness.mjs";

chooseLibraryBefore();

const { step } = steps();
let t;
let failed = false;
const button = (text, ms = 20000) => t.waitForXPath(`//button[normalize-space()="${text}"]`, ms);
/** The model card of the named model: its state attribute and its text. */
const card = (name) =>
  t.run(
    `const h = [...document.querySelectorAll("h4")].find((e) => e.textContent.trim() === arguments[0]);
     const c = h && h.closest("[data-state]");
     return c ? { state: c.dataset.state, text: c.innerText } : null;`,
    name,
  );

try {
  t = await startSession();
  await step("Settings opens on the AI section with search by meaning off", async () => {
    await openLibrary(t);
    const gotIt = await t.waitForXPath(`//button[normalize-space()="Got it"]`, 2000).catch(() => null);
    if (gotIt) await t.click(gotIt);
    await t.click(await t.waitFor('button[aria-label="Settings (Ctrl+,)"]'));
    await t.click(await button("AI"));
    await t.waitForXPath(`//h2[normalize-space()="AI"]`);
    const off = await until("the EmbeddingGemma card", () => card("EmbeddingGemma"));
    assert.equal(off.state, "off");
    assert.match(off.text, /Off · a small model by Google, 218 MB/);
  });

  await step("the section list stays in place while a long section scrolls", async () => {
    await t.click(await button("Keyboard"));
    await t.waitForXPath(`//h2[normalize-space()="Keyboard"]`);
    const place = () =>
      t.run(`const nav = document.querySelector('nav[aria-label="Settings sections"]');
        const scroller = nav.parentElement;
        return { top: Math.round(nav.getBoundingClientRect().top), scrolled: scroller.scrollTop, room: scroller.scrollHeight - scroller.clientHeight };`);
    const before = await place();
    assert.ok(before.room > 100, `the section is longer than the window: ${JSON.stringify(before)}`);
    await t.run(`const s = document.querySelector('nav[aria-label="Settings sections"]').parentElement; s.scrollTop = s.scrollHeight;`);
    const after = await until("the section to scroll", async () => {
      const p = await place();
      return p.scrolled > 100 ? p : null;
    });
    assert.equal(after.top, before.top);
    await t.click(await button("AI"));
    await t.waitForXPath(`//h2[normalize-space()="AI"]`);
  });

  await step("turning it on without a reachable hub ends in Didn't finish and Try again", async () => {
    await t.click(await button("Turn on"));
    const failedCard = await until(
      "the download to fail",
      async () => {
        const c = await card("EmbeddingGemma");
        return c?.state === "error" ? c : null;
      },
      90000,
    );
    assert.match(failedCard.text, /Didn't finish · a small model by Google, 218 MB/);
    // The record's error text is shown under the state line, in red and selectable.
    const error = await t.run(
      `const p = [...document.querySelectorAll("[data-state=error] p.text-rose-600")][0]; return p ? p.textContent : "";`,
    );
    assert.ok(error.trim().length > 0, "an error text");
    await button("Try again");
    await t.settle();
    await t.screenshot("ai-settings-didnt-finish.png");
  });

  await step("Try again starts the download again, and it fails the same way", async () => {
    // Record the states the native side reports from here on.
    await t.run(`const emit = window.__pebblenookEmit; window.__aiStates = [];
      window.__pebblenookEmit = (name, payload) => {
        if (name === "ai-status") window.__aiStates.push(payload.state);
        emit(name, payload);
      };`);
    await t.click(await button("Try again"));
    const states = await until(
      "another failed download",
      async () => {
        const seen = await t.run(`return window.__aiStates;`);
        return seen.at(-1) === "error" ? seen : null;
      },
      90000,
    );
    assert.deepEqual(states, ["downloading", "error"]);
    assert.equal((await card("EmbeddingGemma")).state, "error");
    await button("Try again");
  });

  await step("the vision model's card ends the same way, with its own size", async () => {
    const off = await until("the Qwen3-VL card", () => card("Qwen3-VL 2B"));
    assert.equal(off.state, "off");
    assert.match(off.text, /Off · a small vision model by Qwen, 1\.6 GB/);
    const turnOn = await t.findXPath(
      `//h4[normalize-space()="Qwen3-VL 2B"]/ancestor::*[@data-state][1]//button[normalize-space()="Turn on"]`,
    );
    await t.click(turnOn);
    const failedCard = await until(
      "the vision download to fail",
      async () => {
        const c = await card("Qwen3-VL 2B");
        return c?.state === "error" ? c : null;
      },
      90000,
    );
    assert.match(failedCard.text, /Didn't finish · a small vision model by Qwen, 1\.6 GB/);
    assert.match(failedCard.text, /Try again/);
    await t.run(`[...document.querySelectorAll("h4")].find((e) => e.textContent.trim() === "Qwen3-VL 2B").scrollIntoView({ block: "center" });`);
    await t.settle();
    await t.screenshot("ai-settings-vision.png");
  });

  await step("About's updates card says this build has no updates set up, with nothing to press", async () => {
    await t.click(await button("About"));
    await t.waitForXPath(`//h3[normalize-space()="Updates"]`);
    // This build has no release address: no check is made, so none can fail with "Are you online?".
    await t.waitForXPath(`//*[normalize-space()="Updates aren't set up in this build."]`);
    assert.equal(await t.run(`return !!document.querySelector('[data-update-state="unavailable"] button');`), false);
    assert.equal((await t.command("update_status")).value.state, "unavailable");
    await t.settle();
    await t.screenshot("ai-settings-updates.png");
  });

  await step("in German, the card's native error text reads in German, its cause in words of its own", async () => {
    await t.run(`localStorage.setItem("language", "de"); sessionStorage.setItem("reopen-settings", "ai");`);
    await t.reload();
    const error = await until("the German error line", () =>
      t.run(`const p = document.querySelector("[data-state=error] p.text-rose-600"); return p ? p.textContent : "";`),
    );
    // The hub's name cannot be resolved in the test's network: the cause reads as a sentence of its own,
    // never the HTTP client's English.
    assert.equal(
      error,
      "Der Server ist nicht erreichbar: Dieser Computer scheint offline zu sein, oder der Name des Servers wurde nicht gefunden. Prüfe deine Verbindung und versuche es noch einmal.",
    );
    await t.settle();
    await t.screenshot("ai-settings-german.png");
    await t.run(`localStorage.removeItem("language"); sessionStorage.setItem("reopen-settings", "about");`);
    await t.reload();
    await t.waitFor('[data-update-state="unavailable"]');
  });

  await step("no errors in the console", async () => {
    assert.deepEqual(consoleProblems(t.console()), []);
  });
} catch (e) {
  failed = true;
  console.error(e);
  if (t) await t.screenshot("ai_settings_failure.png").catch(() => {});
} finally {
  if (t) await t.close();
}
process.exit(failed ? 1 : 0);
