import type { VideoInfo, VideoStreamStatus } from "../../lib/types";

/** Texts about the loaded video, in the order the screen shows them. */
export interface VideoDisplayInfo {
  name: string;
  duration: string;
  dimensions: string;
  fps: string;
}

export const INITIAL_DISPLAY_INFO: VideoDisplayInfo = {
  name: "No Video Selected",
  duration: "0:00",
  dimensions: "",
  fps: "",
};

/** Whole minutes, a colon and whole seconds padded to two digits (75.9 s gives "1:15"). */
export function formatClock(seconds: number): string {
  const whole = Number.isFinite(seconds) && seconds > 0 ? Math.floor(seconds) : 0;
  const minutes = Math.floor(whole / 60);
  return `${minutes}:${String(whole % 60).padStart(2, "0")}`;
}

export function displayInfoOf(info: VideoInfo): VideoDisplayInfo {
  return {
    name: info.filename,
    duration: formatClock(info.duration),
    dimensions: `${info.width}x${info.height}`,
    fps: `${Math.round(info.fps)}fps`,
  };
}

/** Position of the progress bar in percent, held between 0 and 100. */
export function progressPercent(status: VideoStreamStatus): number {
  if (!status.duration) return 0;
  const percent = (status.current_time / status.duration) * 100;
  if (!Number.isFinite(percent)) return 0;
  return Math.min(100, Math.max(0, percent));
}

/** The two times under the progress bar: position and length, "0:00" both without a length. */
export function progressTimes(status: VideoStreamStatus): [string, string] {
  if (!status.duration) return ["0:00", "0:00"];
  return [formatClock(status.current_time), formatClock(status.duration)];
}

export function loopBadgeText(status: VideoStreamStatus): string {
  const total = status.loop_count === 0 ? "∞" : String(status.loop_count);
  return `Loop ${status.current_loop + 1}/${total}`;
}

/** The slider runs 1..10; its top step means endless, which the native side spells 0. */
export const ENDLESS_SLIDER_VALUE = 10;

export function loopCountOf(sliderValue: number): number {
  return sliderValue === ENDLESS_SLIDER_VALUE ? 0 : sliderValue;
}

export function sliderLabel(sliderValue: number): string {
  return sliderValue === ENDLESS_SLIDER_VALUE ? "∞" : String(sliderValue);
}

/** True once a finite run has made all its passes. */
export function loopingFinished(status: VideoStreamStatus): boolean {
  return status.loop_count !== 0 && status.current_loop >= status.loop_count;
}
