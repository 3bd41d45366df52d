// The clip's own speed at the camera in the real window, visible and minimized: a clip whose
// picture changes once a clip second is played with the recording driver library, and the
// times at which the driver sees those changes give the clip seconds per wall-clock second.
// The camera samples the stream at its own tick, so only these once-a-second changes, not every
// frame, can be told apart at the driver.
// usage: node bench/page/clip_speed_bench.mjs [seconds per state, default 20]
//        (after the build; needs Xvfb, openbox and WebKitWebDriver)
import fs from "node:fs/promises";
import path from "node:path";
import { makeProfile, startApp, startDisplay } from "../../tests/e2e/lib/app.mjs";
import { monotonicMs, pictureChanges, readCameraRecord } from "../../tests/e2e/lib/camera_record.mjs";
import { startWindowManager } from "../../tests/e2e/lib/window_manager.mjs";
import { clickSwitch, keepAdPopupAway, makeClip, pickFile, waitForText } from "../../tests/e2e/screen_helpers.mjs";

const SECONDS = Number(process.argv[2] ?? 20);
const RATES = [30, 60];
const STALL_MS = 250;
const sleep = (ms) => new Promise((resolve) => setTimeout(resolve, ms));

/**
 * Clip seconds per wall-clock second between the first and the last change seen in [from, to],
 * and the holds: how much longer than a clip second the picture stood still, where over STALL_MS.
 */
function speedOf(frames, from, to) {
  const changes = pictureChanges(frames.filter((frame) => frame.ms >= from && frame.ms <= to)).slice(1);
  if (changes.length < 2) return { speed: NaN, holds: [] };
  const wallSeconds = (changes.at(-1).ms - changes[0].ms) / 1000;
  const holds = [];
  for (let i = 1; i < changes.length; i++) {
    const extra = changes[i].ms - changes[i - 1].ms - 1000;
    if (extra > STALL_MS) holds.push(extra);
  }
  return { speed: (changes.length - 1) / wallSeconds, holds };
}

function describe(state, rate, { speed, holds }) {
  return `  ${state}: ${speed.toFixed(3)} x its own speed (${(speed * rate).toFixed(1)} of ${rate} fps), ` +
    `${holds.length} holds over ${STALL_MS} ms${holds.length ? ` (longest ${Math.max(...holds).toFixed(0)} ms)` : ""}`;
}

const display = await startDisplay();
const windowManager = await startWindowManager(display);
const profile = await makeProfile();
try {
  for (const rate of RATES) {
    // Lossless, so the repeated frames of one clip second decode, and reach the driver, identical.
    const clip = path.join(profile.root, `seconds-${rate}.mp4`);
    const length = 2 * SECONDS + 30; // no loop seam inside the measured time
    await makeClip(clip, [
      "-f", "lavfi", "-i", `testsrc2=s=640x360:r=1,fps=${rate}`, "-t", String(length),
      "-pix_fmt", "yuv420p", "-c:v", "libx264", "-qp", "0", "-preset", "ultrafast",
    ]);
    const records = path.join(profile.root, `records-${rate}`);
    await fs.mkdir(records);
    const record = path.join(records, "camera-1.rec");
    const app = await startApp({
      display,
      profile,
      settings: { ad_site_origin: "http://127.0.0.1:9" },
      env: { REELTWINE_SOFTCAM_RECORD: records, REELTWINE_SOFTCAM_RECORD_DIGEST: "1" },
    });
    try {
      await keepAdPopupAway(app.driver);
      await clickSwitch(app.driver, "virtual-camera-switch");
      await waitForText(app.driver, "Ready for apps to use");
      await pickFile(app.driver, clip);
      await waitForText(app.driver, "Loop 1/∞");
      await app.driver.wait(async () => pictureChanges((await readCameraRecord(record)).frames).length >= 3, 60000);
      const visibleFrom = monotonicMs();
      await sleep(SECONDS * 1000);
      const visibleTo = monotonicMs();
      await app.driver.manage().window().minimize();
      await app.driver.wait(() => app.driver.executeScript("return document.visibilityState === 'hidden'"), 10000);
      await sleep(1000);
      const hiddenFrom = monotonicMs();
      await sleep(SECONDS * 1000);
      const hiddenTo = monotonicMs();
      const { frames } = await readCameraRecord(record);
      console.log(`${rate} fps clip at the camera over ${SECONDS} s per state:`);
      console.log(describe("visible  ", rate, speedOf(frames, visibleFrom, visibleTo)));
      console.log(describe("minimized", rate, speedOf(frames, hiddenFrom, hiddenTo)));
    } finally {
      await app.quit();
    }
  }
} finally {
  await windowManager.stop();
  await display.stop();
  await profile.remove();
}
