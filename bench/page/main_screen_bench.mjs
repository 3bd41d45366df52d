// Page figures in the real window: a 50 MiB clip from the file input to its information
// card; the upload roads beside a fetch() posting the same bytes to the app's own scheme;
// and the web process's CPU while a 1080p30 clip plays with the metrics panel open, beside
// its painting floor: the same page showing the same frames replayed from memory, with
// the native side not called (each picture made unique, as every one is while playing).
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

/** Web-process CPU seconds per second over CPU_SECONDS, with where it went. */
async function measureWebProcess(appPid) {
  const webProcesses = (await descendants(appPid)).filter((p) => p.command.startsWith("WebKitWebProces"));
  if (webProcesses.length === 0) throw new Error("no web process found below the app");
  const before = await Promise.all(webProcesses.map((p) => cpuSeconds(p.pid)));
  const threadsBefore = await Promise.all(webProcesses.map((p) => threadSeconds(p.pid)));
  const appBefore = await cpuSeconds(appPid);
  await new Promise((resolve) => setTimeout(resolve, CPU_SECONDS * 1000));
  const after = await Promise.all(webProcesses.map((p) => cpuSeconds(p.pid)));
  const threadsAfter = await Promise.all(webProcesses.map((p) => threadSeconds(p.pid)));
  const appAfter = await cpuSeconds(appPid);
  const threads = new Map();
  threadsAfter.forEach((names, i) => {
    for (const [name, seconds] of names) threads.set(name, (threads.get(name) ?? 0) + seconds - (threadsBefore[i].get(name) ?? 0));
  });
  const busy = [...threads].filter(([, seconds]) => seconds > 0).sort((a, b) => b[1] - a[1]);
  return {
    web: after.reduce((sum, value, i) => sum + value - before[i], 0) / CPU_SECONDS,
    threads: busy.map(([name, seconds]) => `${name} ${(seconds / CPU_SECONDS).toFixed(3)}`).join(", "),
    native: (appAfter - appBefore) / CPU_SECONDS,
  };
}

async function framesShownPerSecond(driver, during) {
  await driver.executeScript("window.__framesShown = 0; window.__callsMade = 0");
  const result = await during();
  const [shown, calls] = await driver.executeScript("return [window.__framesShown, window.__callsMade]");
  return { ...result, shown: shown / CPU_SECONDS, calls: calls / CPU_SECONDS };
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

  // The upload roads as the page drives them (its call body of the bytes included), beside a
  // fetch() posting the same bytes to the app's own scheme (refused once they have arrived).
  const wholeClip = path.join(profile.root, "whole-8mib.mp4");
  await makeClip(wholeClip, [
    "-f", "lavfi", "-i", "nullsrc=s=640x360:r=30,geq=lum='random(1)*255':cb=128:cr=128", "-t", "4",
    "-pix_fmt", "yuv420p", "-c:v", "libx264", "-qp", "0", "-preset", "ultrafast", "-fs", String(8 * MiB),
  ]);
  const roads = await app.driver.executeAsyncScript(
    `const [base64, chunkedMiB, done] = arguments;
     const bridge = window.__REELTWINE__;
     const binary = atob(base64);
     const clip = new Uint8Array(binary.length);
     for (let i = 0; i < binary.length; i++) clip[i] = binary.charCodeAt(i);
     // The page's own way of sending bytes: a call body, the JSON text with "[]" where the
     // bytes go and the bytes beside it (ui/src/lib/native.ts).
     const utf8 = new TextEncoder();
     const callBody = (before, bytes, after) => {
       const head = utf8.encode(before), tail = utf8.encode(after);
       const textLength = head.length + 2 + tail.length;
       const body = new Uint8Array(16 + textLength + bytes.length);
       const view = new DataView(body.buffer);
       view.setUint32(0, textLength, true);
       body.set(head, 4);
       body.set(utf8.encode("[]"), 4 + head.length);
       body.set(tail, 6 + head.length);
       view.setUint32(4 + textLength, 1, true);
       view.setUint32(8 + textLength, head.length, true);
       view.setUint32(12 + textLength, bytes.length, true);
       body.set(bytes, 16 + textLength);
       return body;
     };
     const mbps = (bytes, ms) => bytes / 1e6 / (ms / 1000);
     const posted = async (bytes) => {
       const started = performance.now();
       await fetch("/__bridge/bench", { method: "POST", body: bytes }).catch(() => {});
       return mbps(bytes.length, performance.now() - started);
     };
     (async () => {
       // The whole road three times, and the fetch as often: medians, a single call of a few
       // tens of milliseconds being at the mercy of one collection of garbage.
       const median = (values) => values.sort((a, b) => a - b)[1];
       const wholes = [], wholeFetches = [];
       let started;
       for (let run = 0; run < 3; run++) {
         started = performance.now();
         await bridge.invoke("stream_upload_and_load_video", callBody('{"filename":"whole.mp4","fileData":', clip, "}"));
         wholes.push(mbps(clip.length, performance.now() - started));
         wholeFetches.push(await posted(clip));
       }
       const whole = median(wholes), wholeFetch = median(wholeFetches);

       const chunk = 1048576;
       const data = new Uint8Array(chunkedMiB * chunk);
       for (let at = 0; at < data.length; at += clip.length) data.set(clip.subarray(0, Math.min(clip.length, data.length - at)), at);
       started = performance.now();
       const session = JSON.parse(await bridge.invoke("start_stream_upload",
         JSON.stringify({ filename: "chunked.mp4", fileSize: data.length, chunkSize: chunk })));
       for (let index = 0; index < chunkedMiB; index++) {
         await bridge.invoke("upload_chunk_stream", callBody('{"request":{"upload_id":' + JSON.stringify(session.upload_id) +
           ',"chunk_index":' + index + ',"chunk_data":', data.subarray(index * chunk, (index + 1) * chunk),
           ',"is_final_chunk":' + (index === chunkedMiB - 1) + "}}"));
       }
       const chunked = mbps(data.length, performance.now() - started);
       const chunkedFetch = await posted(data);
       return { size: clip.length, whole, wholeFetch, chunked, chunkedFetch };
     })().then(done, (error) => done({ error: String(error && error.message || error) }));`,
    (await fs.readFile(wholeClip)).toString("base64"),
    64,
  );
  if (roads.error) throw new Error(`upload roads: ${roads.error}`);
  console.log(`upload, whole (${(roads.size / MiB).toFixed(1)} MiB, median of 3): ${roads.whole.toFixed(1)} MB/s beside a fetch() posting the same bytes to the app's scheme: ${roads.wholeFetch.toFixed(1)} MB/s (${(roads.whole / roads.wholeFetch).toFixed(2)} ×)`);
  console.log(`upload, chunked (64 MiB in 1 MiB chunks): ${roads.chunked.toFixed(1)} MB/s beside a fetch() posting the same bytes: ${roads.chunkedFetch.toFixed(1)} MB/s (${(roads.chunked / roads.chunkedFetch).toFixed(2)} ×)`);

  // A clip of ordinary content for the playing figure (noise makes unusually large frames).
  const playing = path.join(profile.root, "playing.mp4");
  await makeClip(playing, [
    "-f", "lavfi", "-i", "testsrc2=s=1920x1080:r=30", "-t", "20", "-pix_fmt", "yuv420p", "-c:v", "libx264",
    "-preset", "veryfast",
  ]);
  await app.driver.executeScript(`document.getElementById("auto-start-switch").click();`);
  await pickFile(app.driver, playing);
  await waitForText(app.driver, /Name:\s*playing\.mp4/);
  await waitForText(app.driver, "Loop 1/∞");
  await clickButton(app.driver, "Metrics");
  await waitForText(app.driver, "Performance Metrics");
  const appPid = (await descendants(process.pid)).find((p) => p.command.startsWith("reeltwine"))?.pid;
  if (!appPid) throw new Error("no app process found");
  // Settles first, as the floor does while its record is made: the page's scripts compiled.
  await new Promise((resolve) => setTimeout(resolve, 4000));
  // Counts the pictures the preview shows, to tell a cheap page from one that falls behind.
  await app.driver.executeScript(
    `window.__framesShown = 0;
     window.__callsMade = 0;
     document.addEventListener("reeltwine-invoke", () => window.__callsMade++, { capture: true });
     new MutationObserver((changes) => { for (const change of changes) if (change.target.alt === "Video frame") window.__framesShown++; })
       .observe(document.body, { attributes: true, attributeFilter: ["src"], subtree: true });`,
  );
  const live = await framesShownPerSecond(app.driver, () => measureWebProcess(appPid));

  // The painting floor. First the page's calls and answers are recorded as they cross
  // between the page's world and the relay; then each call is caught before the relay sees
  // it and answered from that record: frame batches at the pace they came, every other
  // command with its recorded answers in turn.
  await app.driver.executeScript(
    `const record = { commands: new Map(), answers: [], started: performance.now() };
     window.__bridgeRecord = record;
     document.addEventListener("reeltwine-invoke", (event) => record.commands.set(event.detail[0], event.detail[1]));
     document.addEventListener("reeltwine-answer", (event) => {
       const detail = event.detail;
       const [id, reply] = typeof detail === "string"
         ? [Number(detail.slice(0, detail.indexOf(" "))), detail.slice(detail.indexOf(" ") + 1)] : detail;
       const command = record.commands.get(id);
       if (command !== undefined && (reply instanceof Uint8Array || reply[0] !== "f"))
         record.answers.push([performance.now() - record.started, command, reply]);
     });`,
  );
  await new Promise((resolve) => setTimeout(resolve, 4000));
  const recorded = await app.driver.executeScript(
    `const record = window.__bridgeRecord;
     const answers = record.answers;
     record.answers = [];
     window.__bridgeRecord = null;
     // An answer crosses as "s" and its JSON text, or as "b" and its call body (ui/src/lib/native.ts)
     // in Base64. The floor is given the call bodies as bytes, undoing the Base64 that the
     // page world would: the transport's work is not the page's.
     const bytesOf = (text) => Uint8Array.fromBase64 ? Uint8Array.fromBase64(text)
       : Uint8Array.from(atob(text), (c) => c.charCodeAt(0));
     for (const entry of answers) if (typeof entry[2] === "string" && entry[2][0] === "b") entry[2] = bytesOf(entry[2].slice(1));
     const batches = answers.filter(([, command, body]) => command === "get_video_frame_batch" && body !== "snull");
     // Every picture shown is new, as while playing: a picture shown before would come from
     // the web view's cache of loaded addresses, not be loaded and decoded again. A body's
     // JPEGs are made unique in their JFIF header's pixel density, which no decoder reads.
     let stamp = 0;
     const stamped = { pictures: 0, left: 0 };
     const freshBody = (body) => {
       const copy = body.slice();
       const view = new DataView(copy.buffer);
       const textLength = view.getUint32(0, true);
       const count = view.getUint32(4 + textLength, true);
       let at = 8 + textLength + 8 * count;
       for (let index = 0; index < count; index++) {
         const length = view.getUint32(12 + textLength + 8 * index, true);
         const jfif = length > 18 && copy[at + 2] === 0xff && copy[at + 3] === 0xe0 &&
           String.fromCharCode(...copy.subarray(at + 6, at + 11)) === "JFIF\0";
         if (jfif) {
           stamp = (stamp + 1) >>> 0;
           copy[at + 13] = 0; // density without units: an aspect ratio only
           view.setUint16(at + 14, (stamp >>> 16) + 1);
           view.setUint16(at + 16, (stamp & 0xffff) + 1);
           stamped.pictures++;
         } else stamped.left++;
         at += length;
       }
       return copy;
     };
     window.__floorStamped = stamped;
     const others = {};
     for (const [, command, body] of answers) if (command !== "get_video_frame_batch") (others[command] ??= []).push(body);
     const t0 = batches.length ? batches[0][0] : 0;
     const span = batches.length ? batches[batches.length - 1][0] - t0 + 1000 / 30 : 0;
     const replay = { passed: 0, served: 0, clock: null };
     window.__floorReplay = replay;
     const answer = (id, body) => document.dispatchEvent(new CustomEvent("reeltwine-answer",
       { detail: typeof body === "string" ? id + " " + body : [id, body] }));
     const turns = {};
     window.addEventListener("reeltwine-invoke", (event) => {
       const [id, command] = event.detail;
       let body;
       if (command === "get_video_frame_batch" && batches.length) {
         const now = performance.now();
         if (replay.clock === null) replay.clock = now;
         const k = replay.served;
         const due = replay.clock + Math.floor(k / batches.length) * span + batches[k % batches.length][0] - t0;
         body = now >= due ? (replay.served++, freshBody(batches[k % batches.length][2])) : "snull";
       } else if (others[command]) {
         const turn = turns[command] = ((turns[command] ?? -1) + 1) % others[command].length;
         body = others[command][turn];
       } else {
         replay.passed++;
         return; // never seen while recording: let it through, and count it
       }
       event.stopImmediatePropagation();
       queueMicrotask(() => answer(id, body));
     }, { capture: true });
     const batchBytes = batches.reduce((sum, [, , body]) => sum + body.length, 0) / Math.max(1, batches.length);
     return { batches: batches.length, batchBytes, commands: Object.keys(others) };`,
  );
  const floor = await framesShownPerSecond(app.driver, () => measureWebProcess(appPid));
  const [passed, stamped] = await app.driver.executeScript("return [window.__floorReplay.passed, window.__floorStamped]");

  const load = `load average ${os.loadavg()[0].toFixed(1)} on ${os.cpus().length} cores`;
  console.log(`web process CPU while a 1080p30 clip plays with the metrics panel open: ${live.web.toFixed(3)} s per s (over ${CPU_SECONDS} s, ${live.shown.toFixed(1)} frames shown per s, ${live.calls.toFixed(0)} calls per s, ${load})`);
  console.log(`  by thread: ${live.threads}`);
  console.log(`  native side CPU meanwhile (ffmpeg not counted): ${live.native.toFixed(3)} s per s`);
  console.log(`its painting floor, the same frames from memory: ${floor.web.toFixed(3)} s per s (${floor.shown.toFixed(1)} frames shown per s, ${floor.calls.toFixed(0)} calls per s, ${recorded.batches} batches recorded of ${(recorded.batchBytes / 1024).toFixed(0)} KiB each, answers from memory for ${recorded.commands.join(", ")}; ${passed} calls let through; ${stamped.pictures} pictures made unique, ${stamped.left} not)`);
  console.log(`  by thread: ${floor.threads}`);
  console.log(`playing / floor: ${(live.web / floor.web).toFixed(2)} ×`);
} finally {
  await app?.quit();
  await display.stop();
  await profile.remove();
}
