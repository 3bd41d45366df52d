// The embedded page as the real window serves it: what a fetch() from the page sees.
import assert from "node:assert/strict";
import { after, before, test } from "node:test";
import { openWindow } from "./lib/app.mjs";

let session;

before(async () => {
  // A closed loopback port: the banner frame never leaves the machine.
  session = await openWindow({ settings: { ad_site_origin: "http://127.0.0.1:9" } });
});

after(() => session?.close());

test("every answer carries its content type as a header, which the body's type follows", async () => {
  const seen = await session.app.driver.executeAsyncScript(`
    const done = arguments[0];
    const script = document.querySelector('script[type="module"]').getAttribute("src");
    const sheet = document.querySelector('link[rel="stylesheet"]').getAttribute("href");
    const paths = ["/index.html", "/", script, sheet, "/splash-screen.png", "/placeholder.svg", "/robots.txt", "/no/such/page"];
    Promise.all(paths.map(async (path) => {
      const response = await fetch(path);
      const blob = await response.blob();
      return {
        path,
        header: response.headers.get("content-type"),
        blobType: blob.type,
        policy: response.headers.get("content-security-policy"),
        size: blob.size,
      };
    })).then(done, (error) => done(String(error)));`);
  assert.ok(Array.isArray(seen), String(seen));
  const expected = ["text/html", "text/html", "text/javascript", "text/css", "image/jpeg", "image/svg+xml", "text/plain", "text/html"];
  seen.forEach((answer, index) => {
    assert.equal(answer.header, expected[index], answer.path);
    assert.equal(answer.blobType, expected[index], answer.path);
    assert.equal(answer.policy, null, answer.path);
    assert.ok(answer.size > 0, answer.path);
  });
});
