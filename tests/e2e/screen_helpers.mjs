// Helpers for driving the main screen in the real window.
import fs from "node:fs/promises";
import path from "node:path";
import { By } from "selenium-webdriver";
import { exited, invoke, spawnOwned } from "./lib/app.mjs";

/** Runs ffmpeg to make a test clip; rejects with its error output. */
export async function makeClip(file, args) {
  const child = spawnOwned("ffmpeg", ["-loglevel", "error", "-y", ...args, file], { stdio: ["ignore", "ignore", "pipe"] });
  let stderr = "";
  child.stderr.on("data", (chunk) => (stderr += chunk));
  const [code] = await exited(child);
  if (code !== 0) throw new Error(`ffmpeg could not make ${file}: ${stderr}`);
  return file;
}

/** The hourly pop-up would open a real browser: mark it as just shown, then start the page afresh. */
export async function keepAdPopupAway(driver) {
  await driver.executeScript(
    "window.__beforeReload = true; localStorage.setItem('reeltwine.lastAdPopupShown', String(Date.now())); location.reload();",
  );
  // The reload starts after the script returns: wait for a new document, fully rendered.
  await driver.wait(
    () =>
      driver.executeScript(
        "return !window.__beforeReload && document.readyState === 'complete' && !!document.getElementById('auto-start-switch')",
      ),
    30000,
    "the page did not come back after the reload",
  );
}

export const pageText = (driver) => driver.executeScript("return document.body.innerText");

/** Waits until the page shows `text` (a string or a RegExp). */
export async function waitForText(driver, text, timeout = 60000) {
  const found = (body) => (typeof text === "string" ? body.includes(text) : text.test(body));
  let body = "";
  try {
    await driver.wait(async () => found((body = await pageText(driver))), timeout);
  } catch (error) {
    error.message += `\nwaiting for ${text}; the page shows:\n${body}`;
    throw error;
  }
}

export async function waitForNoText(driver, text, timeout = 60000) {
  const found = (body) => (typeof text === "string" ? body.includes(text) : text.test(body));
  await driver.wait(async () => !found(await pageText(driver)), timeout, `${text} stayed on the page`);
}

/** Picks a file through the hidden file input, as the file dialog would. */
export async function pickFile(driver, file) {
  await driver.findElement(By.id("video-file-input")).sendKeys(path.resolve(file));
}

/**
 * Takes the native side's frame batches until none has come for `quietMs`: the run has ended
 * and its queue (emptied only by the next start) holds nothing more for the page to show.
 */
export async function untilNoFrameBatches(driver, quietMs = 500, timeout = 30000) {
  let quietSince = Date.now();
  await driver.wait(
    async () => {
      const answer = await invoke(driver, "get_video_frame_batch");
      if (!answer.ok || answer.value !== null) quietSince = Date.now();
      return Date.now() - quietSince >= quietMs;
    },
    timeout,
    "frame batches kept coming",
  );
}

export const clickButton = (driver, name) =>
  driver.executeScript(
    `const wanted = arguments[0];
     const button = [...document.querySelectorAll("button")].find(
       (b) => b.getAttribute("aria-label") === wanted || b.textContent.trim() === wanted);
     if (!button) throw new Error("no button " + wanted);
     if (button.disabled) throw new Error("button " + wanted + " is disabled");
     button.click();`,
    name,
  );

export const clickSwitch = (driver, id) => driver.executeScript(`document.getElementById(arguments[0]).click();`, id);

export const switchIsOn = (driver, id) =>
  driver.executeScript(`return document.getElementById(arguments[0]).getAttribute("aria-checked") === "true";`, id);

/** The source of the picture the preview card shows under `alt`, or null. */
export const previewSource = (driver, alt) =>
  driver.executeScript(`return document.querySelector('img[alt="' + arguments[0] + '"]')?.src ?? null;`, alt);

/** Opens the in-page log and returns its lines. */
export async function logLines(driver) {
  return driver.executeScript(
    `const show = [...document.querySelectorAll("button")].find((b) => b.textContent.trim() === "Show");
     if (show) show.click();
     return new Promise((resolve) => setTimeout(() => resolve(document.querySelector("textarea")?.value.split("\\n") ?? []), 50));`,
  );
}

/** Saves a picture of the window once its pictures are decoded (a fresh one paints late). */
export async function settledScreenshot(app, file) {
  await app.driver.executeAsyncScript(
    `const done = arguments[0];
     Promise.all([...document.images].map((image) => image.decode().catch(() => {})))
       .then(() => requestAnimationFrame(() => requestAnimationFrame(() => done())));`,
  );
  await app.screenshot(file);
}

/** Saves a picture of the window where REELTWINE_SCREENSHOTS asks for it. */
export async function maybeScreenshot(app, name) {
  const folder = process.env.REELTWINE_SCREENSHOTS;
  if (!folder) return;
  await fs.mkdir(folder, { recursive: true });
  await settledScreenshot(app, path.join(folder, `${name}.png`));
}
