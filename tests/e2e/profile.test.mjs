// What the window keeps in the user's folders: page storage across restarts, downloads,
// and addresses handed to the desktop's default application.
import assert from "node:assert/strict";
import fs from "node:fs/promises";
import path from "node:path";
import { after, before, test } from "node:test";
import { By } from "selenium-webdriver";
import { invoke, makeProfile, startApp, startDisplay, testTimeout } from "./lib/app.mjs";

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

test("local storage survives a restart", { timeout: testTimeout }, async () => {
  const first = await startApp({ display, profile });
  try {
    await first.driver.executeScript(`localStorage.setItem("reeltwine.e2e", "kept " + location.origin)`);
  } finally {
    await first.quit();
  }
  const second = await startApp({ display, profile });
  try {
    assert.equal(await second.driver.executeScript(`return localStorage.getItem("reeltwine.e2e")`), "kept reeltwine://app");
  } finally {
    await second.quit();
  }
});

// A stand-in default browser: GIO finds it through the profile's XDG folders.
async function installRecordingBrowser() {
  const record = path.join(profile.root, "opened.txt");
  const program = path.join(profile.root, "record-url");
  await fs.writeFile(program, `#!/bin/sh\nprintf '%s\\n' "$1" >> '${record}'\n`, { mode: 0o755 });
  const applications = path.join(profile.data, "applications");
  await fs.mkdir(applications, { recursive: true });
  await fs.writeFile(
    path.join(applications, "recording-browser.desktop"),
    `[Desktop Entry]\nType=Application\nName=Recording Browser\nExec=${program} %u\n` +
      "MimeType=x-scheme-handler/http;x-scheme-handler/https;x-scheme-handler/mailto;\n",
  );
  await fs.writeFile(
    path.join(profile.config, "mimeapps.list"),
    "[Default Applications]\n" +
      ["http", "https", "mailto"].map((scheme) => `x-scheme-handler/${scheme}=recording-browser.desktop\n`).join(""),
  );
  return async () => (await fs.readFile(record, "utf8").catch(() => "")).split("\n").filter(Boolean);
}

async function eventually(read, predicate, what) {
  for (let attempt = 0; attempt < 100; attempt++) {
    const value = await read();
    if (predicate(value)) return value;
    await new Promise((resolve) => setTimeout(resolve, 100));
  }
  assert.fail(`${what}: ${JSON.stringify(await read())}`);
}

test("the opener hands web addresses and other-origin links to the default application", { timeout: testTimeout }, async () => {
  const opened = await installRecordingBrowser();
  const app = await startApp({ display, profile });
  try {
    assert.deepEqual(await invoke(app.driver, "plugin:opener|open_url", { url: "https://example.com/ads/popup" }), {
      ok: true,
      value: null,
    });
    await eventually(opened, (urls) => urls.includes("https://example.com/ads/popup"), "open_url was not handed over");

    await app.driver.executeScript(`
      const link = document.createElement("a");
      link.id = "e2e-link";
      link.href = "https://example.com/from-a-link";
      link.target = "_blank";
      link.textContent = "outside link";
      link.style = "position:fixed;top:0;left:0;z-index:99999;background:white;font-size:40px";
      document.body.appendChild(link);`);
    await app.driver.findElement(By.id("e2e-link")).click();
    await eventually(opened, (urls) => urls.includes("https://example.com/from-a-link"), "the link was not handed over");
    assert.equal(await app.driver.executeScript("return location.href"), "reeltwine://app/index.html");
  } finally {
    await app.quit();
  }
});

test("downloads go to the download folder and never replace a file", { timeout: testTimeout }, async () => {
  const existing = path.join(profile.downloads, "reeltwine-log.txt");
  await fs.writeFile(existing, "older log");
  const app = await startApp({ display, profile });
  try {
    await app.driver.executeScript(`
      const link = document.createElement("a");
      link.href = URL.createObjectURL(new Blob(["LOG: exported line\\n"], { type: "text/plain" }));
      link.download = "reeltwine-log.txt";
      document.body.appendChild(link);
      link.click();`);
    const saved = path.join(profile.downloads, "reeltwine-log (1).txt");
    await eventually(() => fs.readFile(saved, "utf8").catch(() => ""), (text) => text === "LOG: exported line\n",
      "the download did not arrive");
    assert.equal(await fs.readFile(existing, "utf8"), "older log");
  } finally {
    await app.quit();
  }
});
