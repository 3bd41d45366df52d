// Whatever a test starts (display, driver, window and the window's own helpers) ends with
// the test process, also when that process is killed or its test runs out of time.
import assert from "node:assert/strict";
import fs from "node:fs/promises";
import os from "node:os";
import path from "node:path";
import { test } from "node:test";
import { fileURLToPath } from "node:url";
import { exited, isRunning, spawnOwned, testTimeout } from "./lib/app.mjs";

const holder = fileURLToPath(new URL("./fixtures/hold_window.mjs", import.meta.url));
const sleep = (ms) => new Promise((resolve) => setTimeout(resolve, ms));

/** The running processes whose environment names the profile: driver, window and its helpers. */
async function processesOf(profile) {
  const marker = `\0XDG_DATA_HOME=${path.join(profile, "data")}\0`;
  const found = [];
  for (const entry of await fs.readdir("/proc")) {
    if (!/^\d+$/.test(entry)) continue;
    const environment = await fs.readFile(`/proc/${entry}/environ`, "latin1").catch(() => "");
    if (!`\0${environment}`.includes(marker) || !(await isRunning(entry))) continue;
    const program = await fs.readlink(`/proc/${entry}/exe`).catch(() => "?");
    found.push({ pid: Number(entry), name: path.basename(program) });
  }
  return found;
}

async function leftOver(report) {
  const left = await processesOf(report.profile);
  if (await isRunning(report.xvfb)) left.push({ pid: report.xvfb, name: "Xvfb" });
  return left;
}

async function untilGone(report, ms) {
  let left = await leftOver(report);
  for (const deadline = Date.now() + ms; left.length > 0 && Date.now() < deadline; left = await leftOver(report)) {
    await sleep(200);
  }
  return left;
}

// How the test process ends: from outside once the window is up, or by a test of its own
// that runs out of time (the runner then ends the process).
const endings = [
  { name: "killed with SIGKILL", args: [holder], end: (child) => child.kill("SIGKILL") },
  { name: "stopped with SIGTERM (how a runner cancels a file)", args: [holder], end: (child) => child.kill("SIGTERM") },
  {
    name: "whose test timed out under the runner",
    args: ["--test", "--test-force-exit", holder],
    env: { REELTWINE_HOLD_TIMEOUT_MS: "1000" },
  },
];

for (const { name, args, env = {}, end } of endings) {
  test(`a test process ${name} leaves no display, driver or window behind`, { timeout: testTimeout }, async () => {
    const scratch = await fs.mkdtemp(path.join(os.tmpdir(), "reeltwine-lifetime-"));
    const reportFile = path.join(scratch, "report.json");
    const environment = { ...process.env, ...env, REELTWINE_HOLD_REPORT: reportFile };
    delete environment.NODE_TEST_CONTEXT; // the holder is a test process of its own, not one of ours
    const child = spawnOwned(process.execPath, args, { env: environment, stdio: ["ignore", "pipe", "pipe"] });
    let output = "";
    child.stdout.on("data", (chunk) => (output += chunk));
    child.stderr.on("data", (chunk) => (output += chunk));
    const childEnd = exited(child);
    let report;
    try {
      for (const deadline = Date.now() + 90_000; !report && Date.now() < deadline; ) {
        report = JSON.parse(await fs.readFile(reportFile, "utf8").catch(() => "null"));
        if (!report && child.exitCode === null && child.signalCode === null) await sleep(200);
        else if (!report) assert.fail(`the holder ended before its window was up:\n${output}`);
      }
      assert.ok(report, `the window did not come up:\n${output}`);
      if (end) {
        const names = (await leftOver(report)).map((process) => process.name);
        for (const expected of ["Xvfb", "WebKitWebDriver", "reeltwine-automation", "WebKitWebProcess"]) assert.ok(names.includes(expected), names.join());
        end(child);
      }
      await childEnd;
      assert.deepEqual(await untilGone(report, 20_000), []);
    } finally {
      child.kill("SIGKILL");
      for (const { pid } of report ? await leftOver(report) : []) process.kill(pid, "SIGKILL");
      await fs.rm(scratch, { recursive: true, force: true, maxRetries: 20, retryDelay: 100 });
      if (report) await fs.rm(report.profile, { recursive: true, force: true, maxRetries: 20, retryDelay: 100 });
    }
  });
}
