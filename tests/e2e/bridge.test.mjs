// The page-to-native bridge in the real window.
import assert from "node:assert/strict";
import { after, before, test } from "node:test";
import { invoke, makeProfile, startApp, startDisplay } from "./lib/app.mjs";

let display;
let profile;
let app;

before(async () => {
  display = await startDisplay();
  profile = await makeProfile();
  app = await startApp({ display, profile, settings: { ad_site_origin: "https://ads.example.test" } });
});

after(async () => {
  await app?.quit();
  await display?.stop();
  await profile?.remove();
});

test("a command called from the page is answered through the bridge", async () => {
  const answer = await invoke(app.driver, "greet", { name: "Ada" });
  assert.deepEqual(answer, { ok: true, value: "Hello, Ada! You've been greeted from ReelTwine!" });
});
