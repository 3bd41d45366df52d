import type { PerformanceMetrics, VideoStreamStatus, VirtualCameraStatus } from "../../lib/types";

// What the screen shows before its first reads come back.

export const INITIAL_STREAM_STATUS: VideoStreamStatus = {
  is_playing: false,
  current_time: 0,
  duration: 0,
  loop_count: 10,
  current_loop: 0,
  buffer_health: 0,
  actual_fps: 0,
  target_fps: 30,
  frames_dropped: 0,
  average_processing_time: 0,
};

export const INITIAL_METRICS: PerformanceMetrics = {
  frames_processed: 0,
  frames_dropped: 0,
  average_encode_time: 0,
  average_decode_time: 0,
  current_quality: 85,
  buffer_size: 0,
  memory_usage: 0,
};

export const INITIAL_CAMERA_STATUS: VirtualCameraStatus = {
  is_active: false,
  camera_name: "ReelTwine Virtual Camera",
  resolution: "1920x1080",
  fps: 30,
  frame_count: 0,
};

/** Keeps the previous record when a poll brings the same values, so nothing re-renders. */
export function keepIfSame<T extends object>(previous: T, next: T): T {
  for (const key of Object.keys(next) as (keyof T)[]) {
    if (!Object.is(previous[key], next[key])) return next;
  }
  return Object.keys(previous).length === Object.keys(next).length ? previous : next;
}
