import { useCallback, useEffect, useRef, useState, type RefObject } from "react";
import { base64ToBytes, jpegDataUrl } from "../../lib/bytes";
import {
  getCameraPreviewFrame,
  getRecordedVideoBase64,
  listVideoDevices,
  startCameraPreview,
  startCameraRecording,
  stopCameraPreview,
  stopCameraRecording,
} from "../../lib/commands";
import { createFrameStore, type FrameStore } from "../main-screen/frameStore";
import { startLoop, type LoopHandle } from "../main-screen/pollLoop";
import { firstDeviceId, liveCameraNames } from "./devices";

/** What the live mode borrows from the main screen. */
export interface LiveModeHost {
  isPlaying(): boolean;
  cameraEnabled(): boolean;
  stopPlayback(): Promise<void>;
  startVirtualCamera(): Promise<void>;
  handleVideoFile(file: File | null | undefined): Promise<void>;
}

export interface LiveMode {
  live: boolean;
  liveBusy: boolean;
  liveRecording: boolean;
  savedRecording: string | null;
  devices: string[];
  selectedDevice: string;
  /** The newest live preview as a data URL; changes without a render of the screen. */
  liveImage: FrameStore;
  selectDevice(id: string): void;
  isLive(): boolean;
  startLiveCamera(): Promise<void>;
  stopLiveCamera(): Promise<void>;
  startLiveRecording(): Promise<void>;
  stopLiveRecording(): Promise<void>;
  useRecordingAsSource(): Promise<void>;
}

const PREVIEW_PERIOD_MS = 1000 / 30;

export function useLiveMode(host: RefObject<LiveModeHost>): LiveMode {
  const [live, setLive] = useState(false);
  const [liveBusy, setLiveBusy] = useState(false);
  const [liveRecording, setLiveRecording] = useState(false);
  const [savedRecording, setSavedRecording] = useState<string | null>(null);
  const [devices, setDevices] = useState<string[]>([]);
  const [selectedDevice, setSelectedDevice] = useState("");
  const [liveImage] = useState(createFrameStore);

  // Async flows read the newest values here: state they set shows from their next step on.
  const now = useRef({ live, liveRecording, savedRecording, selectedDevice });
  now.current = { live, liveRecording, savedRecording, selectedDevice };
  const previewLoop = useRef<LoopHandle | null>(null);

  const deviceArg = () => now.current.selectedDevice || null;

  const stopLivePreviewPolling = useCallback(() => {
    previewLoop.current?.stop();
    previewLoop.current = null;
  }, []);

  const startLivePreviewPolling = useCallback(() => {
    previewLoop.current?.stop();
    previewLoop.current = startLoop(async (handle) => {
      try {
        const frame = await getCameraPreviewFrame();
        if (!handle.stopped) liveImage.set(jpegDataUrl(frame));
      } catch {
        // "No frame available" until the camera's first picture: ask again.
      }
      return PREVIEW_PERIOD_MS;
    });
  }, []);

  const stopLiveRecording = useCallback(async () => {
    try {
      const path = await stopCameraRecording();
      setSavedRecording(path);
      now.current.savedRecording = path;
      setLiveRecording(false);
      now.current.liveRecording = false;
      // The recording replaced the preview on the native side: bring the preview back.
      await startCameraPreview(deviceArg());
      console.log("Live recording saved:", path);
    } catch (error) {
      console.error("Failed to stop live recording:", error);
      setLiveRecording(false);
    }
  }, []);

  const startLiveRecording = useCallback(async () => {
    try {
      await startCameraRecording(deviceArg());
      setLiveRecording(true);
      console.log("Live recording started (still streaming to virtual camera)");
    } catch (error) {
      console.error("Failed to start live recording:", error);
    }
  }, []);

  const startLiveCamera = useCallback(async () => {
    setLiveBusy(true);
    try {
      const screen = host.current;
      if (screen.isPlaying()) await screen.stopPlayback();
      if (!screen.cameraEnabled()) await screen.startVirtualCamera();
      await startCameraPreview(deviceArg());
      startLivePreviewPolling();
      setLive(true);
      now.current.live = true;
      console.log("Live camera started");
    } catch (error) {
      console.error("Failed to start live camera:", error);
      setLive(false);
    } finally {
      setLiveBusy(false);
    }
  }, [host, startLivePreviewPolling]);

  const stopLiveCamera = useCallback(async () => {
    setLiveBusy(true);
    try {
      if (now.current.liveRecording) await stopLiveRecording();
      stopLivePreviewPolling();
      await stopCameraPreview();
      liveImage.set(null);
      setLive(false);
      now.current.live = false;
      console.log("Live camera stopped");
    } catch (error) {
      console.error("Failed to stop live camera:", error);
    } finally {
      setLiveBusy(false);
    }
  }, [stopLiveRecording, stopLivePreviewPolling]);

  const useRecordingAsSource = useCallback(async () => {
    const path = now.current.savedRecording;
    if (!path) return;
    try {
      if (now.current.live) await stopLiveCamera();
      const base64 = await getRecordedVideoBase64(path);
      const file = new File([base64ToBytes(base64) as Uint8Array<ArrayBuffer>], "recording.webm", { type: "video/webm" });
      await host.current.handleVideoFile(file);
    } catch (error) {
      console.error("Failed to load recording as source:", error);
    }
  }, [host, stopLiveCamera]);

  // At mount: the camera list once; at unmount: the preview loop ends.
  useEffect(() => {
    let mounted = true;
    listVideoDevices()
      .then((names) => {
        if (!mounted) return;
        const offered = liveCameraNames(names);
        setDevices(offered);
        setSelectedDevice((chosen) => chosen || firstDeviceId(offered));
      })
      .catch((error) => console.error("Failed to list video devices:", error));
    return () => {
      mounted = false;
      stopLivePreviewPolling();
    };
  }, [stopLivePreviewPolling]);

  const isLive = useCallback(() => now.current.live, []);

  return {
    live,
    liveBusy,
    liveRecording,
    savedRecording,
    devices,
    selectedDevice,
    liveImage,
    selectDevice: setSelectedDevice,
    isLive,
    startLiveCamera,
    stopLiveCamera,
    startLiveRecording,
    stopLiveRecording,
    useRecordingAsSource,
  };
}
