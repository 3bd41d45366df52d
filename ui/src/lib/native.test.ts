import { describe, expect, it } from "vitest";
import { decodeCallBody, encodeCall, encodeCallBody, invoke } from "./native";
import { installFakeBridge } from "@/test/fakeBridge";

describe("invoke", () => {
  it("sends the arguments and parses the answer", async () => {
    const bridge = installFakeBridge({ get_video_stream_status: () => ({ is_playing: true }) });
    await expect(invoke("get_video_stream_status")).resolves.toEqual({ is_playing: true });
    expect(bridge.calls).toEqual([{ command: "get_video_stream_status", args: {} }]);
  });

  it("rejects with the command's plain error text", async () => {
    installFakeBridge({
      load_video_file: () => {
        throw "Unsupported video format";
      },
    });
    await expect(invoke("load_video_file", { filePath: "/x.txt" })).rejects.toBe("Unsupported video format");
  });

  it("rejects with a text when the page has no bridge", async () => {
    await expect(invoke("greet")).rejects.toMatch(/bridge/);
  });

  it("gives the result's byte arrays as arrays of numbers, as JSON would", async () => {
    const frame = Uint8Array.from([0xff, 0xd8, 0, 255, 0xff, 0xd9]);
    installFakeBridge({
      get_video_frame_batch: () => ({ frames: [{ data: frame, timestamp: 0.5 }, { data: new Uint8Array(0) }], sequence_id: 3 }),
    });
    await expect(invoke("get_video_frame_batch")).resolves.toEqual({
      frames: [{ data: [0xff, 0xd8, 0, 255, 0xff, 0xd9], timestamp: 0.5 }, { data: [] }],
      sequence_id: 3,
    });
  });
});

/** The parts of a call body: its JSON text and its byte arrays with their offsets. */
function partsOf(body: Uint8Array) {
  const view = new DataView(body.buffer, body.byteOffset, body.byteLength);
  const textLength = view.getUint32(0, true);
  const text = new TextDecoder().decode(body.subarray(4, 4 + textLength));
  let at = 4 + textLength;
  const count = view.getUint32(at, true);
  at += 4;
  let data = at + 8 * count;
  const arrays = [];
  for (let i = 0; i < count; i++, at += 8) {
    const length = view.getUint32(at + 4, true);
    arrays.push({ offset: view.getUint32(at, true), bytes: [...body.subarray(data, data + length)] });
    data += length;
  }
  return { text, arrays, rest: body.length - data };
}

describe("call bodies", () => {
  it("are used only for values holding byte arrays: others go as JSON text", () => {
    expect(encodeCall({ filePath: "/a.mp4", n: [1, 2] })).toBe('{"filePath":"/a.mp4","n":[1,2]}');
    expect(encodeCall({ fileData: new Uint8Array(0) })).toBeInstanceOf(Uint8Array);
  });

  it("carry byte arrays as raw bytes at the byte offsets of their places in the UTF-8 text", () => {
    const all = Uint8Array.from({ length: 256 }, (_, i) => i);
    const body = encodeCallBody({
      filename: "clïp ✓.mp4",
      request: { chunk_data: Uint8Array.from([0, 255]), is_final_chunk: true },
      empty: new Uint8Array(0),
      all: all.subarray(0, 256),
    });
    const { text, arrays, rest } = partsOf(body);
    expect(text).toBe('{"filename":"clïp ✓.mp4","request":{"chunk_data":[],"is_final_chunk":true},"empty":[],"all":[]}');
    const utf8 = new TextEncoder().encode(text);
    for (const { offset } of arrays) expect([utf8[offset], utf8[offset + 1]]).toEqual([0x5b, 0x5d]);
    expect(arrays.map((array) => array.bytes)).toEqual([[0, 255], [], [...all]]);
    expect(rest).toBe(0);
  });

  it("round-trip: every value comes back, byte arrays as arrays of numbers", () => {
    const cases: unknown[] = [
      {},
      null,
      "text with a [] inside and \u0000 \"quotes\"",
      { fileData: Uint8Array.from([0, 1, 127, 128, 255]), name: "[]" },
      [new Uint8Array(0), 5, { deep: [Uint8Array.from([9])] }],
    ];
    const asJson = (value: unknown) =>
      JSON.parse(JSON.stringify(value, (_key, item) => (item instanceof Uint8Array ? [...item] : item)));
    for (const value of cases) expect(decodeCallBody(encodeCallBody(value))).toEqual(asJson(value));
  });

  it("a body cut short or with a misplaced byte array is refused", () => {
    const body = encodeCallBody({ data: Uint8Array.from([1, 2, 3]) });
    expect(() => decodeCallBody(body.subarray(0, 2))).toThrow(/malformed answer body/);
    expect(() => decodeCallBody(body.subarray(0, body.length - 1))).toThrow(/ends inside its byte arrays/);
    const moved = body.slice();
    new DataView(moved.buffer).setUint32(4 + partsOf(body).text.length + 4, 1, true);
    expect(() => decodeCallBody(moved)).toThrow(/does not stand at an empty array/);
  });
});
