// A resource folder whose ffmpeg is the tests' stand-in (build/test-programs/stand_in_ffmpeg):
// camera captures get its picture, recordings its clip, and every other call reaches the
// real ffmpeg, so the loop stays real. A file "unplugged" in its folder makes the camera vanish.
import fs from "node:fs/promises";
import path from "node:path";
import { buildDir } from "./app.mjs";
import { makeClip } from "../screen_helpers.mjs";

export const standInProgram = path.join(buildDir, "test-programs", "stand_in_ffmpeg");

/** Lays out `root`/resources; answers { resources, folder } (folder: the stand-in's own). */
export async function standInResources(root) {
  const resources = path.join(root, "resources");
  const folder = path.join(resources, "ffmpeg");
  await fs.mkdir(folder, { recursive: true });
  await fs.symlink(standInProgram, path.join(folder, "ffmpeg.exe"));
  await Promise.all([
    makeClip(path.join(folder, "frame.jpg"), ["-f", "lavfi", "-i", "testsrc=s=640x480", "-frames:v", "1", "-q:v", "5"]),
    // What the camera "records": a real WebM, so that it loops like any other clip.
    makeClip(path.join(folder, "recording.webm"), [
      "-f", "lavfi", "-i", "testsrc2=s=320x240:r=15", "-t", "1", "-c:v", "libvpx-vp9", "-deadline", "realtime", "-cpu-used", "8",
    ]),
  ]);
  return { resources, folder };
}

/**
 * The camera captures the program started, oldest first, each as its argument list, from
 * its "Spawning ffmpeg" lines in `output` (a child killed at once may never log its call).
 */
export function spawnedCaptures(output) {
  return [...output.matchAll(/^Spawning ffmpeg \(.*?\) with args: (\[.*\])$/gm)]
    .map((match) => JSON.parse(match[1]))
    .filter((args) => args.includes("v4l2"));
}
