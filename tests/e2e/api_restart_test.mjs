// The program killed and started again at once: its extension API answers in the new run,
// although the old run's closed connections still linger on the port.
import assert from "node:assert/strict";
import { spawn } from "node:child_process";
import { get } from "node:http";
import { program, until } from "./harness.mjs";

// One request on a connection of its own that the server closes, as the extension's are.
const health = () =>
  new Promise((resolve) => {
    const req = get({ host: "127.0.0.1", port: 41920, path: "/health", agent: false, headers: { connection: "close" }, timeout: 2000 }, (res) => {
      let body = "";
      res.on("data", (c) => (body += c));
      res.on("end", () => resolve(res.statusCode === 200 ? body : false));
    });
    req.on("timeout", () => req.destroy());
    req.on("error", () => resolve(false));
  });

function start() {
  const child = spawn(program, ["--background"], { stdio: ["ignore", "ignore", "pipe"] });
  child.log = "";
  child.stderr.on("data", (c) => {
    child.log += c;
    process.stderr.write(c);
  });
  child.exited = new Promise((resolve) => child.on("exit", resolve));
  return child;
}

let failed = false;
let running;
try {
  running = start();
  assert.match(await until("the API of the first run", health, 30000), /"ok":true/);
  for (let i = 0; i < 20; i++) assert.ok(await health());
  running.kill("SIGKILL");
  await running.exited;

  running = start();
  assert.match(await until("the API after the restart", health, 30000), /"ok":true/);
  assert.doesNotMatch(running.log, /extension API disabled/);
  console.log("ok   the API answers after a kill and an immediate restart");
} catch (e) {
  failed = true;
  console.error(e);
} finally {
  running?.kill("SIGKILL");
}
process.exit(failed ? 1 : 0);
