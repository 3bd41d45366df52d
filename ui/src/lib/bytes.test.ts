import { describe, expect, it } from "vitest";
import { base64ToBytes, bytesToBase64 } from "./bytes";

const viaBtoa = (bytes: number[]) => btoa(String.fromCharCode(...bytes));

describe("bytesToBase64", () => {
  it.each([
    ["nothing", []],
    ["one byte (two pads)", [0xff]],
    ["two bytes (one pad)", [0x00, 0xff]],
    ["three bytes (no pad)", [0xfb, 0xff, 0xbf]],
    ["every byte value", Array.from({ length: 256 }, (_, i) => i)],
    ["a JPEG start", [0xff, 0xd8, 0xff, 0xe0, 0x00, 0x10, 0x4a]],
  ])("writes standard padded Base64 for %s", (_name, bytes) => {
    expect(bytesToBase64(bytes)).toBe(viaBtoa(bytes));
    expect(bytesToBase64(Uint8Array.from(bytes))).toBe(viaBtoa(bytes));
    expect([...base64ToBytes(bytesToBase64(bytes))]).toEqual(bytes);
  });
});
