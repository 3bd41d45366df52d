// The page-to-native bridge in the real window.
import assert from "node:assert/strict";
import fs from "node:fs/promises";
import path from "node:path";
import { after, before, test } from "node:test";
import { invoke, openWindow, testTimeout } from "./lib/app.mjs";
import { makeClip } from "./screen_helpers.mjs";

// Writes and reads call bodies in the window: the JSON text with "[]" where each byte array
// stands and the bytes beside it, 32-bit little-endian lengths (the page's own form).
// encode(value, at) places one Uint8Array member, or claims an array at offset `at`.
const callBodyScript = `
  const encode = (value, at) => {
    let bytes = null;
    const text = new TextEncoder().encode(JSON.stringify(value, (key, item) => {
      if (!(item instanceof Uint8Array)) return item;
      bytes = item;
      return "@bytes@";
    }).replace('"@bytes@"', "[]"));
    const offset = at ?? new TextDecoder().decode(text).indexOf("[]");
    const count = bytes || at !== undefined ? 1 : 0;
    bytes ??= new Uint8Array(1);
    const body = new Uint8Array(8 + text.length + 8 * count + (count ? bytes.length : 0));
    const view = new DataView(body.buffer);
    view.setUint32(0, text.length, true);
    body.set(text, 4);
    view.setUint32(4 + text.length, count, true);
    if (count) {
      view.setUint32(8 + text.length, offset, true);
      view.setUint32(12 + text.length, bytes.length, true);
      body.set(bytes, 16 + text.length);
    }
    return body;
  };
  // An answer without byte arrays comes as JSON text.
  const decode = (body) => {
    if (typeof body === "string") return { text: body, arrays: [], bytes: undefined, rest: 0 };
    const view = new DataView(body.buffer, body.byteOffset, body.byteLength);
    const length = view.getUint32(0, true);
    const text = new TextDecoder().decode(body.subarray(4, 4 + length));
    const count = view.getUint32(4 + length, true);
    const arrays = [];
    let data = 8 + length + 8 * count;
    for (let i = 0; i < count; i++) {
      const size = view.getUint32(12 + length + 8 * i, true);
      arrays.push({ offset: view.getUint32(8 + length + 8 * i, true), bytes: body.subarray(data, data + size) });
      data += size;
    }
    return { text, arrays, bytes: arrays[0]?.bytes, rest: body.length - data };
  };`;

let session;
let app;
let profile;
let display;

before(async () => {
  session = await openWindow({ settings: { ad_site_origin: "https://ads.example.test" } });
  ({ app, profile, display } = session);
}, { timeout: testTimeout });

after(() => session?.close(), { timeout: testTimeout });

test("a command called from the page is answered through the bridge", { timeout: testTimeout }, async () => {
  const answer = await invoke(app.driver, "greet", { name: "Ada" });
  assert.deepEqual(answer, { ok: true, value: "Hello, Ada! You've been greeted from ReelTwine!" });
});

test("failures reject with an Error carrying the error text", { timeout: testTimeout }, async () => {
  assert.deepEqual(await invoke(app.driver, "no_such_command"), {
    ok: false,
    error: "Command no_such_command not found",
    isError: true,
  });
  const refused = await invoke(app.driver, "plugin:opener|open_url", { url: "file:///etc/passwd" });
  assert.equal(refused.ok, false);
  assert.match(refused.error, /^Not allowed to open url file:\/\/\/etc\/passwd/);
  const ungranted = await invoke(app.driver, "plugin:fs|copy_file", { path: "/tmp/x" });
  assert.equal(ungranted.ok, false);
  const notJson = await app.driver.executeAsyncScript(`
    const done = arguments[0];
    window.__REELTWINE__.invoke("greet", "{not json").then(() => done("resolved"), (e) => done(e.message));`);
  assert.match(notJson, /JSON/);
  const notText = await app.driver.executeAsyncScript(`
    const done = arguments[0];
    window.__REELTWINE__.invoke("greet", { name: "x" }).then(() => done("resolved"), (e) => done(e.name));`);
  assert.equal(notText, "TypeError");
});

test("answers arriving in any order settle their own calls", { timeout: testTimeout }, async () => {
  const file = path.join(profile.appData, "bridge-order.txt");
  const results = await app.driver.executeAsyncScript(
    `const [file, done] = arguments;
     const bridge = window.__REELTWINE__;
     const calls = [];
     for (let i = 0; i < 40; i++) {
       // greet is answered at once, the others by a task or by the blocking pool.
       if (i % 4 === 0) calls.push(bridge.invoke("greet", JSON.stringify({ name: "n" + i })));
       else if (i % 4 === 1) calls.push(bridge.invoke("get_video_info", "{}"));
       else if (i % 4 === 2) calls.push(bridge.invoke("plugin:fs|exists", JSON.stringify({ path: file + i })));
       else calls.push(bridge.invoke("no_such_" + i, "{}").catch((e) => "rejected:" + e.message));
     }
     Promise.all(calls).then(done, (e) => done("failed: " + e));`,
    file,
  );
  assert.equal(results.length, 40);
  results.forEach((result, i) => {
    if (i % 4 === 0) assert.equal(JSON.parse(result), `Hello, n${i}! You've been greeted from ReelTwine!`);
    else if (i % 4 === 1) assert.equal(result, "null");
    else if (i % 4 === 2) assert.equal(result, "false");
    else assert.equal(result, `rejected:Command no_such_${i} not found`);
  });
});

test("large arguments as JSON text and their answer cross whole, byte for byte", { timeout: testTimeout }, async () => {
  // About 5 MiB of bytes: some 19 MB of JSON text on the way in.
  const file = path.join(profile.appData, "bridge-large.bin");
  const result = await app.driver.executeAsyncScript(
    `const [file, done] = arguments;
     const bytes = new Uint8Array(5 * 1024 * 1024 + 7);
     for (let i = 0; i < bytes.length; i++) bytes[i] = (i * 7919 + (i >> 11)) & 255;
     const bridge = window.__REELTWINE__;
     const argsJson = '{"path":' + JSON.stringify(file) + ',"data":[' + bytes.join(",") + ']}';
     ${callBodyScript}
     bridge.invoke("plugin:fs|write_file", argsJson)
       .then(() => bridge.invoke("plugin:fs|read_file", JSON.stringify({ path: file })))
       .then((answer) => {
         // A file's bytes come back beside the JSON text.
         const back = decode(answer).bytes;
         let same = back.length === bytes.length;
         for (let i = 0; same && i < bytes.length; i++) same = back[i] === bytes[i];
         done({ same, length: back.length });
       }, (e) => done("failed: " + e.message));`,
    file,
  );
  assert.equal(result.same, true, JSON.stringify(result));
  const written = await fs.readFile(file);
  assert.equal(written.length, 5 * 1024 * 1024 + 7);
  assert.equal(written[123456], (123456 * 7919 + (123456 >> 11)) & 255);
});

test("byte arrays cross as raw bytes beside the JSON text, both ways, byte for byte", { timeout: testTimeout }, async () => {
  const file = path.join(profile.appData, "bridge-bytes.bin");
  const empty = path.join(profile.appData, "bridge-empty.bin");
  const result = await app.driver.executeAsyncScript(
    `const [file, empty, done] = arguments;
     ${callBodyScript}
     const bytes = new Uint8Array(3 * 1024 * 1024 + 5);
     for (let i = 0; i < bytes.length; i++) bytes[i] = (i * 7919 + (i >> 11)) & 255;
     bytes.set([0, 255, 0, 255], 0);
     bytes.set([255, 0], bytes.length - 2);
     const bridge = window.__REELTWINE__;
     const call = (command, value) => bridge.invoke(command, encode(value)).then(decode);
     (async () => {
       // The caller keeps its call body as it was: invoke sends a copy.
       const sent = encode({ path: file, data: bytes });
       const sentBefore = [sent.length, sent[sent.length - 1]];
       await bridge.invoke("plugin:fs|write_file", sent);
       const keptBody = sent.length === sentBefore[0] && sent[sent.length - 1] === sentBefore[1];
       await call("plugin:fs|write_file", { path: empty, data: new Uint8Array(0) });
       const back = await call("plugin:fs|read_file", { path: file });
       const none = await call("plugin:fs|read_file", { path: empty });
       let same = back.bytes.length === bytes.length;
       for (let i = 0; same && i < bytes.length; i++) same = back.bytes[i] === bytes[i];
       const malformed = await bridge.invoke("greet", Uint8Array.from([1, 2])).then(() => "resolved", (e) => e.message);
       const misplaced = await bridge.invoke("greet", encode({ name: "x" }, 2)).then(() => "resolved", (e) => e.message);
       done({ same, keptBody, texts: [back.text, none.text], noneBytes: none.bytes.length, malformed, misplaced });
     })().catch((e) => done("failed: " + e.message));`,
    file,
    empty,
  );
  assert.equal(result.same, true, JSON.stringify(result));
  assert.equal(result.keptBody, true);
  assert.deepEqual(result.texts, ["[]", "[]"]);
  assert.equal(result.noneBytes, 0);
  assert.equal(result.malformed, "malformed call body: it ends inside the length of its JSON text");
  assert.match(result.misplaced, /^invalid args for command `greet`: .*attached byte array 0 at offset 2 does not stand at an empty array$/);
  const written = await fs.readFile(file);
  assert.equal(written.length, 3 * 1024 * 1024 + 5);
  assert.deepEqual([...written.subarray(0, 4)], [0, 255, 0, 255]);
  assert.equal(written[123456], (123456 * 7919 + (123456 >> 11)) & 255);
  assert.equal((await fs.readFile(empty)).length, 0);
});

test("a frame batch's pictures cross as raw bytes, each a whole JPEG the window can decode", { timeout: testTimeout }, async () => {
  const clip = await makeClip(path.join(profile.root, "bridge-frames.mp4"), [
    "-f", "lavfi", "-i", "testsrc2=s=320x180:r=30", "-t", "2", "-pix_fmt", "yuv420p", "-c:v", "libx264",
  ]);
  const result = await app.driver.executeAsyncScript(
    `const [clip, done] = arguments;
     ${callBodyScript}
     const bridge = window.__REELTWINE__;
     const call = (command, value = {}) => bridge.invoke(command, encode(value)).then(decode);
     (async () => {
       await call("load_video_file", { filePath: clip });
       await call("start_video_stream");
       let batch;
       for (let tries = 0; tries < 500; tries++) {
         batch = await call("get_video_frame_batch");
         if (batch.text !== "null") break;
         await new Promise((resolve) => setTimeout(resolve, 20));
       }
       await call("stop_video_stream");
       const frames = JSON.parse(batch.text).frames;
       const pictures = [];
       for (const [index, array] of batch.arrays.entries()) {
         const bytes = array.bytes;
         const bitmap = await createImageBitmap(new Blob([bytes], { type: "image/jpeg" }));
         pictures.push({
           ends: [bytes[0], bytes[1], bytes[bytes.length - 2], bytes[bytes.length - 1]],
           size: [bitmap.width, bitmap.height],
           data: frames[index].data,
         });
       }
       done({ count: frames.length, rest: batch.rest, pictures });
     })().catch((e) => done("failed: " + e.message));`,
    clip,
  );
  assert.ok(result.count > 0, JSON.stringify(result));
  assert.equal(result.rest, 0);
  assert.equal(result.pictures.length, result.count);
  for (const picture of result.pictures) {
    assert.deepEqual(picture.ends, [0xff, 0xd8, 0xff, 0xd9]);
    assert.ok(picture.size[0] > 0 && picture.size[1] > 0);
    assert.deepEqual(picture.data, []); // the bytes' place in the text
  }
});

test("calls on the app's scheme without a ticket of the relay's are refused before any command runs", { timeout: testTimeout }, async () => {
  const target = path.join(profile.appData, "forged-call.txt");
  const args = JSON.stringify({ path: target, data: [112, 119, 110] });
  // From the page's own world without a ticket, and from a sandboxed frame, whose origin
  // is opaque.
  const outcomes = await app.driver.executeAsyncScript(
    `const [args, done] = arguments;
     const url = location.origin + "/__bridge/1";
     const headers = (ticket) => ({ "X-Reeltwine-Command": encodeURIComponent("plugin:fs|write_file"), ...(ticket === undefined ? {} : { "X-Reeltwine-Ticket": ticket }) });
     const attempt = (init) => fetch(url, init).then(
       async (response) => "answered " + response.status + " " + response.headers.get("X-Reeltwine-Outcome") + " " + (await response.text()),
       (e) => "refused");
     const tries = {
       noTicket: attempt({ method: "POST", headers: headers(), body: args }),
       noTicketBody: attempt({ method: "POST", headers: { ...headers(), "Content-Type": "application/x-reeltwine-call" },
         body: new Uint8Array([...new Uint32Array([args.length])].flatMap((n) => [n & 255, n >> 8, 0, 0]).concat([...new TextEncoder().encode(args)], [0, 0, 0, 0])) }),
       emptyTicket: attempt({ method: "POST", headers: headers(""), body: args }),
       guessedTicket: attempt({ method: "POST", headers: headers("0".repeat(64)), body: args }),
       get: attempt({ method: "GET", headers: headers("0".repeat(64)) }),
       sandboxedFrame: new Promise((resolve) => {
         const frame = document.createElement("iframe");
         frame.sandbox = "allow-scripts";
         frame.srcdoc = "<script>Promise.all([" +
           "fetch(" + JSON.stringify(url) + ", { method: 'POST', body: " + JSON.stringify(args) + " }).then(() => 'answered', () => 'refused')," +
           "fetch(" + JSON.stringify(url) + ", { method: 'POST', headers: { 'X-Reeltwine-Ticket': '0'.repeat(64) }, body: " + JSON.stringify(args) + " }).then(() => 'answered', () => 'refused')," +
           "]).then((r) => parent.postMessage(['frame-tries', r], '*'));<\/script>";
         addEventListener("message", (event) => {
           if (Array.isArray(event.data) && event.data[0] === "frame-tries") { frame.remove(); resolve(event.data[1].join(",")); }
         });
         document.body.appendChild(frame);
       }),
     };
     Promise.all(Object.entries(tries).map(([name, p]) => p.then((v) => [name, v])))
       .then((entries) => done(Object.fromEntries(entries)));`,
    args,
  );
  assert.deepEqual(outcomes, {
    noTicket: "refused",
    noTicketBody: "refused",
    emptyTicket: "refused",
    guessedTicket: "refused",
    get: "refused",
    sandboxedFrame: "refused,refused",
  });
  await assert.rejects(fs.access(target), "a forged call wrote the file");
  // The page's own door still works afterwards.
  assert.deepEqual(await invoke(app.driver, "greet", { name: "Ada" }), {
    ok: true,
    value: "Hello, Ada! You've been greeted from ReelTwine!",
  });
});

test("a ticket for a call body is good for its own call, once", { timeout: testTimeout }, async () => {
  const forged = path.join(profile.appData, "ticket-forged.txt");
  const own = path.join(profile.appData, "ticket-own.txt");
  // The page's world sees the tickets the relay hands it; here they are caught before the
  // bridge spends them, and shown in the wrong ways.
  const outcomes = await app.driver.executeAsyncScript(
    `const [forged, own, done] = arguments;
     ${callBodyScript}
     const bridge = window.__REELTWINE__;
     const catchTicket = (command, value) => {
       const caught = new Promise((resolve) => {
         const take = (event) => {
           const detail = event.detail;
           const space = typeof detail === "string" ? detail.indexOf(" ") : -1;
           if (space < 0 || detail[space + 1] !== "t") return;
           event.stopImmediatePropagation();
           document.removeEventListener("reeltwine-answer", take, true);
           resolve({ id: detail.slice(0, space), ticket: detail.slice(space + 2) });
         };
         document.addEventListener("reeltwine-answer", take, true);
       });
       bridge.invoke(command, encode(value)); // never settles: its ticket is taken here
       return caught;
     };
     const show = ({ id, ticket }, command, value) => fetch(location.origin + "/__bridge/" + id, {
       method: "POST",
       headers: { "X-Reeltwine-Ticket": ticket, "X-Reeltwine-Command": encodeURIComponent(command), "Content-Type": "application/x-reeltwine-call" },
       body: encode(value),
     }).then(async (response) => response.headers.get("X-Reeltwine-Outcome") + " " + (await response.text()), () => "refused");
     const bytes = new Uint8Array([112, 119, 110]);
     (async () => {
       const first = await catchTicket("plugin:fs|write_file", { path: forged, data: bytes });
       const otherCommand = await show(first, "plugin:fs|read_file", { path: forged });
       const afterMisuse = await show(first, "plugin:fs|write_file", { path: forged, data: bytes });
       const second = await catchTicket("plugin:fs|write_file", { path: forged, data: bytes });
       const otherId = await show({ ...second, id: String(Number(second.id) + 1000) }, "plugin:fs|write_file", { path: forged, data: bytes });
       const third = await catchTicket("plugin:fs|write_file", { path: own, data: bytes });
       const ownCall = await show(third, "plugin:fs|write_file", { path: own, data: bytes });
       const again = await show(third, "plugin:fs|write_file", { path: forged, data: bytes });
       done({ otherCommand, afterMisuse, otherId, ownCall, again });
     })().catch((e) => done("failed: " + e.message));`,
    forged,
    own,
  );
  assert.deepEqual(outcomes, {
    otherCommand: "refused",
    afterMisuse: "refused",
    otherId: "refused",
    ownCall: "success null",
    again: "refused",
  });
  assert.equal(await fs.readFile(own, "utf8"), "pwn");
  await assert.rejects(fs.access(forged), "a ticket shown the wrong way wrote the file");
});

test("the bridge object is frozen, read-only and carries the advertisement origin", { timeout: testTimeout }, async () => {
  const facts = await app.driver.executeScript(`
    const bridge = window.__REELTWINE__;
    const replaced = (() => { try { window.__REELTWINE__ = {}; } catch (_) {} return window.__REELTWINE__ !== bridge; })();
    const deleted = (() => { try { delete window.__REELTWINE__; } catch (_) {} return window.__REELTWINE__ !== bridge; })();
    return {
      frozen: Object.isFrozen(bridge),
      replaced,
      deleted,
      adSiteOrigin: bridge.adSiteOrigin,
      keys: Object.keys(bridge).sort(),
      handlerInPageWorld: typeof window.webkit?.messageHandlers?.reeltwine,
    };`);
  assert.deepEqual(facts, {
    frozen: true,
    replaced: false,
    deleted: false,
    adSiteOrigin: "https://ads.example.test",
    keys: ["adSiteOrigin", "invoke"],
    handlerInPageWorld: "undefined",
  });
});

test("file-system commands work in the application's data folder and nowhere else", { timeout: testTimeout }, async () => {
  const inside = path.join(profile.appData, "notes.txt");
  assert.deepEqual(await invoke(app.driver, "plugin:fs|write_text_file", { path: inside }), {
    ok: false,
    error: "plugin:fs|write_text_file not allowed",
    isError: true,
  });
  assert.deepEqual(await invoke(app.driver, "plugin:fs|write_file", { path: inside, data: [104, 105] }), {
    ok: true,
    value: null,
  });
  assert.deepEqual(await invoke(app.driver, "plugin:fs|read_text_file", { path: inside }), { ok: true, value: "hi" });
  const outside = path.join(profile.home, "outside.txt");
  const refused = await invoke(app.driver, "plugin:fs|write_file", { path: outside, data: [1] });
  assert.equal(refused.ok, false);
  assert.match(refused.error, /outside the application's folders/);
  await assert.rejects(fs.access(outside));
});

test("the window is titled reeltwine and opens at 1200 x 600", { timeout: testTimeout }, async () => {
  const { execFileSync } = await import("node:child_process");
  const tree = execFileSync("xwininfo", ["-root", "-tree", "-display", display.display], { encoding: "utf8" });
  assert.match(tree, /"reeltwine": \("reeltwine" "Reeltwine"\)\s+1200x600\+/, tree);
  const rect = await app.driver.manage().window().getRect();
  assert.deepEqual([rect.width, rect.height], [1200, 600]);
});
