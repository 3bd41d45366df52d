import { fireEvent, render, screen } from "@testing-library/react";
import { afterEach, beforeAll, beforeEach, describe, expect, it, vi } from "vitest";
import { loadUploadModule } from "@/lib/upload-module";
import { MainScreen } from "./MainScreen";
import {
  advance,
  chooseFile,
  commandsOf,
  fakeNative,
  frameBatch,
  switchNamed,
  videoFile,
  type BatchAnswer,
} from "./screenTesting";

beforeAll(async () => {
  await loadUploadModule(); // fetched once here so fake time never waits on module loading
});

let errors: ReturnType<typeof vi.spyOn>;
let logs: ReturnType<typeof vi.spyOn>;

beforeEach(() => {
  // setImmediate stays real: jsdom reads file bytes through it.
  vi.useFakeTimers({ toFake: ["setTimeout", "clearTimeout", "setInterval", "clearInterval", "Date"] });
  errors = vi.spyOn(console, "error").mockImplementation(() => {});
  logs = vi.spyOn(console, "log").mockImplementation(() => {});
});

afterEach(() => {
  vi.useRealTimers();
});

const loggedError = (text: string) => errors.mock.calls.some((call) => call[0] === text);
const logged = (text: string) => logs.mock.calls.some((call) => call[0] === text);

async function mountWithClip(native = fakeNative(), { autoStart = true } = {}) {
  const view = render(<MainScreen />);
  await advance(0);
  if (!autoStart) fireEvent.click(switchNamed("Auto Start"));
  await chooseFile(videoFile("clip.mp4"));
  return { ...native, view };
}

describe("loading a clip", () => {
  it("with Auto Start on, sends the loop settings before it starts the stream, then plays", async () => {
    const { bridge } = await mountWithClip();
    expect(commandsOf(bridge, "stream_upload_and_load_video", "set_video_loop_settings", "start_video_stream")).toEqual([
      "stream_upload_and_load_video",
      "set_video_loop_settings",
      "start_video_stream",
    ]);
    expect(bridge.callsOf("set_video_loop_settings")).toEqual([{ loopCount: 0, autoStart: true }]);
    await advance(100);
    expect(screen.getByText("Loop 1/∞")).toBeInTheDocument();
    expect(screen.getByText("Playing...")).toBeInTheDocument();
    expect(screen.getByTestId("video-information")).toHaveTextContent(
      "Name:clip.mp4Duration:1:15Resolution:1920x1080FPS:30Format:MP4",
    );
  });

  it("with Auto Start off, shows the clip as ready and starts nothing", async () => {
    const { bridge } = await mountWithClip(fakeNative(), { autoStart: false });
    await advance(300);
    expect(screen.getByText("Ready to play")).toBeInTheDocument();
    expect(bridge.callsOf("set_video_loop_settings")).toEqual([{ loopCount: 0, autoStart: false }]);
    expect(commandsOf(bridge, "start_video_stream")).toEqual([]);
  });

  it("a second clip while the first plays ends the old run before it starts, so the new clip plays", async () => {
    const { bridge } = await mountWithClip();
    await advance(100);
    bridge.calls.length = 0;
    await chooseFile(videoFile("second.mp4"));
    expect(commandsOf(bridge, "stream_upload_and_load_video", "stop_video_stream", "start_video_stream")).toEqual([
      "stream_upload_and_load_video",
      "stop_video_stream",
      "start_video_stream",
    ]);
    await advance(100);
    expect(screen.getByText("Loop 1/∞")).toBeInTheDocument();
    expect(screen.getByTestId("video-information")).toHaveTextContent("second.mp4");
  });

  it("refuses a file that is not a video without calling anything", async () => {
    const { bridge } = fakeNative();
    render(<MainScreen />);
    await advance(0);
    const before = bridge.calls.length;
    await chooseFile(videoFile("notes.txt", "text/plain"));
    expect(logged("Invalid file selected or no file selected")).toBe(true);
    expect(bridge.calls.length).toBe(before);
    expect(screen.getByText("No Video Selected")).toBeInTheDocument();
  });

  it.each([
    ["a whole-file failure (a plain text)", 16, "Failed to upload video"],
    ["a chunked failure (an error object)", 10_485_761, "Disk full"],
  ])("shows %s in the drop zone and stays usable", async (_road, size, shown) => {
    fakeNative({
      stream_upload_and_load_video: () => {
        throw "Unsupported video format";
      },
      start_stream_upload: () => {
        throw "Disk full";
      },
    });
    render(<MainScreen />);
    await advance(0);
    await chooseFile(videoFile("clip.mp4", "video/mp4", size));
    expect(screen.getByText("Upload Error:").parentElement).toHaveTextContent(`Upload Error: ${shown}`);
    expect(loggedError("Error uploading video:")).toBe(true);
    expect(screen.getByRole("button", { name: /Choose Files/ })).toBeEnabled();
    expect(screen.getByRole("button", { name: "Play" })).toBeDisabled();
  });
});

describe("status polling", () => {
  it("asks every 100 ms once a clip is loaded, metrics only while the panel is open", async () => {
    const { bridge } = fakeNative();
    render(<MainScreen />);
    await advance(500);
    expect(commandsOf(bridge, "get_video_stream_status")).toEqual([]);

    await chooseFile(videoFile());
    bridge.calls.length = 0;
    await advance(1000);
    expect(commandsOf(bridge, "get_video_stream_status").length).toBe(10);
    expect(commandsOf(bridge, "get_virtual_camera_status").length).toBe(10);
    expect(commandsOf(bridge, "get_performance_metrics")).toEqual([]);

    fireEvent.click(screen.getByRole("button", { name: /Metrics/ }));
    bridge.calls.length = 0;
    await advance(500);
    expect(commandsOf(bridge, "get_performance_metrics").length).toBe(5);
    expect(screen.getByTestId("metrics-panel")).toHaveTextContent("Frames Processed:42");
    expect(screen.getByTestId("metrics-panel")).toHaveTextContent("FPS:0.0/30");
  });

  it("turns the switch to what the camera status says", async () => {
    const native = fakeNative();
    render(<MainScreen />);
    await chooseFile(videoFile());
    expect(switchNamed("Enable Virtual Camera")).not.toBeChecked();
    native.state.camera = { ...native.state.camera, is_active: true, frame_count: 7 };
    await advance(100);
    expect(switchNamed("Enable Virtual Camera")).toBeChecked();
    expect(screen.getByText("Frames: 7")).toBeInTheDocument();
  });

  it("logs a failed status read and keeps polling", async () => {
    let failing = true;
    const native = fakeNative({
      get_video_stream_status: () => {
        if (failing) throw "busy";
        return { ...native.state.status, current_time: 30, duration: 60 };
      },
    });
    render(<MainScreen />);
    await chooseFile(videoFile());
    await advance(100);
    expect(loggedError("Error getting stream status:")).toBe(true);
    failing = false;
    await advance(100);
    expect(screen.getByTestId("progress-bar")).toHaveStyle({ width: "50%" });
    expect(screen.getByText("0:30")).toBeInTheDocument();
    expect(screen.getByText("1:00")).toBeInTheDocument();
  });
});

describe("looping complete", () => {
  it("shows the badge for 3 s when a finite run has made its passes, and never for an endless one", async () => {
    const native = await mountWithClip();
    const slider = screen.getByRole("slider");
    for (let i = 0; i < 7; i += 1) fireEvent.keyDown(slider, { key: "ArrowLeft" });
    await advance(0);
    expect(screen.getByTestId("loop-count-value")).toHaveTextContent("3");
    expect(native.bridge.callsOf("set_video_loop_settings").at(-1)).toEqual({ loopCount: 3, autoStart: true });
    await advance(100);
    expect(screen.getByText("Loop 1/3")).toBeInTheDocument();

    native.state.status = { ...native.state.status, is_playing: false, current_loop: 3 };
    await advance(100);
    expect(screen.getByText("Looping Complete!")).toBeInTheDocument();
    expect(screen.getByRole("button", { name: "Play" })).toBeInTheDocument();
    await advance(2900);
    expect(screen.getByText("Looping Complete!")).toBeInTheDocument();
    await advance(100);
    expect(screen.queryByText("Looping Complete!")).not.toBeInTheDocument();

    // The finished run keeps its flag: play starts nothing and the badge comes back; restart runs anew.
    native.bridge.calls.length = 0;
    fireEvent.click(screen.getByRole("button", { name: "Play" }));
    await advance(100);
    expect(screen.getByText("Looping Complete!")).toBeInTheDocument();
    expect(screen.getByRole("button", { name: "Play" })).toBeInTheDocument();
    fireEvent.click(screen.getByRole("button", { name: "Restart" }));
    await advance(100);
    expect(screen.getByText("Loop 1/3")).toBeInTheDocument();
  });

  it("does not show it when an endless run stops", async () => {
    const native = await mountWithClip();
    await advance(100);
    native.state.status = { ...native.state.status, is_playing: false, current_loop: 12 };
    await advance(100);
    expect(screen.getByRole("button", { name: "Play" })).toBeInTheDocument();
    expect(screen.queryByText("Looping Complete!")).not.toBeInTheDocument();
  });
});

describe("frame loop", () => {
  async function playWith(answers: BatchAnswer[]) {
    const native = fakeNative();
    native.state.batches.push(...answers);
    return mountWithClip(native);
  }

  it("asks again at once after a batch or the test event; waits 10 ms after a round that took batches, 33 ms after an empty one, 100 ms after a failure", async () => {
    const native = await playWith([frameBatch(0), null, { fail: "queue busy" }, frameBatch(999), frameBatch(1), null, null]);
    await advance(300);
    const gaps = native.state.frameCalls.slice(1, 8).map((at, i) => at - native.state.frameCalls[i]);
    expect(gaps).toEqual([0, 10, 100, 0, 0, 10, 33]);
    expect(loggedError("Error getting video frame batch:")).toBe(true);
    expect(logged("Received test event - event system is working!")).toBe(true);
  });

  it("takes every queued batch in one round and shows the newest", async () => {
    // A full native queue: the stream holds until the page has taken it all.
    const native = await playWith([...Array.from({ length: 30 }, (_, i) => frameBatch(i, 2)), null]);
    await advance(5);
    const round = native.state.frameCalls.slice(0, 31);
    expect(round).toHaveLength(31);
    expect(new Set(round).size).toBe(1);
    expect(native.state.batches).toHaveLength(0);
    const batchLines = logs.mock.calls.filter((call) => call[0] === "Received video frame batch:");
    expect(batchLines.map((call) => call.slice(1))).toEqual(
      Array.from({ length: 30 }, (_, i) => [2, "frames, sequence:", i]),
    );
    const shown = screen.getByAltText("Video frame") as HTMLImageElement;
    expect(shown.src).toBe(`data:image/jpeg;base64,${btoa(String.fromCharCode(0xff, 0xd8, 0xff, 0xd9, 1))}`);
  });

  it("shows what a round took before a failure, then waits 100 ms", async () => {
    const native = await playWith([frameBatch(0), frameBatch(1, 3), { fail: "queue busy" }, null]);
    await advance(150);
    expect(native.state.frameCalls.slice(1, 4).map((at, i) => at - native.state.frameCalls[i])).toEqual([0, 0, 100]);
    const shown = screen.getByAltText("Video frame") as HTMLImageElement;
    expect(shown.src).toBe(`data:image/jpeg;base64,${btoa(String.fromCharCode(0xff, 0xd8, 0xff, 0xd9, 2))}`);
  });

  it("shows the newest frame of a batch, never the test event's", async () => {
    await playWith([frameBatch(0, 3)]);
    await advance(50);
    const shown = screen.getByAltText("Video frame") as HTMLImageElement;
    expect(shown.src).toBe(`data:image/jpeg;base64,${btoa(String.fromCharCode(0xff, 0xd8, 0xff, 0xd9, 2))}`);
  });

  it("keeps asking after stop, shows the clip as ready until another batch comes", async () => {
    const native = await playWith([frameBatch(0)]);
    await advance(50);
    fireEvent.click(screen.getByRole("button", { name: "Stop" }));
    await advance(0);
    expect(screen.queryByAltText("Video frame")).not.toBeInTheDocument();
    expect(screen.getByText("Ready to play")).toBeInTheDocument();
    const asked = native.state.frameCalls.length;
    await advance(330);
    expect(native.state.frameCalls.length - asked).toBeGreaterThanOrEqual(9);
    native.state.batches.push(frameBatch(5));
    await advance(40);
    expect(screen.getByAltText("Video frame")).toBeInTheDocument();
  });

  it("runs one loop only, however often playback starts", async () => {
    const native = await playWith([]);
    fireEvent.click(screen.getByRole("button", { name: "Restart" }));
    await advance(0);
    fireEvent.click(screen.getByRole("button", { name: "Restart" }));
    await advance(0);
    const asked = native.state.frameCalls.length;
    await advance(330);
    expect(native.state.frameCalls.length - asked).toBeLessThanOrEqual(11);
  });

  it("ends with the status timer when the screen unmounts", async () => {
    const native = await playWith([]);
    native.view.unmount();
    await advance(0);
    const asked = native.bridge.calls.length;
    await advance(500);
    expect(native.bridge.calls.length).toBe(asked);
  });
});

describe("playback buttons", () => {
  it("pause, play, stop and restart send their commands and follow the result", async () => {
    const { bridge } = await mountWithClip();
    bridge.calls.length = 0;
    fireEvent.click(screen.getByRole("button", { name: "Pause" }));
    await advance(0);
    fireEvent.click(screen.getByRole("button", { name: "Play" }));
    await advance(0);
    fireEvent.click(screen.getByRole("button", { name: "Stop" }));
    await advance(0);
    fireEvent.click(screen.getByRole("button", { name: "Restart" }));
    await advance(0);
    expect(commandsOf(bridge, "pause_video_stream", "start_video_stream", "stop_video_stream")).toEqual([
      "pause_video_stream",
      "start_video_stream",
      "stop_video_stream",
      "stop_video_stream",
      "start_video_stream",
    ]);
    expect(screen.getByRole("button", { name: "Pause" })).toBeInTheDocument();
  });

  it("a failed start logs, leaves the screen stopped, and a later play works", async () => {
    let refuse = true;
    const native = fakeNative({
      start_video_stream: () => {
        if (refuse) throw "No video file loaded";
        native.state.status = { ...native.state.status, is_playing: true };
        return null;
      },
    });
    await mountWithClip(native);
    expect(loggedError("Error with video playback:")).toBe(true);
    expect(screen.getByRole("button", { name: "Play" })).toBeEnabled();
    refuse = false;
    fireEvent.click(screen.getByRole("button", { name: "Play" }));
    await advance(100);
    expect(screen.getByText("Loop 1/∞")).toBeInTheDocument();
  });
});

describe("virtual camera switch", () => {
  it("starts the camera with the fixed configuration and stops it", async () => {
    const { bridge } = fakeNative();
    render(<MainScreen />);
    await advance(0);
    fireEvent.click(switchNamed("Enable Virtual Camera"));
    await advance(0);
    expect(bridge.callsOf("start_virtual_camera")).toEqual([
      { config: { width: 1920, height: 1080, fps: 30, camera_name: "ReelTwine Virtual Camera" } },
    ]);
    expect(screen.getByText("Active")).toBeInTheDocument();
    expect(screen.getByText("Status: Ready for apps to use")).toBeInTheDocument();
    fireEvent.click(switchNamed("Enable Virtual Camera"));
    await advance(0);
    expect(commandsOf(bridge, "stop_virtual_camera")).toEqual(["stop_virtual_camera"]);
    expect(screen.getByText("Status: Disabled")).toBeInTheDocument();
  });

  it("a failed start logs and turns the switch back off", async () => {
    fakeNative({
      start_virtual_camera: () => {
        throw "Failed to load softcam.dll";
      },
    });
    render(<MainScreen />);
    await advance(0);
    fireEvent.click(switchNamed("Enable Virtual Camera"));
    await advance(0);
    expect(loggedError("Failed to start virtual camera:")).toBe(true);
    expect(switchNamed("Enable Virtual Camera")).not.toBeChecked();
    expect(switchNamed("Enable Virtual Camera")).toBeEnabled();
  });
});
