// The live mode in the real window on the real native side. The machine's cameras are
// canned (the test executable's --video-device) and the camera ffmpeg is the stand-in at
// the resource folder's ffmpeg path; it hands every other call to the real ffmpeg, so the
// loop stays real.
import assert from "node:assert/strict";
import fs from "node:fs/promises";
import path from "node:path";
import { after, before, test } from "node:test";
import { By } from "selenium-webdriver";
import { openWindow, testTimeout } from "./lib/app.mjs";
import { spawnedCaptures, standInResources } from "./lib/stand_in.mjs";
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
  waitForNoText,
  waitForText,
} from "./screen_helpers.mjs";

const cameras = {
  "ReelTwine Virtual Camera": "/dev/video0",
  "Desk Cam: USB 2.0": "/dev/video4",
  "Side Cam": "/dev/video7",
};

let session;
let driver;
let tool; // the stand-in's folder: its picture, its clip, the unplug marker
let clips;
let records; // what the recording driver library received

async function prepare(profile) {
  clips = path.join(profile.root, "clips");
  records = path.join(profile.root, "records");
  await fs.mkdir(clips);
  await fs.mkdir(records);
  const [{ resources, folder }] = await Promise.all([
    standInResources(profile.root),
    makeClip(path.join(clips, "other-frame.jpg"), ["-f", "lavfi", "-i", "color=c=orange:s=640x480", "-frames:v", "1"]),
    makeClip(path.join(clips, "small.mp4"), [
      "-f", "lavfi", "-i", "testsrc2=s=320x240:r=15", "-t", "2", "-pix_fmt", "yuv420p", "-c:v", "libx264",
    ]),
  ]);
  tool = folder;
  return {
    resources,
    videoDevices: cameras,
    env: { REELTWINE_SOFTCAM_RECORD: records, REELTWINE_SOFTCAM_RECORD_DIGEST: "1" },
  };
}

before(async () => {
  session = await openWindow({ settings: { ad_site_origin: "http://127.0.0.1:9" }, prepare });
  driver = session.driver;
  await keepAdPopupAway(driver);
}, { timeout: testTimeout });

after(() => session?.close(), { timeout: testTimeout });

const cameraStarts = async () => spawnedCaptures(session.app.output());

const inputOf = (call) => call[call.indexOf("-i") + 1];
const isRecording = (call) => call.includes("libvpx-vp9");

async function waitForCameraStarts(count) {
  await driver.wait(async () => (await cameraStarts()).length >= count, 30000, `fewer than ${count} camera starts`);
  return cameraStarts();
}

/** The distinct frame digests of a recording driver's file: a u32 width, height and f32 rate, then a u64 time and digest per frame. */
async function recordedDigests(record) {
  const bytes = await fs.readFile(record).catch(() => Buffer.alloc(0));
  const digests = new Set();
  for (let at = 12; at + 16 <= bytes.length; at += 16) digests.add(bytes.readBigUInt64LE(at + 8));
  return digests;
}

const jpegUrl = async (file) => `data:image/jpeg;base64,${(await fs.readFile(file)).toString("base64")}`;

async function waitForLivePicture(file) {
  const wanted = await jpegUrl(file);
  await driver.wait(async () => (await previewSource(driver, "Live camera")) === wanted, 30000, `the preview does not show ${file}`);
}

const savedPath = async () => (await pageText(driver)).match(/Saved: (\S+)/)?.[1] ?? null;

async function waitForSavedPathOtherThan(previous) {
  let saved = null;
  await driver.wait(async () => (saved = await savedPath()) !== null && saved !== previous, 30000, "no new saved recording");
  return saved;
}

const playButtonDisabled = () =>
  driver.executeScript(`return document.querySelector('button[aria-label="Play"], button[aria-label="Pause"]').disabled`);
// Its dialog stops the camera capture when it closes, so it stays shut while live.
const recordNewVideoDisabled = () =>
  driver.executeScript(`return [...document.querySelectorAll("button")].find((b) => b.textContent.trim() === "Record New Video").disabled`);

test("the camera list leaves out the program's own camera and offers the others by id", { timeout: testTimeout }, async () => {
  await driver.wait(async () => (await driver.findElements(By.css('select[aria-label="Camera"] option'))).length > 0, 30000);
  const options = await driver.executeScript(
    `return [...document.querySelectorAll('select[aria-label="Camera"] option')].map((o) => [o.value, o.textContent]);`,
  );
  assert.deepEqual(options, [
    ["Desk Cam", "Desk Cam: USB 2.0"],
    ["Side Cam", "Side Cam"],
  ]);
  assert.equal(await driver.executeScript(`return document.getElementById("go-live-switch").disabled`), false);
});

test("going live stops the loop, switches the virtual camera on and shows the chosen camera", { timeout: testTimeout }, async () => {
  await pickFile(driver, path.join(clips, "small.mp4"));
  await waitForText(driver, "Loop 1/∞");
  assert.equal(await switchIsOn(driver, "virtual-camera-switch"), false);
  await driver.findElement(By.css('select[aria-label="Camera"] option[value="Side Cam"]')).click();

  assert.equal(await recordNewVideoDisabled(), false);
  await clickSwitch(driver, "go-live-switch");
  await waitForLivePicture(path.join(tool, "frame.jpg"));
  await waitForText(driver, "LIVE");
  await waitForText(driver, "Ready for apps to use");
  assert.ok(await switchIsOn(driver, "go-live-switch"));
  assert.equal(await recordNewVideoDisabled(), true);
  assert.ok(await switchIsOn(driver, "virtual-camera-switch"));
  await waitForNoText(driver, /Loop \d+\/∞/);
  assert.equal(await playButtonDisabled(), true);
  assert.equal(await driver.executeScript(`return document.querySelector('select[aria-label="Camera"]').disabled`), true);
  // The camera's frames reach the virtual camera: after black, the camera's picture.
  await waitForText(driver, /Frames: [1-9]/);
  await driver.wait(async () => (await recordedDigests(path.join(records, "camera-1.rec"))).size >= 2, 30000);

  const calls = await waitForCameraStarts(1);
  assert.equal(calls.length, 1);
  assert.equal(inputOf(calls[0]), "/dev/video7");
  assert.equal(isRecording(calls[0]), false);
  const log = await logLines(driver);
  const order = ["Virtual camera started successfully", "Live camera started"].map((text) => log.findIndex((line) => line.includes(text)));
  assert.ok(order[0] >= 0 && order[0] < order[1], `log order: ${order}`);
  await maybeScreenshot(session.app, "5-live");
});

test("a live recording goes to a file that becomes the loop clip", { timeout: testTimeout }, async () => {
  await clickButton(driver, "Record to File");
  await waitForText(driver, "REC");
  await waitForText(driver, "Recording to a file while still streaming to Zoom.");
  let calls = await waitForCameraStarts(2);
  assert.ok(isRecording(calls[1]));
  assert.equal(inputOf(calls[1]), "/dev/video7");
  await maybeScreenshot(session.app, "6-live-recording");

  await clickButton(driver, "Stop Recording");
  const saved = await waitForSavedPathOtherThan(null);
  await waitForNoText(driver, "REC");
  // The stand-in writes its clip only when asked to finish with "q".
  assert.deepEqual(await fs.readFile(saved), await fs.readFile(path.join(tool, "recording.webm")));
  assert.equal(path.dirname(saved), session.profile.tmp);
  // The recording replaced the preview: the preview comes back.
  calls = await waitForCameraStarts(3);
  assert.equal(isRecording(calls[2]), false);
  assert.ok((await logLines(driver)).some((line) => line.includes(`Live recording saved: ${saved}`)));

  await clickButton(driver, "Use as loop source");
  await waitForText(driver, /Name:\s*recording\.webm/);
  await waitForText(driver, "Loop 1/∞");
  assert.equal(await switchIsOn(driver, "go-live-switch"), false);
  await driver.wait(async () => (await previewSource(driver, "Video frame"))?.startsWith("data:image/jpeg;base64,"), 60000);
  assert.equal(await previewSource(driver, "Live camera"), null);
  assert.equal(await playButtonDisabled(), false);
  assert.equal(await recordNewVideoDisabled(), false);
});

test("leaving live mode during a recording keeps the recording", { timeout: testTimeout }, async () => {
  const before = await cameraStarts();
  const previous = await savedPath();
  await clickSwitch(driver, "go-live-switch");
  await waitForText(driver, "Record to File");
  await clickButton(driver, "Record to File");
  await waitForText(driver, "REC");

  await clickSwitch(driver, "go-live-switch");
  const saved = await waitForSavedPathOtherThan(previous);
  await driver.wait(async () => !(await switchIsOn(driver, "go-live-switch")), 30000);
  await waitForNoText(driver, "LIVE");
  assert.equal(await previewSource(driver, "Live camera"), null);
  assert.deepEqual(await fs.readFile(saved), await fs.readFile(path.join(tool, "recording.webm")));
  // Preview, recording, then the brief preview the recording's stop brings back.
  const calls = (await waitForCameraStarts(before.length + 3)).slice(before.length);
  assert.deepEqual(calls.map(isRecording), [false, true, false]);
});

test("a camera that vanishes while live leaves its last picture and a usable screen", { timeout: testTimeout }, async () => {
  await clickSwitch(driver, "go-live-switch");
  await waitForText(driver, "Record to File");
  await waitForLivePicture(path.join(tool, "frame.jpg"));
  const before = (await cameraStarts()).length;
  await fs.writeFile(path.join(tool, "unplugged"), "");

  // The capture ends with the tool's error; the page keeps the last picture and stays live.
  await driver.wait(async () => session.app.output().includes("/dev/video7: No such device"), 30000, "the capture did not end");
  await waitForLivePicture(path.join(tool, "frame.jpg"));
  assert.ok(await switchIsOn(driver, "go-live-switch"));

  // A recording of the vanished camera saves a path but no file: loading it fails in the log.
  await clickButton(driver, "Record to File");
  await waitForText(driver, "Stop Recording");
  await clickButton(driver, "Stop Recording");
  const saved = await waitForSavedPathOtherThan(await savedPath());
  await clickButton(driver, "Use as loop source");
  await driver.wait(
    async () => (await logLines(driver)).some((line) => line.includes("Failed to load recording as source:")),
    30000,
    "the failed load was not logged",
  );
  await assert.rejects(fs.access(saved));
  assert.equal(await switchIsOn(driver, "go-live-switch"), false);
  assert.ok((await cameraStarts()).length > before);

  // The loop still plays, and the camera works again once it is back.
  await clickButton(driver, "Play");
  await waitForText(driver, "Loop 1/∞");
  await fs.copyFile(path.join(clips, "other-frame.jpg"), path.join(tool, "frame.jpg"));
  await fs.rm(path.join(tool, "unplugged"));
  await clickSwitch(driver, "go-live-switch");
  await waitForLivePicture(path.join(clips, "other-frame.jpg"));
  await waitForNoText(driver, /Loop \d+\/∞/);
  await clickSwitch(driver, "go-live-switch");
  await waitForNoText(driver, "LIVE");
});
