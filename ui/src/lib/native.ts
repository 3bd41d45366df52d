// The page's only door to the native side. Everything the page asks of the
// program goes through `invoke`; the shell puts the bridge on the window of the
// app's own top-level page (frames never see it).

export interface NativeBridge {
  /**
   * Takes the arguments as JSON text or as a call body (see `encodeCallBody`); answers with
   * the result's JSON text, or with its call body when the result holds byte arrays.
   * Rejects with an Error carrying the error text.
   */
  invoke(command: string, args: string | Uint8Array): Promise<string | Uint8Array>;
  readonly adSiteOrigin: string;
}

declare global {
  interface Window {
    __REELTWINE__?: NativeBridge;
  }
}

export type CommandArgs = Record<string, unknown>;

const BRIDGE_MISSING = "The ReelTwine bridge is not available in this page";

function bridge(): NativeBridge | undefined {
  return typeof window === "undefined" ? undefined : window.__REELTWINE__;
}

/**
 * Calls a native command with one object of named arguments.
 * Resolves with the parsed JSON result; rejects with the command's error text
 * (a plain string, as the calling contract delivers it).
 * Uint8Array values travel as raw bytes and arrive as byte arrays; byte arrays of the
 * result arrive as arrays of numbers, as JSON gives them.
 */
export async function invoke<T = unknown>(command: string, args: CommandArgs = {}): Promise<T> {
  const door = bridge();
  if (!door) throw BRIDGE_MISSING;
  let answer: string | Uint8Array;
  try {
    answer = await door.invoke(command, encodeCall(args));
  } catch (failure) {
    throw failure instanceof Error ? failure.message : String(failure);
  }
  return (typeof answer === "string" ? JSON.parse(answer) : decodeCallBody(answer)) as T;
}

/** The advertisement site's origin as the shell was configured at start ("" when unset). */
export function adSiteOrigin(): string {
  return bridge()?.adSiteOrigin ?? "";
}

// A call body is JSON text whose byte arrays travel as raw bytes beside it, each standing
// for an empty array "[]" of the text; the native side reads and writes the same form.
// Integers are 32-bit little-endian:
//   text length, the JSON text (UTF-8),
//   count of byte arrays, then for each its offset in the text (in bytes) and its length,
//   then the byte arrays' bytes one after another.
// Writing and parsing four characters per byte was most of what the page spent on frames
// and uploads.

const utf8Out = new TextEncoder();
const utf8In = new TextDecoder();

function uniqueMark(): string {
  return Math.random().toString(36).slice(2) + Date.now().toString(36);
}

/**
 * `value` (a call's arguments, or a result) as JSON text, or as a call body when it holds
 * Uint8Arrays: a small text crosses more cheaply than a body.
 */
export function encodeCall(value: unknown): string | Uint8Array {
  const arrays: Uint8Array[] = [];
  const mark = uniqueMark();
  const json = JSON.stringify(value, (_key, item: unknown) => {
    if (item instanceof Uint8Array) {
      arrays.push(item);
      return `@bytes:${mark}:${arrays.length - 1}@`;
    }
    return item;
  });
  return arrays.length === 0 ? json : bodyOf(json, arrays, mark);
}

/** The call body of `value`: Uint8Array values go as raw bytes. */
export function encodeCallBody(value: unknown): Uint8Array {
  const encoded = encodeCall(value);
  return typeof encoded === "string" ? bodyOf(encoded, [], "") : encoded;
}

function bodyOf(json: string, arrays: Uint8Array[], mark: string): Uint8Array {
  // Split at the placeholders: text pieces at even places, array indexes at odd ones.
  const parts = arrays.length === 0 ? [json] : json.split(new RegExp(`"@bytes:${mark}:(\\d+)@"`));
  const pieces: Uint8Array[] = [];
  const placed: { offset: number; bytes: Uint8Array }[] = [];
  let textLength = 0;
  parts.forEach((part, index) => {
    if (index % 2 === 1) {
      placed.push({ offset: textLength, bytes: arrays[Number(part)] });
      pieces.push(EMPTY_ARRAY);
      textLength += EMPTY_ARRAY.length;
      return;
    }
    const piece = utf8Out.encode(part);
    pieces.push(piece);
    textLength += piece.length;
  });
  let size = 8 + textLength + 8 * placed.length;
  for (const { bytes } of placed) size += bytes.length;
  const body = new Uint8Array(size);
  const view = new DataView(body.buffer);
  view.setUint32(0, textLength, true);
  let at = 4;
  for (const piece of pieces) {
    body.set(piece, at);
    at += piece.length;
  }
  view.setUint32(at, placed.length, true);
  at += 4;
  for (const { offset, bytes } of placed) {
    view.setUint32(at, offset, true);
    view.setUint32(at + 4, bytes.length, true);
    at += 8;
  }
  for (const { bytes } of placed) {
    body.set(bytes, at);
    at += bytes.length;
  }
  return body;
}

const EMPTY_ARRAY = utf8Out.encode("[]");

/** The value of a call body, its byte arrays as arrays of numbers in their places. */
export function decodeCallBody(body: Uint8Array): unknown {
  const view = new DataView(body.buffer, body.byteOffset, body.byteLength);
  const fail = (what: string): never => {
    throw new SyntaxError(`malformed answer body: ${what}`);
  };
  if (body.length < 4) fail("it ends inside the length of its JSON text");
  const textLength = view.getUint32(0, true);
  if (body.length < 8 + textLength) fail("it ends inside its JSON text");
  const text = body.subarray(4, 4 + textLength);
  let at = 4 + textLength;
  const count = view.getUint32(at, true);
  at += 4;
  if (count === 0) return JSON.parse(utf8In.decode(text));
  if (body.length - at < 8 * count) fail("it ends inside the table of its byte arrays");
  const arrays: number[][] = [];
  const offsets: number[] = [];
  let data = at + 8 * count;
  for (let index = 0; index < count; index++, at += 8) {
    const offset = view.getUint32(at, true);
    const length = view.getUint32(at + 4, true);
    if (data + length > body.length) fail("it ends inside its byte arrays");
    if (offset < (offsets.at(-1) ?? -2) + 2 || text[offset] !== 0x5b || text[offset + 1] !== 0x5d)
      fail(`byte array ${index} does not stand at an empty array of its text`);
    offsets.push(offset);
    arrays.push(numbersOf(body.subarray(data, data + length)));
    data += length;
  }
  // Each "[]" becomes a marked string the reviver swaps for its array.
  const mark = `\u0000${uniqueMark()}:`;
  let json = "";
  let from = 0;
  offsets.forEach((offset, index) => {
    json += utf8In.decode(text.subarray(from, offset)) + JSON.stringify(mark + index);
    from = offset + 2;
  });
  json += utf8In.decode(text.subarray(from));
  return JSON.parse(json, (_key, value: unknown) =>
    typeof value === "string" && value.startsWith(mark) ? arrays[Number(value.slice(mark.length))] : value,
  );
}

function numbersOf(bytes: Uint8Array): number[] {
  const numbers = new Array<number>(bytes.length);
  for (let i = 0; i < bytes.length; i++) numbers[i] = bytes[i];
  return numbers;
}
