import { fireEvent, render, screen } from "@testing-library/react";
import { afterEach, beforeAll, beforeEach, describe, expect, it, vi } from "vitest";
import { loadUploadModule } from "@/lib/upload-module";
import { MainScreen } from "../main-screen/MainScreen";
import { advance, chooseFile, commandsOf, fakeNative, switchNamed, videoFile } from "../main-screen/screenTesting";

const CAMERA_COMMANDS = [
  "pause_video_stream",
  "stop_video_stream",
  "start_video_stream",
  "start_virtual_camera",
  "start_camera_preview",
  "stop_camera_preview",
  "start_camera_recording",
  "stop_camera_recording",
  "get_recorded_video_base64",
  "stream_upload_and_load_video",
];

beforeAll(async () => {
  await loadUploadModule();
});

let errors: ReturnType<typeof vi.spyOn>;

beforeEach(() => {
  vi.useFakeTimers({ toFake: ["setTimeout", "clearTimeout", "setInterval", "clearInterval", "Date"] });
  errors = vi.spyOn(console, "error").mockImplementation(() => {});
  vi.spyOn(console, "log").mockImplementation(() => {});
});

afterEach(() => {
  vi.useRealTimers();
});

async function mount(native = fakeNative()) {
  const view = render(<MainScreen />);
  await advance(0);
  return { ...native, view };
}

const goLive = switchNamed.bind(null, "Go Live (Camera → Zoom)");

describe("devices", () => {
  it("offers every camera but the program's own, and selects the first", async () => {
    await mount();
    const options = screen.getAllByRole("option") as HTMLOptionElement[];
    expect(options.map((option) => [option.value, option.textContent])).toEqual([
      ["Integrated Camera", "Integrated Camera: USB 2.0"],
      ["Desk Cam", "Desk Cam"],
    ]);
    expect(screen.getByRole("combobox", { name: "Camera" })).toHaveValue("Integrated Camera");
  });

  it("without a camera left shows the note and disables going live", async () => {
    const native = fakeNative();
    native.state.devices = ["reelTWINE Virtual Camera"];
    await mount(native);
    expect(screen.getByText("No camera devices found.")).toBeInTheDocument();
    expect(goLive()).toBeDisabled();
  });
});

describe("going live", () => {
  it("stops a playing loop, switches the camera on, then starts the preview of the chosen camera", async () => {
    const native = await mount();
    await chooseFile(videoFile());
    native.bridge.calls.length = 0;
    fireEvent.change(screen.getByRole("combobox", { name: "Camera" }), { target: { value: "Desk Cam" } });
    fireEvent.click(goLive());
    await advance(0);
    expect(commandsOf(native.bridge, ...CAMERA_COMMANDS)).toEqual([
      "stop_video_stream",
      "start_virtual_camera",
      "start_camera_preview",
    ]);
    expect(native.bridge.callsOf("start_camera_preview")).toEqual([{ deviceId: "Desk Cam" }]);
    expect(screen.getByText("LIVE")).toBeInTheDocument();
    expect(screen.getByRole("button", { name: "Play" })).toBeDisabled();
    expect(screen.getByRole("combobox", { name: "Camera" })).toBeDisabled();
  });

  it("shows the placeholder until the first frame, then asks 30 times a second", async () => {
    let frames = 0;
    const native = fakeNative({
      get_camera_preview_frame: () => {
        frames += 1;
        if (frames < 3) throw "No frame available";
        return "/9j/2Q==";
      },
    });
    await mount(native);
    fireEvent.click(goLive());
    await advance(0);
    expect(screen.getByAltText("Starting live camera")).toHaveAttribute("src", "/offline-placeholder.png");
    expect(screen.getByText("Starting live camera…")).toBeInTheDocument();
    await advance(70);
    expect(screen.getByAltText("Live camera")).toHaveAttribute("src", "data:image/jpeg;base64,/9j/2Q==");
    const before = frames;
    await advance(1000);
    expect(frames - before).toBeGreaterThanOrEqual(29);
    expect(frames - before).toBeLessThanOrEqual(31);
    expect(errors).not.toHaveBeenCalled();
  });

  it("a refused preview logs, stays off and can be tried again", async () => {
    let refuse = true;
    const native = fakeNative({
      start_camera_preview: () => {
        if (refuse) throw "Failed to spawn ffmpeg at ffmpeg: No such file or directory";
        return null;
      },
    });
    await mount(native);
    fireEvent.click(goLive());
    await advance(0);
    expect(errors.mock.calls.some((call) => call[0] === "Failed to start live camera:")).toBe(true);
    expect(goLive()).not.toBeChecked();
    expect(goLive()).toBeEnabled();
    expect(screen.queryByText("LIVE")).not.toBeInTheDocument();
    refuse = false;
    fireEvent.click(goLive());
    await advance(0);
    expect(goLive()).toBeChecked();
  });

  it("leaving stops the preview loop and brings the screen back", async () => {
    let asked = 0;
    const native = fakeNative({ get_camera_preview_frame: () => (asked += 1, "/9j/2Q==") });
    await mount(native);
    fireEvent.click(goLive());
    await advance(100);
    fireEvent.click(goLive());
    await advance(0);
    expect(commandsOf(native.bridge, "stop_camera_preview")).toEqual(["stop_camera_preview"]);
    const after = asked;
    await advance(500);
    expect(asked).toBe(after);
    expect(screen.queryByAltText("Live camera")).not.toBeInTheDocument();
    expect(screen.getByText("No Video Selected")).toBeInTheDocument();
  });

  it("keeps the recording dialog shut from going live until leaving, so it cannot stop the live camera", async () => {
    let answerPreview = () => {};
    const native = fakeNative({
      start_camera_preview: () => new Promise((resolve) => (answerPreview = () => resolve(null))),
    });
    await mount(native);
    const recordNewVideo = () => screen.getByRole("button", { name: "Record New Video" });
    expect(recordNewVideo()).toBeEnabled();
    fireEvent.click(goLive());
    await advance(0);
    expect(recordNewVideo()).toBeDisabled();
    answerPreview();
    await advance(0);
    expect(screen.getByText("LIVE")).toBeInTheDocument();
    expect(recordNewVideo()).toBeDisabled();
    native.bridge.calls.length = 0;
    fireEvent.click(recordNewVideo());
    await advance(100);
    expect(screen.queryByRole("dialog")).not.toBeInTheDocument();
    expect(commandsOf(native.bridge, ...CAMERA_COMMANDS)).toEqual([]);
    fireEvent.click(goLive());
    await advance(0);
    expect(recordNewVideo()).toBeEnabled();
  });
});

describe("recording while live", () => {
  it("records, restarts the preview, keeps the path, and leaving mid-recording stops the recording first", async () => {
    const native = await mount();
    fireEvent.click(goLive());
    await advance(0);
    native.bridge.calls.length = 0;

    fireEvent.click(screen.getByRole("button", { name: /Record to File/ }));
    await advance(0);
    expect(screen.getByText("REC")).toBeInTheDocument();
    expect(screen.getByText("Recording to a file while still streaming to Zoom.")).toBeInTheDocument();
    fireEvent.click(screen.getByRole("button", { name: /Stop Recording/ }));
    await advance(0);
    expect(screen.getByText("Saved: /tmp/recording_1.webm")).toBeInTheDocument();

    fireEvent.click(screen.getByRole("button", { name: /Record to File/ }));
    await advance(0);
    fireEvent.click(goLive());
    await advance(0);
    expect(commandsOf(native.bridge, ...CAMERA_COMMANDS)).toEqual([
      "start_camera_recording",
      "stop_camera_recording",
      "start_camera_preview",
      "start_camera_recording",
      "stop_camera_recording",
      "start_camera_preview",
      "stop_camera_preview",
    ]);
    expect(native.bridge.callsOf("start_camera_recording")).toEqual([
      { deviceId: "Integrated Camera" },
      { deviceId: "Integrated Camera" },
    ]);
    expect(screen.getByText("Saved: /tmp/recording_1.webm")).toBeInTheDocument();
    expect(screen.queryByText("REC")).not.toBeInTheDocument();
  });

  it("uses the saved recording as the loop clip, leaving live mode first", async () => {
    const native = await mount();
    fireEvent.click(goLive());
    await advance(0);
    fireEvent.click(screen.getByRole("button", { name: /Record to File/ }));
    await advance(0);
    fireEvent.click(screen.getByRole("button", { name: /Stop Recording/ }));
    await advance(0);
    native.bridge.calls.length = 0;

    fireEvent.click(screen.getByRole("button", { name: "Use as loop source" }));
    await advance(0);
    await advance(0);
    expect(commandsOf(native.bridge, ...CAMERA_COMMANDS)).toEqual([
      "stop_camera_preview",
      "get_recorded_video_base64",
      "stream_upload_and_load_video",
      "stop_video_stream",
      "start_video_stream",
    ]);
    expect(native.bridge.callsOf("get_recorded_video_base64")).toEqual([{ path: "/tmp/recording_1.webm" }]);
    const upload = native.bridge.callsOf("stream_upload_and_load_video")[0];
    expect(upload.filename).toBe("recording.webm");
    expect(upload.fileData).toEqual([...new TextEncoder().encode("webm bytes")]);
    expect(screen.getByTestId("video-information")).toHaveTextContent("recording.webm");
  });

  it("a failed recording start logs and leaves live mode as it was", async () => {
    const native = fakeNative({
      start_camera_recording: () => {
        throw "Already recording";
      },
    });
    await mount(native);
    fireEvent.click(goLive());
    await advance(0);
    fireEvent.click(screen.getByRole("button", { name: /Record to File/ }));
    await advance(0);
    expect(errors.mock.calls.some((call) => call[0] === "Failed to start live recording:")).toBe(true);
    expect(screen.queryByText("REC")).not.toBeInTheDocument();
    expect(screen.getByText("LIVE")).toBeInTheDocument();
  });
});

describe("playback while live", () => {
  it("the auto start of a new load leaves live mode before it starts the stream", async () => {
    const native = await mount();
    await chooseFile(videoFile());
    await advance(100);
    fireEvent.click(goLive());
    await advance(0);
    native.bridge.calls.length = 0;
    await chooseFile(videoFile("second.mp4"));
    expect(commandsOf(native.bridge, ...CAMERA_COMMANDS)).toEqual([
      "stream_upload_and_load_video",
      "stop_video_stream",
      "stop_camera_preview",
      "start_video_stream",
    ]);
    expect(screen.queryByText("LIVE")).not.toBeInTheDocument();
  });
});
