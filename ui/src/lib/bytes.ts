// Base64 <-> bytes for preview frames, frame batches and recordings.

export function base64ToBytes(text: string): Uint8Array<ArrayBuffer> {
  const binary = atob(text);
  const bytes = new Uint8Array(binary.length);
  for (let i = 0; i < binary.length; i++) bytes[i] = binary.charCodeAt(i);
  return bytes;
}

export function bytesToBase64(bytes: ArrayLike<number>): string {
  let binary = "";
  const step = 0x8000;
  for (let i = 0; i < bytes.length; i += step) {
    const end = Math.min(bytes.length, i + step);
    const slice = Array.prototype.slice.call(bytes, i, end) as number[];
    binary += String.fromCharCode.apply(null, slice);
  }
  return btoa(binary);
}

export const jpegDataUrl = (base64: string) => `data:image/jpeg;base64,${base64}`;
