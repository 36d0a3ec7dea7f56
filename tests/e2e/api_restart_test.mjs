// The program killed and started again at once: its extension API answers in the new run,
// although the old run's closed connections still linger on the port, and although this test's
// own requests, made while no run listens, are given source ports right beside the API's.
import assert from "node:assert/strict";
import { spawn } from "node:child_process";
import { writeFileSync } from "node:fs";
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

// The API's answer, or a failure at once when the run has given the API up or has ended.
const answer = (child) => async () => {
  if (/extension API disabled/.test(child.log)) throw new Error(`the API was given up: ${child.log}`);
  if (child.exitCode !== null || child.signalCode !== null) throw new Error(`the program ended: ${child.log}`);
  return health();
};

// A request while no run listens may be given the API's own port as its source port: it then
// reaches itself, and the lingering connection keeps the port from the next run for a minute.
// In this namespace's narrow range of source ports every poll would come round to that port,
// unless it is kept out of the range (run_e2e.sh keeps it out for every test).
if (process.env.PEBBLENOOK_E2E_NETNS !== "1") throw new Error("run this test through run_e2e.sh");
writeFileSync("/proc/sys/net/ipv4/ip_local_port_range", "41912 41928");

let failed = false;
let running;
try {
  running = start();
  assert.match(await until("the API of the first run", answer(running), 30000), /"ok":true/);
  for (let i = 0; i < 20; i++) assert.ok(await health());
  running.kill("SIGKILL");
  await running.exited;

  running = start();
  assert.match(await until("the API after the restart", answer(running), 30000), /"ok":true/);
  assert.doesNotMatch(running.log, /extension API disabled/);
  console.log("ok   the API answers after a kill and an immediate restart");
} catch (e) {
  failed = true;
  console.error(e);
} finally {
  running?.kill("SIGKILL");
}
process.exit(failed ? 1 : 0);
