import { useCallback, useEffect, useRef, useState } from "react";
import { AlertCircle, Play, Square, Video } from "lucide-react";
import { Button } from "@/components/ui/button";
import { Dialog, DialogContent, DialogHeader, DialogTitle, DialogTrigger } from "@/components/ui/dialog";
import { base64ToBytes, jpegDataUrl } from "@/lib/bytes";
import {
  deviceIdOf,
  getCameraPreviewFrame,
  getRecordedVideoBase64,
  listVideoDevices,
  startCameraPreview,
  startCameraRecording,
  stopCameraPreview,
  stopCameraRecording,
} from "@/lib/commands";

export const PREVIEW_FRAME_INTERVAL_MS = 1000 / 30;

const sleep = (ms: number) => new Promise((resolve) => setTimeout(resolve, ms));
const textOr = (failure: unknown, fallback: string) => (typeof failure === "string" ? failure : fallback);

export interface RecordVideoDialogProps {
  onRecordingComplete: (file: File) => void;
  /** Keeps the dialog shut: its preview would end a camera capture it did not start (live mode). */
  disabled?: boolean;
}

/** Records a clip from a real camera and hands it over as "recording.webm". */
export function RecordVideoDialog({ onRecordingComplete, disabled = false }: RecordVideoDialogProps) {
  const [open, setOpen] = useState(false);
  const [recording, setRecording] = useState(false);
  const [error, setError] = useState<string | null>(null);
  const [previewImage, setPreviewImage] = useState<string | null>(null);
  const [reviewVideo, setReviewVideo] = useState<string | null>(null);
  const [recordedFile, setRecordedFile] = useState<File | null>(null);
  const [framesReceived, setFramesReceived] = useState(0);
  const [statusText, setStatusText] = useState("Initializing...");
  const [devices, setDevices] = useState<string[]>([]);
  const [selectedDevice, setSelectedDevice] = useState("");

  // Every preview (re)start takes a new number; a loop runs only while its number is current.
  const previewRun = useRef(0);
  const reviewing = reviewVideo !== null;

  const changeOpen = useCallback((next: boolean) => {
    setOpen(next);
    if (!next) setSelectedDevice("");
  }, []);

  useEffect(() => {
    if (!open) return;
    listVideoDevices()
      .then((list) => {
        setDevices(list);
        if (list.length > 0) setSelectedDevice((current) => current || deviceIdOf(list[0]));
      })
      .catch((failure) => console.error("Failed to list video devices:", failure));
  }, [open]);

  // The preview follows the dialog: restarted whenever it opens or closes, the
  // device changes, or a recording comes under review or leaves it.
  const firstRun = useRef(true);
  useEffect(() => {
    if (firstRun.current) {
      firstRun.current = false;
      return;
    }
    const run = ++previewRun.current;
    const current = () => previewRun.current === run;
    void (async () => {
      try {
        await stopCameraPreview();
      } catch (failure) {
        console.error("Failed to stop camera preview:", failure);
      }
      if (!current() || !open || reviewing) return;
      setError(null);
      setFramesReceived(0);
      setPreviewImage(null);
      setStatusText(`Starting camera ${selectedDevice || "default"}...`);
      try {
        await startCameraPreview(selectedDevice || null);
      } catch (failure) {
        if (!current()) return;
        setStatusText("Failed!");
        setError(textOr(failure, "Failed to start camera preview"));
        return;
      }
      if (!current()) return;
      setStatusText("Backend started. Pulling frames...");
      while (current()) {
        try {
          const frame = await getCameraPreviewFrame();
          if (!current()) break;
          setFramesReceived((count) => count + 1);
          setPreviewImage(jpegDataUrl(frame));
          setStatusText("Receiving frames dynamically!");
        } catch {
          // no frame yet; try again on the next turn
        }
        await sleep(PREVIEW_FRAME_INTERVAL_MS);
      }
    })();
  }, [open, reviewing, selectedDevice]);

  // End any preview loop when the dialog leaves the page.
  useEffect(
    () => () => {
      previewRun.current++;
    },
    [],
  );

  const startRecording = async () => {
    setError(null);
    try {
      await startCameraRecording(selectedDevice || null);
      setRecording(true);
    } catch (failure) {
      setError(textOr(failure, "Error starting recording"));
      setRecording(false);
    }
  };

  const stopRecording = async () => {
    try {
      const path = await stopCameraRecording();
      setRecording(false);
      const bytes = base64ToBytes(await getRecordedVideoBase64(path));
      setReviewVideo(URL.createObjectURL(new Blob([bytes], { type: "video/webm" })));
      setRecordedFile(new File([bytes], "recording.webm", { type: "video/webm" }));
    } catch (failure) {
      setError(textOr(failure, "Error stopping recording"));
      setRecording(false);
    }
  };

  const retake = () => {
    if (reviewVideo) URL.revokeObjectURL(reviewVideo);
    setReviewVideo(null);
    setRecordedFile(null);
  };

  const useRecording = () => {
    if (!recordedFile) return;
    onRecordingComplete(recordedFile);
    changeOpen(false);
  };

  return (
    <Dialog open={open} onOpenChange={changeOpen}>
      <DialogTrigger asChild>
        <Button variant="outline" size="sm" className="w-full" disabled={disabled}>
          <Video />
          Record New Video
        </Button>
      </DialogTrigger>
      <DialogContent className="max-w-md" aria-describedby={undefined}>
        <DialogHeader>
          <DialogTitle>Record New Video</DialogTitle>
        </DialogHeader>
        <div className="flex flex-col gap-4">
          {error && (
            <div role="alert" className="flex items-center gap-2 rounded-md border border-destructive/50 bg-destructive/10 p-3 text-sm text-destructive">
              <AlertCircle className="h-4 w-4 shrink-0" />
              <span>{error}</span>
            </div>
          )}
          {devices.length > 0 && !reviewing && (
            <select
              aria-label="Camera"
              className="rounded-md border bg-background px-3 py-2 text-sm"
              value={selectedDevice}
              disabled={recording}
              onChange={(event) => setSelectedDevice(event.target.value)}
            >
              {devices.map((name) => (
                <option key={name} value={deviceIdOf(name)}>
                  {name}
                </option>
              ))}
            </select>
          )}
          <div className="relative aspect-video overflow-hidden rounded-md bg-black">
            {reviewVideo ? (
              <video src={reviewVideo} controls className="h-full w-full" data-testid="review-video" />
            ) : previewImage ? (
              <img src={previewImage} alt="Camera Preview" className="h-full w-full object-cover" />
            ) : (
              <div className="flex h-full flex-col items-center justify-center gap-1 text-sm text-muted-foreground">
                <span>Starting camera...</span>
                <span>Status: {statusText}</span>
                <span>Frames received: {framesReceived}</span>
              </div>
            )}
            {recording && (
              <div className="absolute right-2 top-2 flex items-center gap-1 rounded-full bg-black/70 px-2 py-1 text-xs text-white">
                <span className="h-2 w-2 animate-pulse rounded-full bg-red-500" />
                Recording
              </div>
            )}
          </div>
          <div className="flex gap-2">
            {reviewing ? (
              <>
                <Button variant="outline" className="flex-1" onClick={retake}>
                  Retake
                </Button>
                <Button className="flex-1" onClick={useRecording} disabled={!recordedFile}>
                  Use Recording
                </Button>
              </>
            ) : recording ? (
              <Button variant="destructive" className="flex-1" onClick={stopRecording}>
                <Square />
                Stop Recording
              </Button>
            ) : (
              <Button className="flex-1" onClick={startRecording} disabled={error !== null}>
                <Play />
                Start Recording
              </Button>
            )}
          </div>
        </div>
      </DialogContent>
    </Dialog>
  );
}
