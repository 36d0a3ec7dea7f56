// The updates card and the header's update pill in the real program, over a release on a loopback
// server: an automatic download whose package fails its check shows the error instead of
// "downloading"; a manual check then downloads a good package, the pill offers "Restart to update",
// and an install of a package without a program shows its own line and cause, not "Are you
// online?". The program runs from a versioned install in a temporary folder.
import assert from "node:assert/strict";
import { spawnSync } from "node:child_process";
import { chmodSync, copyFileSync, cpSync, existsSync, mkdirSync, mkdtempSync, readFileSync, rmSync, symlinkSync, writeFileSync } from "node:fs";
import { createServer } from "node:http";
import { dirname, join } from "node:path";

const work = mkdtempSync("/tmp/pebblenook-update-ui-");
const built = process.env.PEBBLENOOK_PROGRAM;
const installed = join(work, "install", "versions", "0.9.1");
mkdirSync(installed, { recursive: true });
copyFileSync(built, join(installed, "pebblenook"));
chmodSync(join(installed, "pebblenook"), 0o755);
if (existsSync(join(dirname(built), "web-extensions")))
  cpSync(join(dirname(built), "web-extensions"), join(installed, "web-extensions"), { recursive: true });
symlinkSync("versions/0.9.1", join(work, "install", "current"));
process.env.PEBBLENOOK_PROGRAM = join(installed, "pebblenook");
function run(command, args) {
  const done = spawnSync(command, args, { encoding: "utf8", timeout: 60000 });
  assert.equal(done.status, 0, `${command} ${args.join(" ")}: ${done.stderr}`);
}
mkdirSync(join(work, "release"));
writeFileSync(join(work, "release", "README"), "a release from the test\n");
run("tar", ["-cf", join(work, "release.tar"), "-C", join(work, "release"), "."]);
run("minisign", ["-G", "-W", "-p", join(work, "key.pub"), "-s", join(work, "key.sec")]);
run("minisign", ["-S", "-s", join(work, "key.sec"), "-m", join(work, "release.tar"), "-t", "timestamp:1\tversion:99.0.0"]);
const good = readFileSync(join(work, "release.tar"));
const tampered = Buffer.from(good);
tampered[tampered.length - 1] ^= 1;
const sha256 = spawnSync("sha256sum", [join(work, "release.tar")], { encoding: "utf8" }).stdout.split(" ")[0];

let pkg = tampered;
const server = createServer((req, res) => {
  if (req.url === "/latest.json") {
    res.setHeader("content-type", "application/json");
    res.end(
      JSON.stringify({
        version: "99.0.0",
        notes: "A release from the test",
        url: `http://127.0.0.1:${server.address().port}/release.tar`,
        signature: readFileSync(join(work, "release.tar.minisig"), "utf8"),
        sha256,
      }),
    );
  } else if (req.url === "/release.tar") {
    res.setHeader("content-length", pkg.length);
    res.end(pkg);
  } else {
    res.statusCode = 404;
    res.end();
  }
});
await new Promise((resolve) => server.listen(0, "127.0.0.1", resolve));
process.env.PEBBLENOOK_TEST_UPDATE_MANIFEST = `http://127.0.0.1:${server.address().port}/latest.json`;
process.env.PEBBLENOOK_TEST_UPDATE_KEY = readFileSync(join(work, "key.pub"), "utf8");
const { asArg, chooseLibraryBefore, consoleProblems, openLibrary, startSession, steps, until } = await import("./harness.mjs");

const { step } = steps();
let t;
let failed = false;
const button = (text, ms = 20000) => t.waitForXPath(`//button[normalize-space()="${text}"]`, ms);
const shown = (text) => t.findXPath(`//*[normalize-space()="${text}"]`).catch(() => null);
const states = () => t.run(`return window.__updateStates;`);
/** Waits for the recorded update states to end in `last`, and answers them. */
const statesUntil = (last, ms) => until(`an update status "${last}"`, async () => ((await states()).at(-1) === last ? states() : null), ms);

try {
  chooseLibraryBefore();
  t = await startSession();
  await openLibrary(t);
  // View transitions stay on with a clock that stands still (see reader_panel_test.mjs); screenshots
  // wait for them to end.
  await t.run(`performance.now = () => 1;`);
  await t.trackTransitions();
  const gotIt = await t.waitForXPath(`//button[normalize-space()="Got it"]`, 5000).catch(() => null);
  if (gotIt) await t.click(gotIt);
  // Record every update status the native side publishes from here on.
  await t.run(`const emit = window.__pebblenookEmit; window.__updateStates = [];
    window.__pebblenookEmit = (name, payload) => {
      if (name === "update-status") window.__updateStates.push(payload.state);
      emit(name, payload);
    };`);

  await step("an automatic download that fails its check shows the error, and the pill goes", async () => {
    // The update loop's first check runs 45 s after start.
    const seen = await statesUntil("error", 120000);
    assert.deepEqual([...new Set(seen)], ["downloading", "error"]);
    assert.equal(await t.run(`return !!document.querySelector('main header button[title^="pebblenook 99.0.0"]');`), false);
    await t.click(await t.waitFor('button[aria-label="Settings (Ctrl+,)"]'));
    await t.click(await button("About"));
    await t.waitForXPath(`//*[normalize-space()="Couldn't check right now. Are you online?"]`);
    const error = await t.run(`const h = [...document.querySelectorAll("h3")].find((e) => e.textContent === "Updates");
      const p = h.parentElement.querySelector("p.text-rose-600"); return p ? p.textContent : "";`);
    assert.ok(error.trim().length > 0, "the download's error text");
    assert.ok(!(await shown("Downloading version 99.0.0…")));
  });

  await step("a manual check downloads the good package; card and pill offer the restart", async () => {
    pkg = good;
    await t.run(`window.__updateStates = [];`);
    await t.click(await button("Check for updates"));
    const seen = await statesUntil("ready", 60000);
    assert.deepEqual([...new Set(seen)], ["checking", "downloading", "ready"]);
    await t.waitForXPath(`//*[normalize-space()="Version 99.0.0 is ready. Restart pebblenook to finish."]`);
    await t.waitForXPath(`//*[normalize-space()="A release from the test"]`);
    await button("Restart to update");
  });

  await step("the library header's pill reads Restart to update", async () => {
    // Escape closes Settings and brings the library back.
    await t.keys("\uE00C");
    const pill = await t.waitFor('main header button[title="pebblenook 99.0.0: A release from the test"]');
    assert.equal(await t.run(`return arguments[0].textContent.trim();`, asArg(pill)), "Restart to update");
    await t.quiet();
    await t.screenshot("update-pill-ready.png");
  });

  await step("an install that fails shows its own line and its cause in the card", async () => {
    await t.run(`window.__updateStates = [];`);
    await t.click(await t.waitFor('main header button[title="pebblenook 99.0.0: A release from the test"]'));
    await statesUntil("error", 30000);
    assert.equal(await t.run(`return !!document.querySelector('main header button[title^="pebblenook 99.0.0"]');`), false);
    await t.click(await t.waitFor('button[aria-label="Settings (Ctrl+,)"]'));
    await t.click(await button("About"));
    await t.waitForXPath(`//*[normalize-space()="Couldn't install the update."]`);
    await t.waitForXPath(`//*[normalize-space()="the update package holds no program named pebblenook"]`);
    assert.ok(!(await shown("Couldn't check right now. Are you online?")));
    assert.ok(!existsSync(join(work, "install", "versions", "99.0.0")));
    await t.quiet();
    await t.screenshot("update-install-error.png");
  });

  await step("the automatic-update switch follows the native record and its marker file", async () => {
    const marker = join(process.env.BRIGHTFOLD_CONFIG_DIR, "updates-manual");
    const sw = 'button[role="switch"][aria-label="Update automatically"]';
    await t.waitFor(`${sw}[aria-checked="true"]`);
    await t.click(await t.find(sw));
    await t.waitFor(`${sw}[aria-checked="false"]`);
    assert.equal(readFileSync(marker, "utf8"), "1");
    await t.click(await t.find(sw));
    await t.waitFor(`${sw}[aria-checked="true"]`);
    assert.equal(existsSync(marker), false);
  });

  await step("no errors in the console", async () => {
    assert.deepEqual(consoleProblems(t.console()), []);
  });
} catch (e) {
  failed = true;
  console.error(e);
  if (t) await t.screenshot("update_settings_failure.png").catch(() => {});
} finally {
  if (t) await t.close();
  server.close();
  rmSync(work, { recursive: true, force: true });
}
process.exit(failed ? 1 : 0);
