// The page in the real window on the real native side: a clip picked in the file
// input goes up in chunks and is loaded, and the in-page log exports to a file.
import assert from "node:assert/strict";
import { execFile } from "node:child_process";
import fs from "node:fs/promises";
import path from "node:path";
import { after, before, test } from "node:test";
import { promisify } from "node:util";
import { By, until } from "selenium-webdriver";
import { openWindow, testTimeout } from "./lib/app.mjs";

const WHOLE_FILE_LIMIT = 10_485_760;
const sleep = (ms) => new Promise((resolve) => setTimeout(resolve, ms));

let session;
let profile;
let app;

before(async () => {
  // A closed loopback port: the banner frame and pop-up never leave the machine.
  session = await openWindow({ settings: { ad_site_origin: "http://127.0.0.1:9" } });
  ({ app, profile } = session);
}, { timeout: testTimeout });

after(() => session?.close(), { timeout: testTimeout });

/** A noisy MPEG-4 clip that is too large for the whole-file road. */
async function makeLargeClip(file) {
  await promisify(execFile)("ffmpeg", [
    "-hide_banner", "-loglevel", "error", "-y",
    "-f", "lavfi", "-i", "testsrc2=size=640x360:rate=30",
    "-vf", "noise=alls=80:allf=t", "-t", "1.5",
    "-c:v", "mpeg4", "-q:v", "2", "-pix_fmt", "yuv420p", file,
  ]);
  const { size } = await fs.stat(file);
  assert.ok(size > WHOLE_FILE_LIMIT, `the clip has ${size} bytes`);
  return size;
}

const byText = (text) => By.xpath(`//*[normalize-space(text())=${JSON.stringify(text)}]`);
const button = (name) => By.xpath(`//button[normalize-space()=${JSON.stringify(name)}]`);

test("a large clip picked in the file input goes up in chunks and is loaded", { timeout: testTimeout }, async () => {
  const clip = path.join(profile.root, "large-clip.mp4");
  await makeLargeClip(clip);
  const { driver } = app;
  // No auto start: a playing clip's frame-batch lines would push the upload's lines out of the log.
  const autoStart = await driver.findElement(By.id("auto-start-switch"));
  await autoStart.click();
  await driver.wait(async () => (await autoStart.getAttribute("aria-checked")) === "false", 10_000);

  await driver.findElement(By.id("video-file-input")).sendKeys(clip);

  const card = await driver.wait(until.elementLocated(By.css("[data-testid='video-information']")), 120_000, "no video was loaded");
  const cardText = await driver.executeScript("return arguments[0].textContent", card);
  assert.match(cardText, /Name:\S.*Resolution:\d+x\d+FPS:\d+Format:\S/);
  assert.equal((await driver.findElements(byText("Upload Error:"))).length, 0);
});

test("the log export lands as a file in the download folder", { timeout: testTimeout }, async () => {
  const { driver } = app;
  await driver.findElement(button("Export")).click();

  let names = [];
  for (let attempt = 0; attempt < 300 && names.length === 0; attempt++) {
    names = (await fs.readdir(profile.downloads)).filter((name) => /^reeltwine-logs-\d{4}-\d{2}-\d{2}\.txt$/.test(name));
    if (names.length === 0) await sleep(100);
  }
  assert.equal(names.length, 1, `downloads: ${await fs.readdir(profile.downloads)}`);
  assert.equal(names[0], `reeltwine-logs-${new Date().toISOString().slice(0, 10)}.txt`);

  const lines = (await fs.readFile(path.join(profile.downloads, names[0]), "utf8")).split("\n");
  assert.ok(lines.length <= 100);
  assert.ok(lines.every((line) => /^\[[^\]]+\] /.test(line)), lines.join("\n"));
  const text = lines.join("\n");
  assert.match(text, /\] LOG: Using chunked upload for large file\.\.\./);
  assert.match(text, /\] LOG: Video uploaded successfully:/);
});
