import { useCallback, useEffect, useRef, useState } from "react";
import { bytesToBase64, jpegDataUrl } from "../../lib/bytes";
import {
  getPerformanceMetrics,
  getVideoFrameBatch,
  getVideoStreamStatus,
  getVirtualCameraStatus,
  pauseVideoStream,
  setVideoLoopSettings,
  startVideoStream,
  startVirtualCamera as startVirtualCameraCommand,
  stopVideoStream,
  stopVirtualCamera as stopVirtualCameraCommand,
} from "../../lib/commands";
import type { VideoInfo } from "../../lib/types";
import { loadUploadModule } from "../../lib/upload-module";
import { useLiveMode, type LiveModeHost } from "../live-mode/useLiveMode";
import {
  displayInfoOf,
  ENDLESS_SLIDER_VALUE,
  INITIAL_DISPLAY_INFO,
  loopCountOf,
  loopingFinished,
} from "./format";
import { createFrameStore } from "./frameStore";
import { startLoop, type LoopHandle } from "./pollLoop";
import { INITIAL_CAMERA_STATUS, INITIAL_METRICS, INITIAL_STREAM_STATUS, keepIfSame } from "./records";

export const STATUS_PERIOD_MS = 100;
export const AFTER_BATCH_MS = 10;
export const AFTER_EMPTY_MS = 33;
export const AFTER_FAILURE_MS = 100;
export const LOOPING_COMPLETE_MS = 3000;
/** A batch with this sequence number only proves that the road works; it is never shown. */
const TEST_EVENT_SEQUENCE = 999;

export function useMainScreen() {
  const [playing, setPlaying] = useState(false);
  const [cameraEnabled, setCameraEnabled] = useState(false);
  const [loopSlider, setLoopSlider] = useState(ENDLESS_SLIDER_VALUE);
  const [loadedVideo, setLoadedVideo] = useState<VideoInfo | null>(null);
  const [shownFrame] = useState(createFrameStore);
  const [displayInfo, setDisplayInfo] = useState(INITIAL_DISPLAY_INFO);
  const [streamStatus, setStreamStatus] = useState(INITIAL_STREAM_STATUS);
  const [metrics, setMetrics] = useState(INITIAL_METRICS);
  const [uploading, setUploading] = useState(false);
  const [uploadProgress, setUploadProgress] = useState(0);
  const [autoStart, setAutoStart] = useState(true);
  const [loopingComplete, setLoopingComplete] = useState(false);
  const [uploadError, setUploadError] = useState<string | null>(null);
  const [cameraStatus, setCameraStatus] = useState(INITIAL_CAMERA_STATUS);
  const [cameraBusy, setCameraBusy] = useState(false);
  const [metricsShown, setMetricsShown] = useState(false);
  // Set by a load with Auto Start on; the start runs once the loop settings of that load are sent.
  const [autoStartDue, setAutoStartDue] = useState<VideoInfo | null>(null);

  const now = useRef({ playing, cameraEnabled, loadedVideo, autoStart });
  now.current = { playing, cameraEnabled, loadedVideo, autoStart };
  const frameLoop = useRef<LoopHandle | null>(null);
  const loopingCompleteTimer = useRef<ReturnType<typeof setTimeout>>(undefined);
  const loopSettingsSent = useRef<Promise<void>>(Promise.resolve());
  // Bumped by every playback action, so a status read that began before it cannot undo it.
  const playbackActions = useRef(0);

  const setPlayingNow = useCallback((value: boolean) => {
    playbackActions.current += 1;
    now.current.playing = value;
    setPlaying(value);
  }, []);

  const refreshVirtualCameraStatus = useCallback(async () => {
    try {
      const status = await getVirtualCameraStatus();
      setCameraStatus((previous) => keepIfSame(previous, status));
      setCameraEnabled(status.is_active);
    } catch (error) {
      console.error("Failed to get virtual camera status:", error);
    }
  }, []);

  const startVirtualCamera = useCallback(async () => {
    setCameraBusy(true);
    try {
      const status = await startVirtualCameraCommand();
      setCameraStatus(status);
      setCameraEnabled(status.is_active);
      now.current.cameraEnabled = status.is_active;
      console.log("Virtual camera started successfully");
    } catch (error) {
      console.error("Failed to start virtual camera:", error);
      setCameraEnabled(false);
    } finally {
      setCameraBusy(false);
    }
  }, []);

  const stopVirtualCamera = useCallback(async () => {
    setCameraBusy(true);
    try {
      const status = await stopVirtualCameraCommand();
      setCameraStatus(status);
      setCameraEnabled(status.is_active);
      console.log("Virtual camera stopped successfully");
    } catch (error) {
      console.error("Failed to stop virtual camera:", error);
    } finally {
      setCameraBusy(false);
    }
  }, []);

  // Each round takes every queued batch, asking again at once until the queue answers null,
  // then waits: the native stream holds when its queue is full, so one batch per round would
  // cap the clip's speed at the round rate.
  const startFramePolling = useCallback(() => {
    frameLoop.current?.stop();
    frameLoop.current = startLoop(async (handle) => {
      let taken = 0;
      let wait = AFTER_EMPTY_MS;
      while (!handle.stopped) {
        let batch;
        try {
          batch = await getVideoFrameBatch();
        } catch (error) {
          console.error("Error getting video frame batch:", error);
          wait = AFTER_FAILURE_MS;
          break;
        }
        if (!batch) {
          if (taken > 0) wait = AFTER_BATCH_MS;
          break;
        }
        console.log("Received video frame batch:", batch.frames.length, "frames, sequence:", batch.sequence_id);
        if (batch.sequence_id === TEST_EVENT_SEQUENCE) {
          console.log("Received test event - event system is working!");
          continue;
        }
        taken += 1;
        const newest = batch.frames[batch.frames.length - 1];
        if (newest && !handle.stopped) shownFrame.set(jpegDataUrl(bytesToBase64(newest.data)));
      }
      return wait;
    });
    console.log("Video frame polling loop started successfully");
  }, []);

  // At mount the camera status once, before the live mode lists the cameras;
  // at unmount the frame loop and the badge timer end.
  useEffect(() => {
    void refreshVirtualCameraStatus();
    return () => {
      frameLoop.current?.stop();
      clearTimeout(loopingCompleteTimer.current);
    };
  }, [refreshVirtualCameraStatus]);

  // The live mode and the playback actions call each other; each reaches the other through a ref.
  const host = useRef<LiveModeHost>(null as unknown as LiveModeHost);
  const liveMode = useLiveMode(host);
  const { isLive, stopLiveCamera } = liveMode;

  /** Play from a stopped state: leave live mode, start the stream, show its frames. */
  const startPlayback = useCallback(async () => {
    try {
      if (isLive()) await stopLiveCamera();
      await startVideoStream();
      setPlayingNow(true);
      startFramePolling();
    } catch (error) {
      console.error("Error with video playback:", error);
      setPlayingNow(false);
    }
  }, [isLive, stopLiveCamera, setPlayingNow, startFramePolling]);

  const togglePlayback = useCallback(async () => {
    if (!now.current.loadedVideo) return;
    if (!now.current.playing) return startPlayback();
    try {
      await pauseVideoStream();
      setPlayingNow(false);
    } catch (error) {
      console.error("Error with video playback:", error);
      setPlayingNow(false);
    }
  }, [startPlayback, setPlayingNow]);

  const stopPlayback = useCallback(async () => {
    if (!now.current.loadedVideo) return;
    try {
      await stopVideoStream();
      setPlayingNow(false);
      shownFrame.set(null);
    } catch (error) {
      console.error("Error stopping video:", error);
    }
  }, [setPlayingNow]);

  const restartPlayback = useCallback(async () => {
    if (!now.current.loadedVideo) return;
    try {
      if (isLive()) await stopLiveCamera();
      await stopVideoStream();
      await startVideoStream();
      setPlayingNow(true);
      startFramePolling();
    } catch (error) {
      console.error("Error restarting video:", error);
    }
  }, [isLive, stopLiveCamera, setPlayingNow, startFramePolling]);

  // The native side keeps playing the old file (or keeps a finished run's flag set, which makes
  // the next start a no-op) until told to stop: a new clip must not start into that.
  const endPreviousRun = useCallback(async () => {
    shownFrame.set(null);
    try {
      await stopVideoStream();
    } catch (error) {
      console.error("Error stopping video:", error);
    }
  }, []);

  const handleVideoFile = useCallback(
    async (file: File | null | undefined) => {
      if (!file || !file.type.startsWith("video/")) {
        console.log("Invalid file selected or no file selected");
        return;
      }
      console.log("File selected:", file.name, "Size:", file.size, "Type:", file.type);
      setUploading(true);
      setUploadProgress(0);
      setUploadError(null);
      try {
        const { uploadVideoFileStream } = await loadUploadModule();
        console.log("Starting video upload...");
        const info = await uploadVideoFileStream(file, (progress) => {
          console.log("Upload progress:", `${progress.progress}%`);
          setUploadProgress(progress.progress);
        });
        console.log("Video uploaded successfully:", info);
        const display = displayInfoOf(info);
        setLoadedVideo(info);
        setDisplayInfo(display);
        console.log("Video metadata updated:", display);
        setUploadError(null);
        setPlayingNow(false);
        setLoopingComplete(false);
        await endPreviousRun();
        if (now.current.autoStart) {
          console.log("Auto-starting video playback...");
          setAutoStartDue(info);
        }
      } catch (error) {
        console.error("Error uploading video:", error);
        setUploadError(error instanceof Error ? error.message : "Failed to upload video");
        setLoadedVideo(null);
        setDisplayInfo(INITIAL_DISPLAY_INFO);
      } finally {
        setUploading(false);
        setUploadProgress(100);
      }
    },
    [setPlayingNow, endPreviousRun],
  );

  host.current = {
    isPlaying: () => now.current.playing,
    cameraEnabled: () => now.current.cameraEnabled,
    stopPlayback,
    startVirtualCamera,
    handleVideoFile,
  };

  // Loop settings follow the slider, the switch and every new load.
  useEffect(() => {
    if (!loadedVideo) return;
    loopSettingsSent.current = setVideoLoopSettings(loopCountOf(loopSlider), autoStart).then(
      () => undefined,
      (error) => console.error("Failed to set loop settings:", error),
    );
  }, [loadedVideo, loopSlider, autoStart]);

  // Declared after the loop settings so a new load's settings go out before its auto start:
  // the native run reads its loop count once, when it starts.
  useEffect(() => {
    if (!autoStartDue) return;
    setAutoStartDue(null);
    void loopSettingsSent.current.then(startPlayback);
  }, [autoStartDue, startPlayback]);

  // Status polling, made anew whenever the loaded video, playing or the metrics panel changes.
  useEffect(() => {
    if (!loadedVideo) return;
    const tick = async () => {
      const actionsBefore = playbackActions.current;
      try {
        const status = await getVideoStreamStatus();
        try {
          if (metricsShown) {
            const figures = await getPerformanceMetrics();
            setMetrics((previous) => keepIfSame(previous, figures));
          }
        } finally {
          // Stored with the metrics, so that both show in one render.
          setStreamStatus((previous) => keepIfSame(previous, status));
        }
        void refreshVirtualCameraStatus();
        if (!status.is_playing && playing && actionsBefore === playbackActions.current) {
          setPlayingNow(false);
          if (loopingFinished(status)) {
            setLoopingComplete(true);
            clearTimeout(loopingCompleteTimer.current);
            loopingCompleteTimer.current = setTimeout(() => setLoopingComplete(false), LOOPING_COMPLETE_MS);
          }
        }
      } catch (error) {
        console.error("Error getting stream status:", error);
      }
    };
    const timer = setInterval(() => void tick(), STATUS_PERIOD_MS);
    return () => clearInterval(timer);
  }, [loadedVideo, playing, metricsShown, refreshVirtualCameraStatus, setPlayingNow]);

  const toggleVirtualCamera = useCallback(
    (on: boolean) => void (on ? startVirtualCamera() : stopVirtualCamera()),
    [startVirtualCamera, stopVirtualCamera],
  );
  const toggleMetrics = useCallback(() => setMetricsShown((shown) => !shown), []);

  return {
    playing,
    cameraEnabled,
    loopSlider,
    setLoopSlider,
    loadedVideo,
    shownFrame,
    displayInfo,
    streamStatus,
    metrics,
    uploading,
    uploadProgress,
    autoStart,
    setAutoStart,
    loopingComplete,
    uploadError,
    cameraStatus,
    cameraBusy,
    metricsShown,
    setMetricsShown,
    toggleMetrics,
    togglePlayback,
    stopPlayback,
    restartPlayback,
    handleVideoFile,
    toggleVirtualCamera,
    liveMode,
  };
}

export type MainScreenModel = ReturnType<typeof useMainScreen>;
