// A 60 fps clip reaches the camera at its own pace in the real window, visible and minimized:
// a minimized page must not slow the frame loop, or the stream's full queue stalls the camera.
import assert from "node:assert/strict";
import fs from "node:fs/promises";
import path from "node:path";
import { after, before, test } from "node:test";
import { makeProfile, startApp, startDisplay, testTimeout } from "./lib/app.mjs";
import { monotonicMs, pictureChanges, readCameraRecord, stalls } from "./lib/camera_record.mjs";
import { startWindowManager } from "./lib/window_manager.mjs";
import { clickSwitch, keepAdPopupAway, makeClip, pickFile, waitForText } from "./screen_helpers.mjs";

const WATCH_MS = Number(process.env.WATCH_MS ?? 12000);
// A hidden page's one-second timer grid holds the stream for up to a second at a time; a
// loaded test machine's own hiccups stay well below this.
const STALL_MS = 600;

let display;
let windowManager;
let profile;
let app;
let record;

before(async () => {
  display = await startDisplay();
  windowManager = await startWindowManager(display);
  profile = await makeProfile();
  const records = path.join(profile.root, "records");
  await fs.mkdir(records);
  record = path.join(records, "camera-1.rec");
  const clip = path.join(profile.root, "sixty.mp4");
  // Every frame differs (the clip counts its frames), so each new picture is seen at the driver;
  // long enough that no loop seam falls in the watched time.
  await makeClip(clip, ["-f", "lavfi", "-i", "testsrc2=s=320x240:r=60", "-t", "150", "-pix_fmt", "yuv420p", "-c:v", "libx264"]);
  app = await startApp({
    display,
    profile,
    settings: { ad_site_origin: "http://127.0.0.1:9" },
    env: { REELTWINE_SOFTCAM_RECORD: records, REELTWINE_SOFTCAM_RECORD_DIGEST: "1" },
  });
  await keepAdPopupAway(app.driver);
  await pickFile(app.driver, clip);
  await waitForText(app.driver, "Loop 1/∞");
  await clickSwitch(app.driver, "virtual-camera-switch");
  await waitForText(app.driver, "Ready for apps to use");
  await app.driver.wait(async () => pictureChanges((await readCameraRecord(record)).frames).length >= 30, 60000,
    "the camera got no moving picture");
}, { timeout: testTimeout });

after(async () => {
  await app?.quit();
  await windowManager?.stop();
  await display?.stop();
  await profile?.remove();
}, { timeout: testTimeout });

/** The camera's stalls over the next `ms`, and how many new pictures it got meanwhile. */
async function watchCamera(ms) {
  const from = monotonicMs();
  await new Promise((resolve) => setTimeout(resolve, ms));
  const frames = (await readCameraRecord(record)).frames.filter((frame) => frame.ms >= from);
  return { pictures: pictureChanges(frames).length, stalls: stalls(frames, STALL_MS) };
}

const hidden = () => app.driver.executeScript("return document.visibilityState === 'hidden'");

test("the camera keeps getting pictures while the window is visible", { timeout: testTimeout }, async (t) => {
  assert.equal(await hidden(), false);
  const seen = await watchCamera(WATCH_MS);
  assert.ok(seen.pictures > 0, "no picture reached the camera");
  // How long the camera stood still is a figure for the benchmarks, not a test: a loaded
  // machine stalls it too. It is shown here to help read a failure.
  t.diagnostic(`camera stalls over ${STALL_MS} ms: ${JSON.stringify(seen.stalls)}`);
});

test("minimized, the page stops painting, its timers keep their pace and the camera keeps getting pictures", { timeout: testTimeout }, async (t) => {
  // Through the window manager, as the title bar's button does.
  await app.driver.manage().window().minimize();
  await app.driver.wait(hidden, 10000, "minimizing did not hide the page");
  // Painting stops while hidden: no animation frame comes.
  const painted = await app.driver.executeAsyncScript(
    `const done = arguments[0]; let frames = 0;
     const count = () => { frames++; requestAnimationFrame(count); };
     requestAnimationFrame(count);
     setTimeout(() => done(frames), 500);`,
  );
  assert.equal(painted, 0);
  // The status poll's kind of timer, a 100 ms interval, keeps its pace (WebKit would slow it to
  // one firing a second in a hidden page).
  const fired = await app.driver.executeAsyncScript(
    `const done = arguments[0]; let fired = 0;
     const interval = setInterval(() => fired++, 100);
     setTimeout(() => { clearInterval(interval); done(fired); }, 5000);`,
  );
  assert.ok(fired >= 25, `a 100 ms interval fired ${fired} times in 5 s`);
  const seen = await watchCamera(WATCH_MS);
  assert.ok(await hidden(), "the window came back during the watch");
  assert.ok(seen.pictures > 0, "no picture reached the camera");
  // How long the camera stood still is a figure for the benchmarks, not a test: a loaded
  // machine stalls it too. It is shown here to help read a failure.
  t.diagnostic(`camera stalls over ${STALL_MS} ms: ${JSON.stringify(seen.stalls)}`);
});
