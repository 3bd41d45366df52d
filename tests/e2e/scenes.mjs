// Pictures of the window at its default size in the states a user sees: at start, with a
// loaded clip, playing with the metrics panel open, live, and live while recording. Each
// state is taken from the top of the page down to its end, one window height at a time.
// Canned cameras and the stand-in camera ffmpeg stand in for a real camera.
// usage: node scenes.mjs OUT_DIR   (tools/screenshot.sh --scenes OUT_DIR builds and runs it)
import fs from "node:fs/promises";
import path from "node:path";
import { openWindow } from "./lib/app.mjs";
import { standInResources } from "./lib/stand_in.mjs";
import {
  clickButton,
  clickSwitch,
  keepAdPopupAway,
  makeClip,
  pickFile,
  previewSource,
  settledScreenshot,
  waitForText,
} from "./screen_helpers.mjs";

const out = path.resolve(process.argv[2] ?? "scenes");
await fs.mkdir(out, { recursive: true });
let clip;
const session = await openWindow({
  settings: { ad_site_origin: "http://127.0.0.1:9" },
  videoDevices: { "Integrated Camera: Integrated C": "/dev/video0", "USB Capture HDMI": "/dev/video2" },
  async prepare(profile) {
    clip = path.join(profile.root, "Team standup intro.mp4");
    const records = path.join(profile.root, "records");
    await fs.mkdir(records);
    const [{ resources }] = await Promise.all([
      standInResources(profile.root),
      makeClip(clip, ["-f", "lavfi", "-i", "testsrc2=s=640x360:r=30", "-t", "5", "-pix_fmt", "yuv420p", "-c:v", "libx264"]),
    ]);
    // The recording driver library, so that the virtual camera counts its frames.
    return { resources, env: { REELTWINE_SOFTCAM_RECORD: records, REELTWINE_SOFTCAM_RECORD_DIGEST: "1" } };
  },
});
const { app, driver } = session;

async function scene(name) {
  const height = await driver.executeScript("return window.innerHeight");
  const total = await driver.executeScript("return document.documentElement.scrollHeight");
  const pictures = [];
  for (let top = 0, index = 1; ; top += height, index++) {
    await driver.executeScript("window.scrollTo(0, arguments[0])", top);
    const file = path.join(out, `${name}-${index}.png`);
    await settledScreenshot(app, file);
    pictures.push(file);
    if (top + height >= total) break;
  }
  await driver.executeScript("window.scrollTo(0, 0)");
  console.log(pictures.join("\n"));
}

try {
  await keepAdPopupAway(driver);
  await driver.wait(() => driver.executeScript(`return !!document.querySelector('select[aria-label="Camera"]')`), 30000);
  await scene("1-start");

  await clickSwitch(driver, "auto-start-switch");
  await pickFile(driver, clip);
  await waitForText(driver, "Video Information");
  await scene("2-loaded");

  await clickButton(driver, "Play");
  await clickButton(driver, "Metrics");
  await waitForText(driver, "Performance Metrics");
  await driver.wait(async () => (await previewSource(driver, "Video frame")) !== null, 60000);
  await waitForText(driver, /Loop 1\/∞/);
  await scene("3-playing");

  await clickSwitch(driver, "go-live-switch");
  await driver.wait(async () => (await previewSource(driver, "Live camera")) !== null, 60000);
  await scene("4-live");

  await clickButton(driver, "Record to File");
  await waitForText(driver, "REC");
  await scene("5-live-recording");
  await clickButton(driver, "Stop Recording");
  await waitForText(driver, "Saved: ");
  await scene("6-live-saved");
} finally {
  await session.close();
}
