// Reads what the recording driver library wrote for one camera (REELTWINE_SOFTCAM_RECORD with
// REELTWINE_SOFTCAM_RECORD_DIGEST=1): a header of width, height (u32) and frame rate (f32),
// then per frame its arrival (u64, monotonic nanoseconds) and a digest of its pixels (u64).
import fs from "node:fs/promises";

const HEADER_BYTES = 12;
const ENTRY_BYTES = 16;

export async function readCameraRecord(file) {
  const bytes = await fs.readFile(file).catch(() => Buffer.alloc(0));
  if (bytes.length < HEADER_BYTES) return { header: null, frames: [] };
  const header = { width: bytes.readUInt32LE(0), height: bytes.readUInt32LE(4), fps: bytes.readFloatLE(8) };
  const frames = [];
  for (let at = HEADER_BYTES; at + ENTRY_BYTES <= bytes.length; at += ENTRY_BYTES) {
    frames.push({ ms: Number(bytes.readBigUInt64LE(at)) / 1e6, digest: bytes.readBigUInt64LE(at + 8) });
  }
  return { header, frames };
}

/** Arrivals of new pictures: a frame with the digest of the one before it is a repeat. */
export function pictureChanges(frames) {
  return frames.filter((frame, i) => i === 0 || frame.digest !== frames[i - 1].digest);
}

/** The gaps between consecutive new pictures longer than `ms`, with when they ended. */
export function stalls(frames, ms) {
  const changes = pictureChanges(frames);
  const found = [];
  for (let i = 1; i < changes.length; i++) {
    const gap = changes[i].ms - changes[i - 1].ms;
    if (gap > ms) found.push({ gap, endedAt: changes[i].ms });
  }
  return found;
}

/** Now on the clock the records use (CLOCK_MONOTONIC, as libuv's hrtime), in milliseconds. */
export const monotonicMs = () => Number(process.hrtime.bigint()) / 1e6;
