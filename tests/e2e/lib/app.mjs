// Starts the real window under Xvfb and drives it with WebKitWebDriver, the way
// desktop web-view applications are tested. Reusable by every end-to-end test:
//
//   const session = await openWindow({ settings: { ad_site_origin: "http://127.0.0.1:1234" } });
//   await invoke(session.driver, "greet", { name: "x" });  // { ok: true, value } or { ok: false, error }
//   await session.app.screenshot("/tmp/shot.png");
//   await session.close();                                  // app, display and profile
//
// or step by step: startDisplay() (one Xvfb per test file), makeProfile() (fresh HOME, XDG
// folders and TMPDIR), startApp({ display, profile, ... }), app.quit(), display.stop().
//
// Every process started here ends with the test process, however that ends: a test file
// that is cancelled or times out is killed outright and runs no clean-up of its own.
import { spawn } from "node:child_process";
import { once } from "node:events";
import { accessSync, constants } from "node:fs";
import fs from "node:fs/promises";
import net from "node:net";
import os from "node:os";
import path from "node:path";
import { fileURLToPath } from "node:url";
import { Builder } from "selenium-webdriver";

const here = path.dirname(fileURLToPath(import.meta.url));
export const repoRoot = path.resolve(here, "../../..");
export const buildDir = process.env.REELTWINE_BUILD_DIR ?? path.join(repoRoot, "build");
export const automationProgram = path.join(buildDir, "bin", "reeltwine-automation");
export const productProgram = path.join(buildDir, "bin", "reeltwine");

const sleep = (ms) => new Promise((resolve) => setTimeout(resolve, ms));

/** The bound of one test (`test(name, { timeout: testTimeout }, ...)`): a hung wait fails it. */
export const testTimeout = 150_000;

function onPath(program) {
  for (const folder of (process.env.PATH ?? "").split(path.delimiter)) {
    const candidate = path.join(folder || ".", program);
    try {
      accessSync(candidate, constants.X_OK);
      return candidate;
    } catch {}
  }
  throw new Error(`${program} is not on the PATH`);
}

// The kernel sends the program SIGKILL when the process that started it goes, whatever the
// reason (setpriv --pdeathsig, util-linux): the one clean-up that a SIGKILL cannot skip.
const setpriv = onPath("setpriv");
const diesWithParent = (program, args) => [setpriv, ["--pdeathsig", "KILL", "--", program, ...args]];

/** `spawn` for a program that must not outlive the test process. */
export function spawnOwned(program, args = [], options = {}) {
  return spawn(...diesWithParent(program, args), options);
}

/**
 * The child's end as [code, signal], also when it has ended already. Take it before the step
 * that ends the child: an 'exit' that has passed is not heard again.
 */
export function exited(child) {
  if (child.exitCode !== null || child.signalCode !== null) return Promise.resolve([child.exitCode, child.signalCode]);
  return once(child, "exit");
}

// A process's parent and state from /proc/PID/stat (its name, in parentheses, may hold anything).
async function processState(pid) {
  const stat = await fs.readFile(`/proc/${pid}/stat`, "utf8").catch(() => null);
  if (stat === null) return null;
  const [state, parent] = stat.slice(stat.lastIndexOf(")") + 2).split(" ");
  return { state, parent: Number(parent) };
}

/** Whether the process runs (a zombie has ended; only its parent has not looked yet). */
export async function isRunning(pid) {
  const state = await processState(pid);
  return state !== null && state.state !== "Z";
}

async function childrenOf(pid) {
  const children = [];
  for (const entry of await fs.readdir("/proc")) {
    if (/^\d+$/.test(entry) && (await processState(entry))?.parent === pid) children.push(Number(entry));
  }
  return children;
}

async function untilEnded(pids, ms) {
  for (const deadline = Date.now() + ms; Date.now() < deadline; await sleep(100)) {
    const running = await Promise.all(pids.map(isRunning));
    if (!running.includes(true)) return;
  }
}

/** An Xvfb server of 1200x600 (the window's default size); `display` is ":N", `pid` its process. */
export async function startDisplay() {
  const server = spawnOwned("Xvfb", ["-displayfd", "3", "-screen", "0", "1200x600x24", "-nolisten", "tcp"], {
    stdio: ["ignore", "ignore", "pipe", "pipe"],
  });
  let stderr = "";
  server.stderr.on("data", (chunk) => (stderr += chunk));
  let text = "";
  for await (const chunk of server.stdio[3]) {
    text += chunk;
    if (text.includes("\n")) break;
  }
  const number = text.trim();
  if (!/^\d+$/.test(number)) throw new Error(`Xvfb did not start: ${stderr}`);
  return {
    display: `:${number}`,
    pid: server.pid,
    async stop() {
      const end = exited(server);
      server.kill("SIGTERM");
      await end;
    },
  };
}

/** A fresh HOME with its own XDG folders (data, config, cache, runtime, downloads) and TMPDIR. */
export async function makeProfile() {
  const root = await fs.mkdtemp(path.join(os.tmpdir(), "reeltwine-e2e-"));
  const profile = {
    root,
    home: path.join(root, "home"),
    data: path.join(root, "data"),
    config: path.join(root, "config"),
    cache: path.join(root, "cache"),
    runtime: path.join(root, "runtime"),
    downloads: path.join(root, "home", "Downloads"),
    tmp: path.join(root, "tmp"),
  };
  for (const folder of [profile.home, profile.data, profile.config, profile.cache, profile.downloads, profile.tmp]) {
    await fs.mkdir(folder, { recursive: true });
  }
  await fs.mkdir(profile.runtime, { mode: 0o700 });
  await fs.writeFile(path.join(profile.config, "user-dirs.dirs"), 'XDG_DOWNLOAD_DIR="$HOME/Downloads"\n');
  profile.appData = path.join(profile.data, "com.reeltwine.app");
  // WebKit's helper processes may still be writing their caches for a moment after the app ends.
  profile.remove = () => fs.rm(root, { recursive: true, force: true, maxRetries: 20, retryDelay: 100 });
  return profile;
}

/** The environment a program started in `profile` on `display` sees. */
export function profileEnvironment(display, profile, extra = {}) {
  return {
    PATH: process.env.PATH,
    LANG: "C.UTF-8",
    DISPLAY: display.display,
    HOME: profile.home,
    XDG_DATA_HOME: profile.data,
    XDG_CONFIG_HOME: profile.config,
    XDG_CACHE_HOME: profile.cache,
    XDG_RUNTIME_DIR: profile.runtime,
    TMPDIR: profile.tmp,
    NO_AT_BRIDGE: "1",
    GIO_USE_VFS: "local",
    ...extra,
  };
}

async function freePort() {
  const server = net.createServer();
  server.listen(0, "127.0.0.1");
  await once(server, "listening");
  const { port } = server.address();
  server.close();
  await once(server, "close");
  return port;
}

async function waitForPort(port, child, output) {
  for (let attempt = 0; attempt < 200; attempt++) {
    if (child.exitCode !== null) throw new Error(`WebKitWebDriver ended: ${output()}`);
    const connected = await new Promise((resolve) => {
      const socket = net.connect(port, "127.0.0.1");
      socket.once("connect", () => (socket.destroy(), resolve(true)));
      socket.once("error", () => resolve(false));
    });
    if (connected) return;
    await sleep(50);
  }
  throw new Error(`WebKitWebDriver did not listen on ${port}: ${output()}`);
}

/**
 * The program's options for settings given as { name: value }, a resource folder and
 * canned cameras given as { name: node } in listing order.
 */
export function programArguments({ settings = {}, resources, videoDevices = {}, extra = [] } = {}) {
  const args = [];
  if (resources) args.push("--resources", resources);
  for (const [name, value] of Object.entries(settings)) args.push("--setting", `${name}=${value}`);
  for (const [name, node] of Object.entries(videoDevices)) args.push("--video-device", `${name}=${node}`);
  return [...args, ...extra];
}

/**
 * Starts the test-only executable through WebKitWebDriver and opens a session on its
 * window. Resolves once the page's bridge is there.
 */
export async function startApp({ display, profile, settings, resources, videoDevices, extra, env = {}, binary = automationProgram }) {
  const port = await freePort();
  const driverProcess = spawnOwned("WebKitWebDriver", [`--port=${port}`, "--host=127.0.0.1"], {
    env: profileEnvironment(display, profile, env),
    stdio: ["ignore", "pipe", "pipe"],
  });
  let log = "";
  driverProcess.stdout.on("data", (chunk) => (log += chunk));
  driverProcess.stderr.on("data", (chunk) => (log += chunk));
  const output = () => log;
  await waitForPort(port, driverProcess, output);

  // The driver is the app's parent: the app goes with it.
  const [launcher, launcherArgs] = diesWithParent(binary, programArguments({ settings, resources, videoDevices, extra }));
  let driver;
  try {
    driver = await new Builder()
      .usingServer(`http://127.0.0.1:${port}`)
      .withCapabilities({
        browserName: "reeltwine",
        "webkitgtk:browserOptions": { binary: launcher, args: launcherArgs },
      })
      .build();
    await driver.wait(
      () => driver.executeScript("return document.readyState === 'complete' && !!window.__REELTWINE__"),
      30000,
      "the page and its bridge did not come up",
    );
  } catch (error) {
    driverProcess.kill("SIGKILL");
    error.message += `\n--- WebKitWebDriver and the app said:\n${log}`;
    throw error;
  }

  return {
    driver,
    profile,
    output,
    async screenshot(file) {
      await fs.writeFile(file, await driver.takeScreenshot(), "base64");
    },
    async quit() {
      const windows = await childrenOf(driverProcess.pid);
      try {
        await driver.quit();
      } finally {
        // The window closes by itself once its session has ended; the driver's end would kill it.
        await untilEnded(windows, 15000);
        const end = exited(driverProcess);
        driverProcess.kill("SIGTERM");
        await end;
      }
    },
  };
}

/**
 * A display, a fresh profile and the app started in them: the preamble of a test file.
 * `prepare(profile)` runs before the start and may answer more options for `startApp`.
 * Whatever was started is ended again when a step fails.
 */
export async function openWindow({ prepare, ...options } = {}) {
  const display = await startDisplay();
  let profile;
  try {
    profile = await makeProfile();
    const more = prepare ? await prepare(profile) : {};
    const app = await startApp({ display, profile, ...options, ...more });
    return {
      display,
      profile,
      app,
      driver: app.driver,
      async close() {
        try {
          await app.quit();
        } finally {
          await display.stop();
          await profile.remove();
        }
      },
    };
  } catch (error) {
    await display.stop();
    await profile?.remove();
    throw error;
  }
}

/** Calls a command through the page's bridge: { ok: true, value } or { ok: false, error }. */
export async function invoke(driver, command, args = {}) {
  return driver.executeAsyncScript(
    `const [command, argsJson, done] = arguments;
     // A result with byte arrays comes as a call body: 32-bit little-endian text length, the
     // JSON text, the count of arrays, each array's offset and length, then their bytes.
     const valueOf = (answer) => {
       if (typeof answer === "string") return JSON.parse(answer);
       const view = new DataView(answer.buffer, answer.byteOffset, answer.byteLength);
       const length = view.getUint32(0, true);
       const text = (from, to) => new TextDecoder().decode(answer.subarray(4 + from, 4 + to));
       const count = view.getUint32(4 + length, true);
       let json = "", from = 0, data = 8 + length + 8 * count;
       for (let i = 0; i < count; i++) {
         const offset = view.getUint32(8 + length + 8 * i, true), size = view.getUint32(12 + length + 8 * i, true);
         json += text(from, offset) + "[" + answer.subarray(data, data + size).join(",") + "]";
         from = offset + 2;
         data += size;
       }
       return JSON.parse(json + text(from, length));
     };
     window.__REELTWINE__.invoke(command, argsJson).then(
       (answer) => done({ ok: true, value: valueOf(answer) }),
       (error) => done({ ok: false, error: error instanceof Error ? error.message : String(error), isError: error instanceof Error }));`,
    command,
    JSON.stringify(args),
  );
}

/** Runs a program directly (no driver) and collects its exit code and output. */
export async function runProgram(program, { args = [], env, timeoutMs = 60000 } = {}) {
  const child = spawnOwned(program, args, { env, stdio: ["ignore", "pipe", "pipe"] });
  let stdout = "";
  let stderr = "";
  child.stdout.on("data", (chunk) => (stdout += chunk));
  child.stderr.on("data", (chunk) => (stderr += chunk));
  const timer = setTimeout(() => child.kill("SIGKILL"), timeoutMs);
  const [code, signal] = await exited(child);
  clearTimeout(timer);
  return { code, signal, stdout, stderr };
}
