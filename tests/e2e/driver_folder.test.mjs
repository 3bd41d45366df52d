// The page cannot put a driver library where the program loads it from: the driver
// folder lies outside every folder the file-system plugin reaches.
import assert from "node:assert/strict";
import fs from "node:fs/promises";
import path from "node:path";
import { test } from "node:test";
import { invoke, openWindow } from "./lib/app.mjs";

// The start of an ELF shared object: enough to count as a driver library on disk.
const library = [127, 69, 76, 70, 2, 1, 1, 0];

async function plant(driver, folder) {
  const made = await invoke(driver, "plugin:fs|mkdir", { path: folder });
  const written = await invoke(driver, "plugin:fs|write_file", { path: path.join(folder, "softcam_x64.dll"), data: library });
  return { made, written };
}

async function driverState(driver) {
  return {
    available: await invoke(driver, "is_softcam_available"),
    status: await invoke(driver, "get_softcam_status"),
  };
}

const noDriver = {
  available: { ok: true, value: false },
  status: {
    ok: true,
    value:
      "Softcam Available: false\nDLL Path Error: No softcam DLL found\nStatus: Not available - run setup_softcam to install\n",
  },
};

test("a library the page writes in its folders is never taken for the driver", async () => {
  const session = await openWindow();
  try {
    const { driver, profile } = session;
    // Where the driver folder used to lie, inside the page's data folder: writable, but not the driver's.
    const formerFolder = path.join(profile.appData, "softcam");
    assert.deepEqual(await plant(driver, formerFolder), { made: { ok: true, value: null }, written: { ok: true, value: null } });

    const driverFolder = path.join(profile.data, "com.reeltwine.app.softcam");
    for (const folder of [driverFolder, path.join(profile.appData, "..", "com.reeltwine.app.softcam")]) {
      const { made, written } = await plant(driver, folder);
      assert.equal(made.ok, false, folder);
      assert.equal(written.ok, false, folder);
      assert.match(written.error, /outside the application's folders|must not contain/);
    }
    await assert.rejects(fs.access(driverFolder));
    assert.deepEqual(await driverState(driver), noDriver);
  } finally {
    await session.close();
  }
});

test("a driver folder set inside the data folder takes that folder out of the plugin's reach", async () => {
  const session = await openWindow({
    prepare: (profile) => ({ settings: { softcam_dir: path.join(profile.appData, "drivers") } }),
  });
  try {
    const { driver, profile } = session;
    const { made, written } = await plant(driver, path.join(profile.appData, "drivers"));
    assert.equal(made.ok, false);
    assert.match(written.error, /outside the application's folders/);
    assert.deepEqual(await driverState(driver), noDriver);
    // The other folders stay reachable.
    const note = path.join(profile.config, "com.reeltwine.app", "note.txt");
    assert.deepEqual(await invoke(driver, "plugin:fs|write_file", { path: note, data: [104, 105] }), { ok: true, value: null });
  } finally {
    await session.close();
  }
});
