// Page figures in the real window: a 50 MiB clip from the file input to its information
// card, and the web process's CPU while a clip plays with the metrics panel open.
// usage: node bench/page/main_screen_bench.mjs   (after the build; needs Xvfb and WebKitWebDriver)
import fs from "node:fs/promises";
import os from "node:os";
import path from "node:path";
import { makeProfile, startApp, startDisplay } from "../../tests/e2e/lib/app.mjs";
import {
  clickButton,
  keepAdPopupAway,
  makeClip,
  pickFile,
  waitForText,
} from "../../tests/e2e/screen_helpers.mjs";

const MiB = 1024 * 1024;
const CPU_SECONDS = 10;
const ticksPerSecond = 100; // USER_HZ on Linux

/** Every process below `root`, by reading the parent of each process in /proc. */
async function descendants(root) {
  const parents = new Map();
  for (const name of await fs.readdir("/proc")) {
    if (!/^\d+$/.test(name)) continue;
    const stat = await fs.readFile(`/proc/${name}/stat`, "utf8").catch(() => null);
    if (!stat) continue;
    const fields = stat.slice(stat.lastIndexOf(")") + 2).split(" ");
    parents.set(Number(name), { parent: Number(fields[1]), command: stat.slice(stat.indexOf("(") + 1, stat.lastIndexOf(")")) });
  }
  const found = [];
  const walk = (pid) => {
    for (const [child, info] of parents) {
      if (info.parent === pid) {
        found.push({ pid: child, command: info.command });
        walk(child);
      }
    }
  };
  walk(root);
  return found;
}

async function cpuSeconds(pid) {
  const stat = await fs.readFile(`/proc/${pid}/stat`, "utf8");
  const fields = stat.slice(stat.lastIndexOf(")") + 2).split(" ");
  return (Number(fields[11]) + Number(fields[12])) / ticksPerSecond; // utime + stime
}

/** CPU seconds of each thread of `pid`, summed by thread name (numbers in names dropped). */
async function threadSeconds(pid) {
  const byName = new Map();
  for (const task of await fs.readdir(`/proc/${pid}/task`).catch(() => [])) {
    const stat = await fs.readFile(`/proc/${pid}/task/${task}/stat`, "utf8").catch(() => null);
    if (!stat) continue;
    const name = stat.slice(stat.indexOf("(") + 1, stat.lastIndexOf(")")).replace(/[\d:]+$/, "").trim() || "?";
    const fields = stat.slice(stat.lastIndexOf(")") + 2).split(" ");
    byName.set(name, (byName.get(name) ?? 0) + (Number(fields[11]) + Number(fields[12])) / ticksPerSecond);
  }
  return byName;
}

const display = await startDisplay();
const profile = await makeProfile();
let app;
try {
  const clip = path.join(profile.root, "bench-50mib.mp4");
  // Lossless noise grows by about 0.3 MiB a frame; cut the clip at 50 MiB.
  await makeClip(clip, [
    "-f", "lavfi", "-i", "nullsrc=s=640x360:r=30,geq=lum='random(1)*255':cb=128:cr=128", "-t", "8",
    "-pix_fmt", "yuv420p", "-c:v", "libx264", "-qp", "0", "-preset", "ultrafast", "-fs", String(50 * MiB),
  ]);
  const size = (await fs.stat(clip)).size;

  app = await startApp({ display, profile, settings: { ad_site_origin: "http://127.0.0.1:9" } });
  await keepAdPopupAway(app.driver);
  // Auto Start off: the load alone is timed.
  await app.driver.executeScript(`document.getElementById("auto-start-switch").click();`);

  const started = performance.now();
  await pickFile(app.driver, clip);
  await waitForText(app.driver, /Video Information[\s\S]*Windows Compatible \(MP4\)/, 120000);
  const loadSeconds = (performance.now() - started) / 1000;
  console.log(`file input to VideoInfo on screen: ${(size / MiB).toFixed(1)} MiB in ${loadSeconds.toFixed(2)} s (${(size / 1e6 / loadSeconds).toFixed(1)} MB/s)`);

  // A clip of ordinary content for the playing figure (noise makes unusually large frames).
  const playing = path.join(profile.root, "playing.mp4");
  await makeClip(playing, [
    "-f", "lavfi", "-i", "testsrc2=s=1280x720:r=30", "-t", "20", "-pix_fmt", "yuv420p", "-c:v", "libx264",
  ]);
  await app.driver.executeScript(`document.getElementById("auto-start-switch").click();`);
  await pickFile(app.driver, playing);
  await waitForText(app.driver, /Name:\s*playing\.mp4/);
  await waitForText(app.driver, "Loop 1/∞");
  await clickButton(app.driver, "Metrics");
  await waitForText(app.driver, "Performance Metrics");
  const appPid = (await descendants(process.pid)).find((p) => p.command.startsWith("reeltwine"))?.pid;
  const webProcesses = appPid ? (await descendants(appPid)).filter((p) => p.command.startsWith("WebKitWebProces")) : [];
  if (webProcesses.length === 0) throw new Error("no web process found below the app");
  // Counts the pictures the preview shows, to tell a cheap page from one that falls behind.
  await app.driver.executeScript(
    `window.__framesShown = 0;
     new MutationObserver((changes) => { for (const change of changes) if (change.target.alt === "Video frame") window.__framesShown++; })
       .observe(document.body, { attributes: true, attributeFilter: ["src"], subtree: true });`,
  );
  const before = await Promise.all(webProcesses.map((p) => cpuSeconds(p.pid)));
  const threadsBefore = await Promise.all(webProcesses.map((p) => threadSeconds(p.pid)));
  const appBefore = await cpuSeconds(appPid);
  await new Promise((resolve) => setTimeout(resolve, CPU_SECONDS * 1000));
  const after = await Promise.all(webProcesses.map((p) => cpuSeconds(p.pid)));
  const threadsAfter = await Promise.all(webProcesses.map((p) => threadSeconds(p.pid)));
  const appAfter = await cpuSeconds(appPid);
  const web = after.reduce((sum, value, i) => sum + value - before[i], 0) / CPU_SECONDS;
  const shown = (await app.driver.executeScript("return window.__framesShown")) / CPU_SECONDS;
  console.log(`web process CPU while playing with the metrics panel open: ${web.toFixed(3)} s per s (over ${CPU_SECONDS} s, ${shown.toFixed(1)} frames shown per s, load average ${os.loadavg()[0].toFixed(1)} on ${os.cpus().length} cores)`);
  // Where it goes: the main thread runs the page's script, style, layout and paint.
  const threads = new Map();
  threadsAfter.forEach((names, i) => {
    for (const [name, seconds] of names) threads.set(name, (threads.get(name) ?? 0) + seconds - (threadsBefore[i].get(name) ?? 0));
  });
  const busy = [...threads].filter(([, seconds]) => seconds > 0).sort((a, b) => b[1] - a[1]);
  console.log(`  by thread: ${busy.map(([name, seconds]) => `${name} ${(seconds / CPU_SECONDS).toFixed(3)}`).join(", ")}`);
  console.log(`native side CPU meanwhile (ffmpeg not counted): ${((appAfter - appBefore) / CPU_SECONDS).toFixed(3)} s per s`);
} finally {
  await app?.quit();
  await display.stop();
  await profile.remove();
}
