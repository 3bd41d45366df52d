// Test support: a native side that answers the screen's commands from a small state.
import { act, fireEvent, screen } from "@testing-library/react";
import { vi } from "vitest";
import type { FrameBatch, VideoInfo, VideoStreamStatus, VirtualCameraStatus } from "@/lib/types";
import { installFakeBridge, type Handler } from "@/test/fakeBridge";
import { INITIAL_CAMERA_STATUS, INITIAL_METRICS, INITIAL_STREAM_STATUS } from "./records";

// jsdom lacks ResizeObserver, which the slider and switch primitives measure themselves with.
globalThis.ResizeObserver ??= class {
  observe() {}
  unobserve() {}
  disconnect() {}
};

// jsdom's Blob cannot hand out its bytes as a promise; FileReader can.
Blob.prototype.arrayBuffer ??= function (this: Blob) {
  return new Promise<ArrayBuffer>((resolve, reject) => {
    const reader = new FileReader();
    reader.onload = () => resolve(reader.result as ArrayBuffer);
    reader.onerror = () => reject(reader.error);
    reader.readAsArrayBuffer(this);
  });
};

/** Smallest useful JPEG stand-in: the page only turns the bytes into a data URL. */
export const FRAME_BYTES = [0xff, 0xd8, 0xff, 0xd9];

export function frameBatch(sequenceId: number, frames = 1): FrameBatch {
  return {
    frames: Array.from({ length: frames }, (_, i) => ({
      data: [...FRAME_BYTES, i],
      timestamp: i / 30,
      width: 1920,
      height: 1080,
    })),
    sequence_id: sequenceId,
    total_frames: frames,
  };
}

export function videoInfo(filename: string): VideoInfo {
  return { id: `id-${filename}`, filename, duration: 75.9, width: 1920, height: 1080, fps: 29.97, format: "MP4" };
}

/** One answer of the frame queue: a batch, nothing yet, or a failure text. */
export type BatchAnswer = FrameBatch | null | { fail: string };

export function fakeNative(overrides: Record<string, Handler> = {}) {
  const state = {
    status: { ...INITIAL_STREAM_STATUS } as VideoStreamStatus,
    camera: { ...INITIAL_CAMERA_STATUS } as VirtualCameraStatus,
    batches: [] as BatchAnswer[],
    devices: ["Integrated Camera: USB 2.0", "ReelTwine Virtual Camera", "Desk Cam"],
    frameCalls: [] as number[],
    running: false,
  };
  const handlers: Record<string, Handler> = {
    get_virtual_camera_status: () => state.camera,
    start_virtual_camera: () => (state.camera = { ...state.camera, is_active: true }),
    stop_virtual_camera: () => (state.camera = { ...state.camera, is_active: false }),
    list_video_devices: () => state.devices,
    get_video_stream_status: () => state.status,
    get_performance_metrics: () => ({ ...INITIAL_METRICS, frames_processed: 42, current_quality: 80 }),
    set_video_loop_settings: ({ loopCount }) => {
      state.status = { ...state.status, loop_count: loopCount };
      return null;
    },
    // As natively: a run that ended by itself keeps the flag set, so only pause or stop re-arm start.
    start_video_stream: () => {
      if (state.running) return null;
      state.running = true;
      state.status = { ...state.status, is_playing: true, current_loop: 0 };
      return null;
    },
    pause_video_stream: () => {
      state.running = false;
      state.status = { ...state.status, is_playing: false };
      return null;
    },
    stop_video_stream: () => {
      state.running = false;
      state.status = { ...state.status, is_playing: false, current_time: 0, current_loop: 0 };
      return null;
    },
    get_video_frame_batch: () => {
      state.frameCalls.push(Date.now());
      const next = state.batches.shift() ?? null;
      if (next && "fail" in next) throw next.fail;
      return next;
    },
    stream_upload_and_load_video: ({ filename }) => videoInfo(filename),
    start_camera_preview: () => null,
    stop_camera_preview: () => null,
    get_camera_preview_frame: () => "/9j/2Q==",
    start_camera_recording: () => null,
    stop_camera_recording: () => "/tmp/recording_1.webm",
    get_recorded_video_base64: () => btoa("webm bytes"),
    "plugin:opener|open_url": () => null,
    ...overrides,
  };
  const bridge = installFakeBridge(handlers);
  return { bridge, state, handlers };
}

/**
 * Lets fake time pass in small steps, each in its own act: React renders and re-runs
 * effects (new timers among them) between steps, as it would between real timer turns.
 * File reads take a few real turns, so every step also yields to real I/O.
 */
export async function advance(ms: number, step = 2) {
  await settle();
  for (let passed = 0; passed < ms; passed += step) {
    await act(async () => {
      await vi.advanceTimersByTimeAsync(Math.min(step, ms - passed));
    });
  }
  await settle();
}

async function settle() {
  for (let turn = 0; turn < 3; turn += 1) {
    await act(async () => {
      await new Promise((resolve) => setImmediate(resolve));
      await vi.advanceTimersByTimeAsync(0);
    });
  }
}

export function videoFile(name = "clip.mp4", type = "video/mp4", size = 16) {
  return new File([new Uint8Array(size)], name, { type });
}

/** Picks a file through the hidden file input, as the "Choose Files" button does. */
export async function chooseFile(file: File) {
  const input = document.getElementById("video-file-input") as HTMLInputElement;
  await act(async () => {
    fireEvent.change(input, { target: { files: [file] } });
  });
  await advance(0);
}

export const commandsOf = (bridge: { calls: { command: string }[] }, ...names: string[]) =>
  bridge.calls.map((call) => call.command).filter((name) => names.length === 0 || names.includes(name));

export const switchNamed = (name: string) => screen.getByRole("switch", { name });
