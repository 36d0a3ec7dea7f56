// An update end to end: the program runs from a versioned install in a temporary folder, finds a
// release on a loopback server (a signed archive holding a copy of itself), and "Restart to
// update" installs it and starts the new program in place of the old one.
import assert from "node:assert/strict";
import { spawnSync } from "node:child_process";
import { chmodSync, copyFileSync, cpSync, existsSync, mkdirSync, mkdtempSync, readFileSync, readlinkSync, readdirSync, rmSync } from "node:fs";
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

const health = () =>
  new Promise((resolve) => {
    const req = get({ host: "127.0.0.1", port: 41920, path: "/health", agent: false, timeout: 2000 }, (res) => {
      res.resume();
      res.on("end", () => resolve(res.statusCode === 200));
    });
    req.on("timeout", () => req.destroy());
    req.on("error", () => resolve(false));
  });

installTree(join(root, "versions", "0.9.1"));
installTree(join(work, "release"));
run("tar", ["-cf", join(work, "release.tar"), "-C", join(work, "release"), "."]);
run("minisign", ["-G", "-W", "-p", join(work, "key.pub"), "-s", join(work, "key.sec")]);
run("minisign", ["-S", "-s", join(work, "key.sec"), "-m", join(work, "release.tar"), "-t", "timestamp:1\tversion:99.0.0"]);
const pkg = readFileSync(join(work, "release.tar"));
const sha256 = spawnSync("sha256sum", [join(work, "release.tar")], { encoding: "utf8" }).stdout.split(" ")[0];

const served = [];
const server = createServer((req, res) => {
  served.push(req.url);
  if (req.url === "/latest.json") {
    res.setHeader("content-type", "application/json");
    res.end(JSON.stringify({
      version: "99.0.0",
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
const { chooseLibraryBefore, openLibrary, startSession, steps, until } = await import("./harness.mjs");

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
    assert.ok(await until("the restarted program's API", health, 60000));
    assert.equal(processOf(newProgram), pid);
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
