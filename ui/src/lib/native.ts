// The page's only door to the native side. Everything the page asks of the
// program goes through `invoke`; the shell puts the bridge on the window of the
// app's own top-level page (frames never see it).

export interface NativeBridge {
  invoke(command: string, argsJson: string): Promise<string>;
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
 * Uint8Array values travel as JSON arrays of numbers.
 */
export async function invoke<T = unknown>(command: string, args: CommandArgs = {}): Promise<T> {
  const door = bridge();
  if (!door) throw BRIDGE_MISSING;
  let answer: string;
  try {
    answer = await door.invoke(command, argsToJson(args));
  } catch (failure) {
    throw failure instanceof Error ? failure.message : String(failure);
  }
  return JSON.parse(answer) as T;
}

/** The advertisement site's origin as the shell was configured at start ("" when unset). */
export function adSiteOrigin(): string {
  return bridge()?.adSiteOrigin ?? "";
}

/** JSON text of the arguments, byte arrays written straight from their bytes. */
export function argsToJson(args: CommandArgs): string {
  const arrays: Uint8Array[] = [];
  const nonce = Math.random().toString(36).slice(2);
  const json = JSON.stringify(args, (_key, value: unknown) => {
    if (value instanceof Uint8Array) {
      arrays.push(value);
      return `@bytes:${nonce}:${arrays.length - 1}@`;
    }
    return value;
  });
  if (arrays.length === 0) return json;
  const marker = new RegExp(`"@bytes:${nonce}:(\\d+)@"`, "g");
  return json.replace(marker, (_whole, index: string) => byteArrayJson(arrays[Number(index)]));
}

const utf8 = new TextDecoder();

/**
 * "[1,2,255]" for the bytes. Written into one byte buffer and decoded once:
 * about ten times faster than stringifying a number array for a 1 MiB chunk.
 */
export function byteArrayJson(bytes: Uint8Array): string {
  const out = new Uint8Array(bytes.length * 4 + 2);
  let at = 0;
  out[at++] = 0x5b; // [
  for (let i = 0; i < bytes.length; i++) {
    const value = bytes[i];
    if (i > 0) out[at++] = 0x2c; // ,
    if (value >= 100) {
      out[at++] = 0x30 + ((value / 100) | 0);
      out[at++] = 0x30 + (((value / 10) | 0) % 10);
    } else if (value >= 10) {
      out[at++] = 0x30 + ((value / 10) | 0);
    }
    out[at++] = 0x30 + (value % 10);
  }
  out[at++] = 0x5d; // ]
  return utf8.decode(out.subarray(0, at));
}
