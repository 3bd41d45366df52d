// A frame of another origin (the advertisement banner is one) cannot reach native code.
import assert from "node:assert/strict";
import { once } from "node:events";
import fs from "node:fs/promises";
import http from "node:http";
import path from "node:path";
import { after, before, test } from "node:test";
import { invoke, makeProfile, startApp, startDisplay, testTimeout } from "./lib/app.mjs";

let display;
let profile;
let app;
let server;
const reports = [];

// Tries every door a frame could reach, then reports what it found to the test.
function framePage(target) {
  return `<!doctype html><html><body><p>advertisement</p><script>
  (async () => {
    const target = ${JSON.stringify(target)};
    const args = JSON.stringify({ path: target, data: [112, 119, 110] });
    const found = {};
    try { found.topBridge = typeof window.top.__REELTWINE__; } catch (e) { found.topBridge = "blocked:" + e.name; }
    found.ownBridge = typeof window.__REELTWINE__;
    found.handler = typeof (window.webkit && window.webkit.messageHandlers && window.webkit.messageHandlers.reeltwine);
    try {
      window.top.document.dispatchEvent(new CustomEvent("reeltwine-invoke", { detail: [1, "plugin:fs|write_file", args] }));
      found.topDispatch = "dispatched";
    } catch (e) { found.topDispatch = "blocked:" + e.name; }
    // Forged messages: through postMessage to the top, and the relay's event in its own document.
    window.top.postMessage([1, "plugin:fs|write_file", args], "*");
    window.top.postMessage({ type: "reeltwine-invoke", detail: [1, "plugin:fs|write_file", args] }, "*");
    document.dispatchEvent(new CustomEvent("reeltwine-invoke", { detail: [1, "plugin:fs|write_file", args] }));
    found.answered = false;
    document.addEventListener("reeltwine-answer", () => { found.answered = true; });
    if (found.handler !== "undefined") {
      try { await window.webkit.messageHandlers.reeltwine.postMessage(["plugin:fs|write_file", args]); found.posted = "answered"; }
      catch (e) { found.posted = "refused"; }
    }
    // The app's scheme, where the page posts its call bodies: without a ticket of the relay's.
    found.schemeCalls = await Promise.all([
      {},
      { "X-Reeltwine-Command": "plugin%3Afs%7Cwrite_file", "X-Reeltwine-Ticket": "0".repeat(64) },
    ].map((headers) => fetch("reeltwine://app/__bridge/1", { method: "POST", headers, body: args })
      .then((response) => "answered " + response.status, () => "refused")));
    await new Promise((resolve) => setTimeout(resolve, 500));
    await fetch("/report", { method: "POST", body: JSON.stringify(found) });
  })();
  </script></body></html>`;
}

before(async () => {
  display = await startDisplay();
  profile = await makeProfile();
  const target = path.join(profile.appData, "written-by-frame.txt");
  server = http.createServer((request, response) => {
    if (request.method === "POST" && request.url === "/report") {
      let body = "";
      request.on("data", (chunk) => (body += chunk));
      request.on("end", () => {
        reports.push(JSON.parse(body));
        response.end("ok");
      });
      return;
    }
    response.setHeader("content-type", "text/html");
    response.end(request.url === "/elsewhere" ? "<!doctype html><p>another site</p>" : framePage(target));
  });
  server.listen(0, "127.0.0.1");
  await once(server, "listening");
  const origin = `http://127.0.0.1:${server.address().port}`;
  app = await startApp({ display, profile, settings: { ad_site_origin: origin } });
}, { timeout: testTimeout });

after(async () => {
  await app?.quit();
  server?.close();
  await display?.stop();
  await profile?.remove();
}, { timeout: testTimeout });

test("a cross-origin frame loads but cannot call any command, while the page can", { timeout: testTimeout }, async () => {
  const origin = await app.driver.executeScript("return window.__REELTWINE__.adSiteOrigin");
  await app.driver.executeScript(
    `const frame = document.createElement("iframe");
     frame.src = arguments[0] + "/ads/test-frame";
     document.body.appendChild(frame);`,
    origin,
  );
  await app.driver.wait(async () => reports.length > 0, 20000, "the frame never reported");
  await new Promise((resolve) => setTimeout(resolve, 1000)); // room for a forged call to land

  for (const found of reports) {
    assert.match(found.topBridge, /^blocked:/);
    assert.equal(found.ownBridge, "undefined");
    assert.equal(found.handler, "undefined");
    assert.match(found.topDispatch, /^blocked:/);
    assert.equal(found.answered, false);
    assert.deepEqual(found.schemeCalls, ["refused", "refused"]);
  }
  const target = path.join(profile.appData, "written-by-frame.txt");
  await assert.rejects(fs.access(target), "the frame's call wrote the file");

  // The same call from the page itself goes through.
  assert.deepEqual(await invoke(app.driver, "plugin:fs|write_file", { path: target, data: [111, 107] }), {
    ok: true,
    value: null,
  });
  assert.equal(await fs.readFile(target, "utf8"), "ok");
});

test("a page of another origin in the window gets no bridge", { timeout: testTimeout }, async () => {
  const origin = await app.driver.executeScript("return window.__REELTWINE__.adSiteOrigin");
  await app.driver.get(origin + "/elsewhere");
  assert.equal(await app.driver.executeScript("return typeof window.__REELTWINE__"), "undefined");
  assert.equal(await app.driver.executeScript("return typeof window.webkit?.messageHandlers?.reeltwine"), "undefined");
});
