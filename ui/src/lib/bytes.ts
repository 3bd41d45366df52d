// Base64 <-> bytes for preview frames, frame batches and recordings.

export function base64ToBytes(text: string): Uint8Array<ArrayBuffer> {
  const binary = atob(text);
  const bytes = new Uint8Array(binary.length);
  for (let i = 0; i < binary.length; i++) bytes[i] = binary.charCodeAt(i);
  return bytes;
}

const BASE64_CODES = new TextEncoder().encode("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/");
const PAD = 0x3d; // =
const ascii = new TextDecoder();

/**
 * Standard Base64 with padding. Written by hand from a table into one byte buffer: about
 * three times faster than building a binary string for btoa, and it runs for every frame.
 */
export function bytesToBase64(bytes: ArrayLike<number>): string {
  const length = bytes.length;
  const out = new Uint8Array(Math.ceil(length / 3) * 4);
  let at = 0;
  let i = 0;
  for (; i + 2 < length; i += 3) {
    const triple = ((bytes[i] & 0xff) << 16) | ((bytes[i + 1] & 0xff) << 8) | (bytes[i + 2] & 0xff);
    out[at++] = BASE64_CODES[triple >> 18];
    out[at++] = BASE64_CODES[(triple >> 12) & 63];
    out[at++] = BASE64_CODES[(triple >> 6) & 63];
    out[at++] = BASE64_CODES[triple & 63];
  }
  if (i < length) {
    const two = i + 1 < length;
    const triple = ((bytes[i] & 0xff) << 16) | (two ? (bytes[i + 1] & 0xff) << 8 : 0);
    out[at++] = BASE64_CODES[triple >> 18];
    out[at++] = BASE64_CODES[(triple >> 12) & 63];
    out[at++] = two ? BASE64_CODES[(triple >> 6) & 63] : PAD;
    out[at++] = PAD;
  }
  return ascii.decode(out);
}

export const jpegDataUrl = (base64: string) => `data:image/jpeg;base64,${base64}`;
