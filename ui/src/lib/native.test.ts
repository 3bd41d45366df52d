import { describe, expect, it } from "vitest";
import { argsToJson, invoke } from "./native";
import { installFakeBridge } from "@/test/fakeBridge";

describe("invoke", () => {
  it("sends the arguments as JSON text and parses the answer", async () => {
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
});

describe("argsToJson", () => {
  it("writes byte arrays as arrays of numbers, same as a plain array", () => {
    const bytes = Uint8Array.from([0, 9, 10, 99, 100, 255, 7]);
    const args = { request: { upload_id: "u", chunk_data: bytes, is_final_chunk: true }, fileData: bytes };
    const plain = { request: { upload_id: "u", chunk_data: [...bytes], is_final_chunk: true }, fileData: [...bytes] };
    expect(argsToJson(args)).toBe(JSON.stringify(plain));
    expect(argsToJson({ empty: new Uint8Array(0) })).toBe('{"empty":[]}');
  });

  it("covers every byte value", () => {
    const all = Uint8Array.from({ length: 256 }, (_, i) => i);
    expect(JSON.parse(argsToJson({ all })).all).toEqual([...all]);
  });
});
