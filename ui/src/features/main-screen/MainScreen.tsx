import { memo, useCallback } from "react";
import { AdBanner } from "@/components/AdBanner";
import { AdPopupTimer } from "@/components/AdPopupTimer";
import { DebugLogs } from "@/components/DebugLogs";
import { RecordVideoDialog } from "@/components/RecordVideoDialog";
import { useInPageLog } from "@/hooks/useInPageLog";
import { LiveCameraCard } from "../live-mode/LiveCameraCard";
import { DropZone } from "./DropZone";
import { LoopSettingsCard } from "./LoopSettingsCard";
import { MetricsPanel } from "./MetricsPanel";
import { PreviewCard } from "./PreviewCard";
import { useMainScreen } from "./useMainScreen";
import { VideoInformationCard } from "./VideoInformationCard";
import { VirtualCameraCard } from "./VirtualCameraCard";

/**
 * The in-page log in a component of its own: a line (one per frame batch while playing)
 * then re-renders the log card alone. Its effect, which wraps the console, runs before
 * the screen's own start-up effects, as a child's effects run before its parent's.
 */
const ScreenLog = memo(function ScreenLog() {
  const log = useInPageLog();
  return <DebugLogs log={log} />;
});

// The screen renders with every status read (10 a second while playing); the parts that
// read none of its state must not render with it.
const Banner = memo(AdBanner);
const PopupTimer = memo(AdPopupTimer);
const RecordingDialog = memo(RecordVideoDialog);

/** The page's one screen: load a clip, loop it into the virtual camera, or go live. */
export function MainScreen() {
  const screen = useMainScreen();
  const live = screen.liveMode;
  const { setMetricsShown, togglePlayback, stopPlayback, restartPlayback } = screen;
  const closeMetrics = useCallback(() => setMetricsShown(false), [setMetricsShown]);
  const onTogglePlayback = useCallback(() => void togglePlayback(), [togglePlayback]);
  const onStop = useCallback(() => void stopPlayback(), [stopPlayback]);
  const onRestart = useCallback(() => void restartPlayback(), [restartPlayback]);
  const onFile = useCallback((file: File | null | undefined) => void screen.handleVideoFile(file), [screen.handleVideoFile]);
  const onGoLive = useCallback(
    (on: boolean) => void (on ? live.startLiveCamera() : live.stopLiveCamera()),
    [live.startLiveCamera, live.stopLiveCamera],
  );
  const onStartRecording = useCallback(() => void live.startLiveRecording(), [live.startLiveRecording]);
  const onStopRecording = useCallback(() => void live.stopLiveRecording(), [live.stopLiveRecording]);
  const onUseRecording = useCallback(() => void live.useRecordingAsSource(), [live.useRecordingAsSource]);

  return (
    <div className="min-h-screen bg-background text-foreground">
      <Banner />
      <PopupTimer />
      <div className="mx-auto max-w-7xl space-y-4 p-4">
        <div className="grid grid-cols-1 gap-4 lg:grid-cols-3">
          <div className="space-y-4 lg:col-span-2">
            <PreviewCard
              live={live.live}
              liveImage={live.liveImage}
              liveRecording={live.liveRecording}
              shownFrame={screen.shownFrame}
              videoLoaded={screen.loadedVideo !== null}
              displayInfo={screen.displayInfo}
              playing={screen.playing}
              loopingComplete={screen.loopingComplete}
              uploading={screen.uploading}
              uploadProgress={screen.uploadProgress}
              status={screen.streamStatus}
              onTogglePlayback={onTogglePlayback}
              onStop={onStop}
              onRestart={onRestart}
              onToggleMetrics={screen.toggleMetrics}
            />
            {screen.metricsShown && (
              <MetricsPanel
                metrics={screen.metrics}
                status={screen.streamStatus}
                playing={screen.playing}
                onClose={closeMetrics}
              />
            )}
            <DropZone uploading={screen.uploading} uploadError={screen.uploadError} onFile={onFile} />
          </div>
          <div className="space-y-4">
            <VirtualCameraCard
              status={screen.cameraStatus}
              enabled={screen.cameraEnabled}
              busy={screen.cameraBusy}
              onToggle={screen.toggleVirtualCamera}
            />
            <LiveCameraCard
              live={live.live}
              liveBusy={live.liveBusy}
              liveRecording={live.liveRecording}
              savedRecording={live.savedRecording}
              devices={live.devices}
              selectedDevice={live.selectedDevice}
              onSelectDevice={live.selectDevice}
              onGoLive={onGoLive}
              onStartRecording={onStartRecording}
              onStopRecording={onStopRecording}
              onUseRecording={onUseRecording}
            />
            <LoopSettingsCard
              loopSlider={screen.loopSlider}
              autoStart={screen.autoStart}
              onLoopSlider={screen.setLoopSlider}
              onAutoStart={screen.setAutoStart}
            />
            {screen.loadedVideo && <VideoInformationCard video={screen.loadedVideo} />}
            {/* Closed while going live or live: the dialog stops the camera capture on every close. */}
            <RecordingDialog onRecordingComplete={onFile} disabled={live.live || live.liveBusy} />
          </div>
        </div>
        <ScreenLog />
      </div>
    </div>
  );
}
