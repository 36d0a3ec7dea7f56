// An update end to end: the program runs from a versioned install in a temporary folder, finds a
// release on a loopback server (a signed archive holding a copy of itself), and "Restart to
// update" installs it and starts the new program in place of the old one. About, /health and the
// updater agree on the program's version, and the login entry starts `current`, never one release.
import assert from "node:assert/strict";
import { spawnSync } from "node:child_process";
import { chmodSync, copyFileSync, cpSync, existsSync, mkdirSync, mkdtempSync, readFileSync, readlinkSync, readdirSync, rmSync, symlinkSync, writeFileSync } from "node:fs";
import { createServer, get } from "node:http";
import { dirname, join } from "node:path";

const built = process.env.PEBBLENOOK_PROGRAM;
const work = mkdtempSync("/tmp/pebblenook-update-");
const root = join(work, "install");
const oldProgram = join(root, "versions", "0.9.1", "pebblenook");
const newProgram = join(root, "versions", "99.0.0", "pebblenook");

function run(command, args) {
  const done = spawnSync(command, args, { encoding: "utf8", timeout: 120000 });
  assert.equal(done.status, 0, `${command} ${args.join(" ")}: ${done.stderr}`);
}

// An install tree as a release holds it: the program and its web extension.
function installTree(folder) {
  mkdirSync(folder, { recursive: true });
  copyFileSync(built, join(folder, "pebblenook"));
  chmodSync(join(folder, "pebblenook"), 0o755);
  const extensions = join(dirname(built), "web-extensions");
  if (existsSync(extensions)) cpSync(extensions, join(folder, "web-extensions"), { recursive: true });
}

// The ids of a process's children.
function childrenOf(parent) {
  const children = [];
  for (const pid of readdirSync("/proc").filter((name) => /^\d+$/.test(name))) {
    try {
      const stat = readFileSync(`/proc/${pid}/stat`, "utf8");
      if (Number(stat.slice(stat.lastIndexOf(")") + 2).split(" ")[1]) === parent) children.push(Number(pid));
    } catch {}
  }
  return children;
}

// The process whose program file is `path`, if one runs.
function processOf(path) {
  for (const pid of readdirSync("/proc").filter((name) => /^\d+$/.test(name))) {
    try {
      if (readlinkSync(`/proc/${pid}/exe`) === path) return Number(pid);
    } catch {}
  }
  return 0;
}

/** The /health answer of the running program, or false while none answers. */
const health = () =>
  new Promise((resolve) => {
    const req = get({ host: "127.0.0.1", port: 41920, path: "/health", agent: false, timeout: 2000 }, (res) => {
      let body = "";
      res.on("data", (piece) => (body += piece));
      res.on("end", () => resolve(res.statusCode === 200 && JSON.parse(body)));
    });
    req.on("timeout", () => req.destroy());
    req.on("error", () => resolve(false));
  });

// The login entry as an older release of this install wrote it, naming its own versioned path;
// start at login was decided long ago, so the first start does not write the entry afresh.
const autostartEntry = join(process.env.XDG_CONFIG_HOME, "autostart", "pebblenook.desktop");
const currentProgram = join(root, "current", "pebblenook");
mkdirSync(dirname(autostartEntry), { recursive: true });
writeFileSync(
  autostartEntry,
  `[Desktop Entry]\nType=Application\nName=pebblenook\nExec="${join(root, "versions", "0.3.0", "pebblenook")}" --background\nX-GNOME-Autostart-enabled=true\n`,
);
mkdirSync(process.env.BRIGHTFOLD_CONFIG_DIR, { recursive: true });
writeFileSync(join(process.env.BRIGHTFOLD_CONFIG_DIR, "autostart-chosen"), "1");
const entryExec = () => readFileSync(autostartEntry, "utf8").match(/^Exec=(.*)$/m)?.[1];

installTree(join(root, "versions", "0.9.1"));
symlinkSync("versions/0.9.1", join(root, "current"));
installTree(join(work, "release"));
run("tar", ["-cf", join(work, "release.tar"), "-C", join(work, "release"), "."]);
run("minisign", ["-G", "-W", "-p", join(work, "key.pub"), "-s", join(work, "key.sec")]);
run("minisign", ["-S", "-s", join(work, "key.sec"), "-m", join(work, "release.tar"), "-t", "timestamp:1\tversion:99.0.0"]);
const pkg = readFileSync(join(work, "release.tar"));
const sha256 = spawnSync("sha256sum", [join(work, "release.tar")], { encoding: "utf8" }).stdout.split(" ")[0];

const served = [];
let announced = "99.0.0";
const server = createServer((req, res) => {
  served.push(req.url);
  if (req.url === "/latest.json") {
    res.setHeader("content-type", "application/json");
    res.end(JSON.stringify({
      version: announced,
      notes: "A release from the test",
      url: `http://127.0.0.1:${server.address().port}/release.tar`,
      signature: readFileSync(join(work, "release.tar.minisig"), "utf8"),
      sha256,
    }));
  } else if (req.url === "/release.tar") {
    res.setHeader("content-length", pkg.length);
    res.end(pkg);
  } else {
    res.statusCode = 404;
    res.end();
  }
});
await new Promise((resolve) => server.listen(0, "127.0.0.1", resolve));

process.env.PEBBLENOOK_PROGRAM = oldProgram;
process.env.PEBBLENOOK_TEST_UPDATE_MANIFEST = `http://127.0.0.1:${server.address().port}/latest.json`;
process.env.PEBBLENOOK_TEST_UPDATE_KEY = readFileSync(join(work, "key.pub"), "utf8");
const { asArg, chooseLibraryBefore, openLibrary, startSession, steps, until } = await import("./harness.mjs");

let failed = false;
let t;
let pid = 0;
const { step } = steps();
try {
  chooseLibraryBefore();
  t = await startSession();
  await openLibrary(t);
  pid = processOf(oldProgram);
  assert.ok(pid, "the program runs from the versioned install");

  let version = "";
  await step("About, /health and the updater agree on one version", async () => {
    const gotIt = await t.waitForXPath(`//button[normalize-space()="Got it"]`, 5000).catch(() => null);
    if (gotIt) await t.click(gotIt);
    await t.click(await t.waitFor('button[aria-label="Settings (Ctrl+,)"]'));
    await t.click(await t.waitForXPath(`//button[normalize-space()="About"]`));
    const about = await t.waitForXPath(`//p[starts-with(normalize-space(), "Version ") and not(contains(., "…"))]`);
    version = (await t.run(`return arguments[0].textContent.trim();`, asArg(about))).replace(/^Version /, "");
    assert.match(version, /^\d+\.\d+\.\d+$/);
    const answer = await until("the extension API", health, 30000);
    assert.equal(answer.version, version);
    // The release the user already has, and an older one, are no update.
    for (const older of [version, "0.5.0"]) {
      announced = older;
      const asked = served.length;
      assert.deepEqual(await t.command("check_for_updates"), { ok: true, value: null });
      const status = await until(`the check of ${older}`, async () => {
        const s = (await t.command("update_status")).value;
        return served.length > asked && s.state !== "checking" ? s : false;
      }, 30000);
      assert.equal(status.state, "latest", `${older}: ${JSON.stringify(status)}`);
    }
    assert.ok(!served.includes("/release.tar"), "nothing downloaded");
    served.length = 0;
    announced = "99.0.0";
    await t.keys("\uE00C");
  });

  await step("the login entry of an older release is pointed at current at start", async () => {
    assert.equal(entryExec(), `"${currentProgram}" --background`);
    assert.match(readFileSync(autostartEntry, "utf8"), /^X-GNOME-Autostart-enabled=true$/m);
  });

  await step("a manual check downloads the signed release and reads ready", async () => {
    assert.deepEqual(await t.command("check_for_updates"), { ok: true, value: null });
    const status = await until("the update to be ready", async () => {
      const s = (await t.command("update_status")).value;
      return s.state === "ready" || s.state === "error" ? s : false;
    }, 60000);
    assert.equal(status.state, "ready", status.error);
    assert.equal(status.version, "99.0.0");
    assert.deepEqual(served, ["/latest.json", "/release.tar"]);
  });

  let helpers = [];
  await step("install_update installs the release and the new program takes the old one's place", async () => {
    helpers = childrenOf(pid);
    assert.ok(helpers.length > 0, "the web view runs helper processes");
    // The answer never comes back: the program that would send it is replaced.
    t.command("install_update").catch(() => {});
    await until("the new program in the same process", () => {
      try {
        return readlinkSync(`/proc/${pid}/exe`) === newProgram;
      } catch {
        return false;
      }
    }, 60000);
    assert.equal(readlinkSync(join(root, "current")), "versions/99.0.0");
    assert.ok(existsSync(join(root, "versions", "0.9.1", "pebblenook")), "the old release stays");
    assert.ok(!existsSync(join(root, "versions", "99.0.0.part")));
    assert.equal(readFileSync(join(process.env.BRIGHTFOLD_CONFIG_DIR, "show-after-update"), "utf8"), "1");
  });

  await step("the new program serves the extension API on the port the old one let go", async () => {
    const answer = await until("the restarted program's API", health, 60000);
    assert.equal(answer.version, version);
    assert.equal(processOf(newProgram), pid);
  });

  await step("after the restart into the new release the login entry still starts current", async () => {
    assert.equal(entryExec(), `"${currentProgram}" --background`);
    assert.equal(readlinkSync(join(root, "current")), "versions/99.0.0");
    assert.ok(!existsSync(join(root, "update-package.download")), "the package file is gone once installed");
  });

  await step("the old program's helper processes are waited for, none left behind as a zombie", async () => {
    // They end once their connection to the old program has closed; the new one must wait for them.
    await until("the old helpers to be gone", () => helpers.every((helper) => !existsSync(`/proc/${helper}`)), 30000);
  });
} catch (e) {
  failed = true;
  console.error(e);
} finally {
  if (pid) {
    try {
      process.kill(pid, "SIGKILL");
    } catch {}
  }
  await t?.close();
  server.close();
  rmSync(work, { recursive: true, force: true });
}
process.exit(failed ? 1 : 0);
