import { memo } from "react";
import { Pause, Play, Repeat, RotateCcw, Settings, Square, Video } from "lucide-react";
import { Button } from "@/components/ui/button";
import { Card } from "@/components/ui/card";
import type { VideoStreamStatus } from "@/lib/types";
import { LiveBadges, LivePicture } from "../live-mode/LivePreview";
import { loopBadgeText, progressPercent, progressTimes, type VideoDisplayInfo } from "./format";
import { useHasFrame, type FrameStore } from "./frameStore";
import { StorePicture } from "./StorePicture";

export interface PreviewCardProps {
  live: boolean;
  liveImage: FrameStore;
  liveRecording: boolean;
  /** The newest frame of the frame loop, as a JPEG data URL. */
  shownFrame: FrameStore;
  videoLoaded: boolean;
  displayInfo: VideoDisplayInfo;
  playing: boolean;
  loopingComplete: boolean;
  uploading: boolean;
  uploadProgress: number;
  status: VideoStreamStatus;
  onTogglePlayback(): void;
  onStop(): void;
  onRestart(): void;
  onToggleMetrics(): void;
}

export const PreviewCard = memo(function PreviewCard(props: PreviewCardProps) {
  const controlsDisabled = !props.videoLoaded || props.live;
  const [position, length] = progressTimes(props.status);
  return (
    <Card className="relative aspect-video overflow-hidden border-primary/20 bg-black" data-testid="preview-card">
      <PreviewContent {...props} />

      <div className="absolute left-3 top-3 flex flex-col items-start gap-2">
        {props.live && <LiveBadges recording={props.liveRecording} />}
        {props.uploading && (
          <span className="rounded-full bg-blue-600 px-3 py-1 text-xs font-semibold text-white">
            Uploading... {props.uploadProgress}%
          </span>
        )}
      </div>

      <div className="absolute right-3 top-3 flex flex-col items-end gap-2">
        {props.playing && (
          <span className="flex items-center gap-1 rounded-full bg-primary px-3 py-1 text-xs font-semibold text-primary-foreground">
            <Repeat className="size-3" />
            {loopBadgeText(props.status)}
          </span>
        )}
        {props.loopingComplete && (
          <span className="flex items-center gap-1 rounded-full bg-green-600 px-3 py-1 text-xs font-semibold text-white">
            <Repeat className="size-3" />
            Looping Complete!
          </span>
        )}
        {props.playing && <BufferBox status={props.status} />}
      </div>

      <div className="absolute inset-x-0 bottom-0 bg-gradient-to-t from-black/90 via-black/60 to-transparent px-4 pb-3 pt-10">
        <div className="flex items-center gap-2">
          <Button
            variant="glassmorphism"
            size="icon"
            aria-label={props.playing ? "Pause" : "Play"}
            disabled={controlsDisabled}
            onClick={props.onTogglePlayback}
          >
            {props.playing ? <Pause /> : <Play />}
          </Button>
          <Button variant="glassmorphism" size="icon" aria-label="Stop" disabled={controlsDisabled} onClick={props.onStop}>
            <Square />
          </Button>
          <Button
            variant="glassmorphism"
            size="icon"
            aria-label="Restart"
            disabled={controlsDisabled}
            onClick={props.onRestart}
          >
            <RotateCcw />
          </Button>
          {props.videoLoaded && (
            <Button variant="outline" size="sm" className="ml-auto" onClick={props.onToggleMetrics}>
              <Settings />
              Metrics
            </Button>
          )}
        </div>
        <div className="mt-2 h-1.5 w-full overflow-hidden rounded-full bg-white/20">
          <div
            className="h-full bg-gradient-primary"
            data-testid="progress-bar"
            style={{ width: `${progressPercent(props.status)}%` }}
          />
        </div>
        <div className="mt-1 flex justify-between text-xs text-white/80">
          <span>{position}</span>
          <span>{length}</span>
        </div>
      </div>
    </Card>
  );
});

function PreviewContent(props: PreviewCardProps) {
  const hasFrame = useHasFrame(props.shownFrame);
  if (props.live) return <LivePicture images={props.liveImage} />;
  if (hasFrame) return <StorePicture frames={props.shownFrame} alt="Video frame" />;
  if (props.videoLoaded) {
    return (
      <Placeholder name={props.displayInfo.name} note={props.playing ? "Playing..." : "Ready to play"} />
    );
  }
  return (
    <>
      <img
        src="/splash-screen.png"
        alt="ReelTwine"
        className="absolute inset-0 h-full w-full object-cover opacity-20"
      />
      <Placeholder name={props.displayInfo.name} note="Click Choose Files to load a video" />
    </>
  );
}

function Placeholder({ name, note }: { name: string; note: string }) {
  return (
    <div className="absolute inset-0 flex flex-col items-center justify-center gap-3 pb-16 text-center">
      <div className="rounded-full bg-primary/20 p-5">
        <Video className="size-10 text-primary" />
      </div>
      <p className="max-w-[80%] truncate text-lg font-semibold text-white">{name}</p>
      <p className="text-sm text-white/70">{note}</p>
    </div>
  );
}

function BufferBox({ status }: { status: VideoStreamStatus }) {
  return (
    <div className="space-y-0.5 rounded-md bg-black/70 px-3 py-2 text-xs text-white">
      <div className="flex items-center gap-2">
        <span className="size-2 rounded-full bg-green-500" />
        Buffer: {Math.round(status.buffer_health * 100)}%
      </div>
      <div className="flex items-center gap-2">
        <span className="size-2 rounded-full bg-blue-500" />
        FPS: {status.actual_fps.toFixed(1)}
      </div>
      {status.frames_dropped > 0 && (
        <div className="flex items-center gap-2">
          <span className="size-2 rounded-full bg-yellow-500" />
          Dropped: {status.frames_dropped}
        </div>
      )}
    </div>
  );
}
