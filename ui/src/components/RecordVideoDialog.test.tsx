import { describe, expect, it, vi } from "vitest";
import { render, screen, waitFor, within } from "@testing-library/react";
import userEvent from "@testing-library/user-event";
import { RecordVideoDialog } from "./RecordVideoDialog";
import { installFakeBridge, type Handler } from "@/test/fakeBridge";

const RECORDING_PATH = "/tmp/reeltwine_recording_5f0c7a52-3d41-4b8e-9a7c-0e2f4d6b8a1c.webm";
const RECORDED_BYTES = "\x1aE\xdf\xa3webm bytes";
const FRAME = "/9j/4AAQSkZJRgABAQ";

/** Answers like the native camera commands; each handler can be replaced per test. */
function nativeCamera(overrides: Record<string, Handler> = {}) {
  let recording = false;
  return installFakeBridge({
    list_video_devices: () => ["USB Camera: usb-0000:00:14.0-1", "ReelTwine Virtual Camera"],
    start_camera_preview: () => null,
    stop_camera_preview: () => {
      recording = false;
      return null;
    },
    get_camera_preview_frame: () => FRAME,
    start_camera_recording: () => {
      if (recording) throw "Already recording";
      recording = true;
      return null;
    },
    stop_camera_recording: () => {
      if (!recording) throw "Not recording";
      recording = false;
      return RECORDING_PATH;
    },
    get_recorded_video_base64: () => btoa(RECORDED_BYTES),
    ...overrides,
  });
}

const open = () => userEvent.click(screen.getByRole("button", { name: "Record New Video" }));
const button = (name: string) => within(screen.getByRole("dialog")).getByRole("button", { name });
const lastPreviewStart = (bridge: ReturnType<typeof installFakeBridge>) =>
  bridge.callsOf("start_camera_preview").at(-1);

describe("RecordVideoDialog", () => {
  it("previews, records, reviews and hands over recording.webm", async () => {
    const bridge = nativeCamera();
    const onRecordingComplete = vi.fn();
    render(<RecordVideoDialog onRecordingComplete={onRecordingComplete} />);
    expect(bridge.calls).toEqual([]);

    await open();
    // Every camera is offered, the program's own included; the first is chosen.
    const select = await screen.findByRole("combobox", { name: "Camera" });
    expect(within(select).getAllByRole("option").map((option) => [option.getAttribute("value"), option.textContent])).toEqual([
      ["USB Camera", "USB Camera: usb-0000:00:14.0-1"],
      ["ReelTwine Virtual Camera", "ReelTwine Virtual Camera"],
    ]);
    await waitFor(() => expect(lastPreviewStart(bridge)).toEqual({ deviceId: "USB Camera" }));
    expect(await screen.findByAltText("Camera Preview")).toHaveAttribute("src", `data:image/jpeg;base64,${FRAME}`);

    await userEvent.click(button("Start Recording"));
    expect(bridge.callsOf("start_camera_recording")).toEqual([{ deviceId: "USB Camera" }]);
    expect(await screen.findByText("Recording")).toBeInTheDocument();
    expect(select).toBeDisabled();

    const stopsBefore = bridge.callsOf("stop_camera_preview").length;
    await userEvent.click(button("Stop Recording"));
    expect(bridge.callsOf("get_recorded_video_base64")).toEqual([{ path: RECORDING_PATH }]);
    expect(await screen.findByTestId("review-video")).toBeInTheDocument();
    expect(screen.queryByRole("combobox")).not.toBeInTheDocument();
    // Review ends the preview.
    await waitFor(() => expect(bridge.callsOf("stop_camera_preview").length).toBe(stopsBefore + 1));

    await userEvent.click(button("Use Recording"));
    expect(onRecordingComplete).toHaveBeenCalledTimes(1);
    const file: File = onRecordingComplete.mock.calls[0][0];
    expect([file.name, file.type]).toEqual(["recording.webm", "video/webm"]);
    expect(new Uint8Array(await file.arrayBuffer())).toEqual(Uint8Array.from(RECORDED_BYTES, (c) => c.charCodeAt(0)));
    expect(screen.queryByRole("dialog")).not.toBeInTheDocument();

    // The recording stays under review for the next opening; Retake brings the preview back.
    await open();
    expect(button("Use Recording")).toBeEnabled();
    const startsBefore = bridge.callsOf("start_camera_preview").length;
    await userEvent.click(button("Retake"));
    expect(await screen.findByRole("combobox", { name: "Camera" })).toBeInTheDocument();
    await waitFor(() => expect(bridge.callsOf("start_camera_preview").length).toBeGreaterThan(startsBefore));
    expect(button("Start Recording")).toBeEnabled();
  });

  it("restarts the preview for a newly chosen device with the frame count back at zero", async () => {
    let frames = 0;
    const bridge = nativeCamera({
      get_camera_preview_frame: () => {
        if (++frames > 3) throw "No frame available";
        return FRAME;
      },
    });
    render(<RecordVideoDialog onRecordingComplete={() => {}} />);
    await open();
    await waitFor(() => expect(lastPreviewStart(bridge)).toEqual({ deviceId: "USB Camera" }));

    const hold = new Promise(() => {}); // the new preview's start stays unanswered
    bridge.handlers.start_camera_preview = () => hold;
    const stopsBefore = bridge.callsOf("stop_camera_preview").length;
    await userEvent.selectOptions(screen.getByRole("combobox", { name: "Camera" }), "ReelTwine Virtual Camera");

    await waitFor(() => expect(lastPreviewStart(bridge)).toEqual({ deviceId: "ReelTwine Virtual Camera" }));
    expect(bridge.callsOf("stop_camera_preview").length).toBe(stopsBefore + 1);
    expect(screen.queryByAltText("Camera Preview")).not.toBeInTheDocument();
    expect(screen.getByText("Status: Starting camera ReelTwine Virtual Camera...")).toBeInTheDocument();
    expect(screen.getByText("Frames received: 0")).toBeInTheDocument();
  });

  it("shows a camera failure, keeps Start Recording disabled, and stays closable", async () => {
    const bridge = nativeCamera({
      list_video_devices: () => [],
      start_camera_preview: () => {
        throw "No camera device found";
      },
    });
    render(<RecordVideoDialog onRecordingComplete={() => {}} />);
    await open();

    expect(await screen.findByRole("alert")).toHaveTextContent("No camera device found");
    expect(screen.getByText("Status: Failed!")).toBeInTheDocument();
    expect(lastPreviewStart(bridge)).toEqual({ deviceId: null });
    expect(screen.queryByRole("combobox")).not.toBeInTheDocument();
    expect(button("Start Recording")).toBeDisabled();

    await userEvent.click(button("Close"));
    expect(screen.queryByRole("dialog")).not.toBeInTheDocument();
    await waitFor(() => expect(bridge.calls.at(-1)?.command).toBe("stop_camera_preview"));
  });

  it("shows the native refusal when closing stopped the recording behind its back", async () => {
    const bridge = nativeCamera();
    render(<RecordVideoDialog onRecordingComplete={() => {}} />);
    await open();
    await screen.findByAltText("Camera Preview");
    await userEvent.click(button("Start Recording"));
    await screen.findByText("Recording");

    await userEvent.keyboard("{Escape}"); // closing stops the camera, and with it the recording
    await waitFor(() => expect(bridge.calls.at(-1)?.command).toBe("stop_camera_preview"));
    await open();
    await userEvent.click(button("Stop Recording"));

    expect(await screen.findByRole("alert")).toHaveTextContent("Not recording");
    expect(screen.queryByText("Recording")).not.toBeInTheDocument();
    expect(button("Start Recording")).toBeDisabled();
    expect(bridge.callsOf("get_recorded_video_base64")).toEqual([]);
  });
});
