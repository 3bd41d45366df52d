// A plain screen that mounts the page's parts until the full main screen lands.
import { useState } from "react";
import { Upload } from "lucide-react";
import { AdBanner } from "@/components/AdBanner";
import { AdPopupTimer } from "@/components/AdPopupTimer";
import { DebugLogs } from "@/components/DebugLogs";
import { RecordVideoDialog } from "@/components/RecordVideoDialog";
import { Button } from "@/components/ui/button";
import { Card, CardContent } from "@/components/ui/card";
import { useInPageLog } from "@/hooks/useInPageLog";
import { loadUploadModule } from "@/lib/upload-module";
import type { VideoInfo } from "@/lib/types";

export default function MainScreen() {
  const log = useInPageLog();
  const [video, setVideo] = useState<VideoInfo | null>(null);
  const [uploading, setUploading] = useState(false);
  const [progress, setProgress] = useState(0);
  const [uploadError, setUploadError] = useState<string | null>(null);

  const handleVideoFile = async (file: File | undefined) => {
    if (!file || !file.type.startsWith("video/")) {
      console.log("Invalid file selected or no file selected");
      return;
    }
    setUploading(true);
    setProgress(0);
    setUploadError(null);
    try {
      const { uploadVideoFileStream } = await loadUploadModule();
      const info = await uploadVideoFileStream(file, (update) => setProgress(update.progress));
      console.log("Video uploaded successfully:", info);
      setVideo(info);
    } catch (failure) {
      console.error("Error uploading video:", failure);
      setUploadError(failure instanceof Error ? failure.message : "Failed to upload video");
      setVideo(null);
    } finally {
      setUploading(false);
      setProgress(100);
    }
  };

  return (
    <div className="min-h-screen bg-background">
      <AdBanner />
      <AdPopupTimer />
      <div className="container mx-auto flex max-w-5xl flex-col gap-6 p-6">
        <Card>
          <CardContent className="flex flex-col items-center gap-3 pt-6">
            <p data-testid="video-name">{video ? video.filename : "No Video Selected"}</p>
            {uploading && <p>Uploading... {progress}%</p>}
            {uploadError && (
              <p className="text-destructive">
                <strong>Upload Error:</strong> {uploadError}
              </p>
            )}
            <input
              id="video-file-input"
              type="file"
              accept="video/*"
              className="hidden"
              onChange={(event) => void handleVideoFile(event.target.files?.[0])}
            />
            <Button variant="outline" disabled={uploading} onClick={() => document.getElementById("video-file-input")?.click()}>
              <Upload />
              {uploading ? "Uploading..." : "Choose Files"}
            </Button>
            <RecordVideoDialog onRecordingComplete={(file) => void handleVideoFile(file)} />
          </CardContent>
        </Card>
        <DebugLogs log={log} />
      </div>
    </div>
  );
}
