// Start-up and exit of the window programs: exit codes and the texts of fatal failures.
import assert from "node:assert/strict";
import fs from "node:fs/promises";
import path from "node:path";
import { after, before, test } from "node:test";
import {
  automationProgram,
  exited,
  invoke,
  makeProfile,
  productProgram,
  profileEnvironment,
  runProgram,
  startApp,
  spawnOwned,
  startDisplay,
  testTimeout,
} from "./lib/app.mjs";

let display;
let profile;

before(async () => {
  display = await startDisplay();
  profile = await makeProfile();
}, { timeout: testTimeout });

after(async () => {
  await display?.stop();
  await profile?.remove();
}, { timeout: testTimeout });

test("without a display the program ends with 101 and says why", { timeout: testTimeout }, async () => {
  const env = profileEnvironment(display, profile);
  delete env.DISPLAY;
  const run = await runProgram(productProgram, { env });
  assert.equal(run.code, 101);
  assert.equal(run.stdout, "");
  assert.match(run.stderr, /error while running the application: no display to open/);
});

test("losing the display while the window runs ends with 101 and says why", { timeout: testTimeout }, async () => {
  const ownDisplay = await startDisplay();
  const child = spawnOwned(productProgram, [], {
    env: profileEnvironment(ownDisplay, profile),
    stdio: ["ignore", "pipe", "pipe"],
  });
  let stderr = "";
  child.stderr.on("data", (chunk) => (stderr += chunk));
  await new Promise((resolve) => setTimeout(resolve, 3000));
  assert.equal(child.exitCode, null, stderr);
  // The program may end before the display's own end has been heard.
  const end = exited(child);
  await ownDisplay.stop();
  const timer = setTimeout(() => child.kill("SIGKILL"), 30000);
  const [code] = await end;
  clearTimeout(timer);
  assert.equal(code, 101, stderr);
  assert.match(stderr, /error while running the application: lost the connection to the display :\d+/);
});

test("a failed context build ends with 101 and the fixed line last", { timeout: testTimeout }, async () => {
  const run = await runProgram(automationProgram, {
    args: ["--context-failure", "broken context"],
    env: profileEnvironment(display, profile),
  });
  assert.equal(run.code, 101);
  assert.equal(run.stdout, "");
  const lines = run.stderr.trimEnd().split("\n");
  assert.equal(lines.at(-1), "the generated application context panicked during creation");
  assert.ok(lines.includes("thread 'application context creation' panicked: broken context"), run.stderr);
});

test("a web view that cannot get its data folder ends with 101 and Failed to setup app", { timeout: testTimeout }, async () => {
  const blocker = path.join(profile.root, "not-a-folder");
  await fs.writeFile(blocker, "");
  const run = await runProgram(productProgram, {
    env: profileEnvironment(display, profile, { XDG_DATA_HOME: blocker }),
  });
  assert.equal(run.code, 101);
  assert.equal(run.stdout, "");
  assert.match(run.stderr, /Failed to setup app: cannot create the web view's data folder/);
});

test("the product reads no arguments and writes nothing to standard output while starting", { timeout: testTimeout }, async () => {
  const child = spawnOwned(productProgram, ["--setting", "ad_site_origin=https://evil.example", "--bogus"], {
    env: profileEnvironment(display, profile),
    stdio: ["ignore", "pipe", "pipe"],
  });
  let stdout = "";
  child.stdout.on("data", (chunk) => (stdout += chunk));
  await new Promise((resolve) => setTimeout(resolve, 3000));
  const stillRunning = child.exitCode === null;
  const end = exited(child);
  child.kill("SIGKILL");
  await end;
  assert.ok(stillRunning, "the arguments made it stop");
  assert.equal(stdout, "");
});

test("closing the window ends the program with exit code 0", { timeout: testTimeout }, async () => {
  const exitFile = path.join(profile.root, "exit-code");
  const wrapper = path.join(profile.root, "record-exit");
  await fs.writeFile(wrapper, `#!/bin/sh\n'${automationProgram}' "$@"\necho $? > '${exitFile}'\n`, { mode: 0o755 });
  const app = await startApp({ display, profile, binary: wrapper });
  assert.equal((await invoke(app.driver, "get_video_info")).ok, true);
  await app.quit();
  let code = "";
  for (let attempt = 0; attempt < 100 && code === ""; attempt++) {
    code = (await fs.readFile(exitFile, "utf8").catch(() => "")).trim();
    if (code === "") await new Promise((resolve) => setTimeout(resolve, 100));
  }
  assert.equal(code, "0");
});

test("the test program refuses a canned camera that is not NAME=NODE before it starts", { timeout: testTimeout }, async () => {
  for (const value of ["Desk Cam", "=/dev/video0", "Desk Cam="]) {
    const { code, stderr } = await runProgram(automationProgram, {
      args: ["--video-device", "Side Cam=/dev/video7", "--video-device", value],
      env: profileEnvironment(display, profile),
    });
    assert.equal(code, 2, value);
    assert.equal(stderr, `a video device is NAME=NODE, got: ${value}\n`);
  }
});
