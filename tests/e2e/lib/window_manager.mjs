// A window manager on the test display: without one, nothing can minimize a window under Xvfb.
import { exited, spawnOwned } from "./app.mjs";

const sleep = (ms) => new Promise((resolve) => setTimeout(resolve, ms));

function run(program, args, env) {
  return new Promise((resolve) => {
    const child = spawnOwned(program, args, { env, stdio: ["ignore", "pipe", "ignore"] });
    let stdout = "";
    child.stdout.on("data", (chunk) => (stdout += chunk));
    child.on("error", () => resolve({ code: -1, stdout }));
    child.on("exit", (code) => resolve({ code, stdout }));
  });
}

/** Starts openbox on `display` and resolves once it manages the screen. */
export async function startWindowManager(display) {
  const env = { PATH: process.env.PATH, DISPLAY: display.display, HOME: process.env.HOME };
  const manager = spawnOwned("openbox", ["--sm-disable"], { env, stdio: "ignore" });
  for (let attempt = 0; attempt < 100; attempt++) {
    if (manager.exitCode !== null) throw new Error("openbox ended at its start");
    const { stdout } = await run("xprop", ["-root", "_NET_SUPPORTING_WM_CHECK"], env);
    if (/window id #/.test(stdout)) break;
    await sleep(50);
  }
  return {
    async stop() {
      const ended = exited(manager);
      manager.kill("SIGTERM");
      await ended;
    },
  };
}
