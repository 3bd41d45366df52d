// The main screen in the real window on the real native side: loading, playback, the
// virtual camera with the recording driver library, and bad input.
import assert from "node:assert/strict";
import fs from "node:fs/promises";
import path from "node:path";
import { after, before, test } from "node:test";
import { openWindow, testTimeout } from "./lib/app.mjs";
import {
  clickButton,
  clickSwitch,
  keepAdPopupAway,
  logLines,
  makeClip,
  maybeScreenshot,
  pageText,
  pickFile,
  previewSource,
  switchIsOn,
  untilNoFrameBatches,
  waitForNoText,
  waitForText,
} from "./screen_helpers.mjs";

let session;
let app;
let driver;
let clips;
let records;

async function makeClips(profile) {
  clips = path.join(profile.root, "clips");
  records = path.join(profile.root, "records");
  await fs.mkdir(clips);
  await fs.mkdir(records);
  await Promise.all([
    makeClip(path.join(clips, "small.mp4"), [
      "-f", "lavfi", "-i", "testsrc2=s=320x240:r=15", "-t", "2", "-pix_fmt", "yuv420p", "-c:v", "libx264",
    ]),
    // Noise does not compress: a short clip well over the 10 MiB whole-file limit.
    makeClip(path.join(clips, "large.mp4"), [
      "-f", "lavfi", "-i", "nullsrc=s=640x360:r=30,geq=lum='random(1)*255':cb=128:cr=128", "-t", "1.5",
      "-pix_fmt", "yuv420p", "-c:v", "libx264", "-qp", "0", "-preset", "ultrafast",
    ]),
    fs.writeFile(path.join(clips, "broken.mp4"), Buffer.alloc(4096, 7)),
    fs.writeFile(path.join(clips, "notes.txt"), "not a video\n"),
  ]);
  return { env: { REELTWINE_SOFTCAM_RECORD: records, REELTWINE_SOFTCAM_RECORD_DIGEST: "1" } };
}

before(async () => {
  session = await openWindow({ settings: { ad_site_origin: "http://127.0.0.1:9" }, prepare: makeClips });
  ({ app, driver } = session);
  await keepAdPopupAway(driver);
}, { timeout: testTimeout });

after(() => session?.close(), { timeout: testTimeout });

test("the first screen shows every card, and no live mode without a camera", { timeout: testTimeout }, async () => {
  await waitForText(driver, "No Video Selected");
  const text = await pageText(driver);
  for (const part of ["Click Choose Files to load a video", "Choose Video File", "Virtual Camera", "Live Camera", "Loop Settings", "Debug Logs"]) {
    assert.ok(text.includes(part), `the page lacks "${part}"`);
  }
  assert.ok(!text.includes("Video Information"));
  // No camera on the test machine: the live mode has nothing to offer.
  await waitForText(driver, "No camera devices found.");
  assert.equal(await driver.executeScript(`return document.getElementById("go-live-switch").disabled`), true);
  await maybeScreenshot(app, "1-start");
});

test("a file that is not a video is only logged", { timeout: testTimeout }, async () => {
  await pickFile(driver, path.join(clips, "notes.txt"));
  await driver.wait(async () => (await logLines(driver)).some((line) => line.includes("Invalid file selected or no file selected")), 30000);
  assert.ok((await pageText(driver)).includes("No Video Selected"));
});

test("a small clip loads whole, shows its information and plays in a loop", { timeout: testTimeout }, async () => {
  await pickFile(driver, path.join(clips, "small.mp4"));
  await waitForText(driver, "Video Information");
  // The MP4 header gives the length and the frame rate; the size is fixed at 1920x1080.
  const text = await pageText(driver);
  assert.match(text, /Name:\s*small\.mp4/);
  assert.match(text, /Duration:\s*0:02/);
  assert.match(text, /FPS:\s*15\n/);
  assert.match(text, /Format:\s*MP4/);
  // Auto Start is on: the loop plays and frames reach the preview.
  await waitForText(driver, "Loop 1/∞");
  await driver.wait(async () => (await previewSource(driver, "Video frame"))?.startsWith("data:image/jpeg;base64,/9j/"), 60000);
  await waitForText(driver, /Loop [2-9]\/∞/, 60000);
  await maybeScreenshot(app, "3-playing");
  const log = await logLines(driver);
  assert.ok(log.some((line) => line.includes("Using complete file upload for small file...")));
});

test("pause, stop and restart", { timeout: testTimeout }, async () => {
  await clickButton(driver, "Pause");
  await driver.wait(async () => (await driver.executeScript(`return !!document.querySelector('button[aria-label="Play"]')`)), 30000);
  await waitForNoText(driver, /Loop \d+\/∞/);
  // Batches queued before the pause still reach the page after it (a busy machine polls late),
  // and a batch after the stop would show its picture again.
  await untilNoFrameBatches(driver);
  await clickButton(driver, "Stop");
  await waitForText(driver, "Ready to play");
  assert.equal(await previewSource(driver, "Video frame"), null);
  await maybeScreenshot(app, "2-loaded");
  await clickButton(driver, "Restart");
  await waitForText(driver, "Loop 1/∞");
  await driver.wait(async () => (await previewSource(driver, "Video frame")) !== null, 60000);
});

test("the virtual camera receives the loop's frames", { timeout: testTimeout }, async () => {
  await clickSwitch(driver, "virtual-camera-switch");
  await waitForText(driver, "Ready for apps to use");
  assert.ok(await switchIsOn(driver, "virtual-camera-switch"));
  const record = path.join(records, "camera-1.rec");
  // Header: width, height (u32) and frame rate (f32); then per frame its time and a digest (u64 each).
  let digests = new Set();
  await driver.wait(async () => {
    const bytes = await fs.readFile(record).catch(() => Buffer.alloc(0));
    digests = new Set();
    for (let at = 12; at + 16 <= bytes.length; at += 16) digests.add(bytes.readBigUInt64LE(at + 8));
    return bytes.length >= 12 && digests.size >= 3;
  }, 60000, "the recording driver got no moving picture");
  const header = await fs.readFile(record).then((bytes) => [bytes.readUInt32LE(0), bytes.readUInt32LE(4), bytes.readFloatLE(8)]);
  assert.deepEqual(header, [1920, 1080, 30]);
  await waitForText(driver, /Frames: [1-9]/);
  await maybeScreenshot(app, "4-camera-on");
  await clickSwitch(driver, "virtual-camera-switch");
  await waitForText(driver, "Status: Disabled");
});

test("a clip over 10 MiB goes in chunks and is loaded by path", { timeout: testTimeout }, async () => {
  const size = (await fs.stat(path.join(clips, "large.mp4"))).size;
  assert.ok(size > 10 * 1024 * 1024 && size <= 20_000_000, `the large clip has ${size} bytes`);
  await pickFile(driver, path.join(clips, "large.mp4"));
  // Loaded by the path of its upload file, so described from its size, under the picked name.
  await waitForText(driver, /Resolution:\s*1280x720[\s\S]*Windows Compatible \(MP4\)/, 90000);
  await waitForText(driver, /Name:\s*large\.mp4/);
  const log = await logLines(driver);
  const chunked = log.findIndex((line) => line.includes("Using chunked upload for large file..."));
  assert.ok(chunked >= 0, "no chunked upload in the log");
  const progress = log.slice(chunked).filter((line) => line.includes("Upload progress:"));
  assert.ok(progress.length >= 11, `only ${progress.length} progress lines`);
  assert.match(progress.at(-1), /Upload progress: 100%/);
  await waitForText(driver, "Loop 1/∞");
});

test("a file ffmpeg cannot read loads, gives no picture, ends its run and a good file plays after it", { timeout: testTimeout }, async () => {
  // The last clip's run is stopped and its queued batches taken first: the frame loop keeps
  // running over a new load and would show any that were left.
  await clickButton(driver, "Stop");
  await untilNoFrameBatches(driver);
  await pickFile(driver, path.join(clips, "broken.mp4"));
  await waitForText(driver, /Name:\s*broken\.mp4/);
  // Its first pass gives no frame, so the run ends instead of restarting ffmpeg for good.
  await driver.wait(async () => app.output().includes("No frames decoded from broken.mp4"), 30000, "the run did not end");
  await waitForText(driver, "Ready to play");
  assert.doesNotMatch(await pageText(driver), /Loop [2-9]\d*\/∞/);
  assert.equal(await previewSource(driver, "Video frame"), null);
  await clickButton(driver, "Stop");
  await waitForText(driver, "Ready to play");
  await pickFile(driver, path.join(clips, "small.mp4"));
  await waitForText(driver, /Name:\s*small\.mp4/);
  await waitForText(driver, "Loop 1/∞");
  await driver.wait(async () => (await previewSource(driver, "Video frame")) !== null, 60000);
});
