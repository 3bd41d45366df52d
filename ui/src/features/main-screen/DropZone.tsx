import { memo, useRef, type DragEvent } from "react";
import { Upload } from "lucide-react";
import { Button } from "@/components/ui/button";
import { Card, CardContent } from "@/components/ui/card";

export interface DropZoneProps {
  uploading: boolean;
  uploadError: string | null;
  onFile(file: File | null | undefined): void;
}

export const DropZone = memo(function DropZone({ uploading, uploadError, onFile }: DropZoneProps) {
  const input = useRef<HTMLInputElement>(null);
  const accept = (event: DragEvent) => event.preventDefault();
  const drop = (event: DragEvent) => {
    event.preventDefault();
    onFile(event.dataTransfer.files[0]);
  };
  return (
    <Card className="border-2 border-dashed border-primary/30 bg-card/50">
      <CardContent
        className="flex flex-col items-center gap-2 p-6 text-center"
        data-testid="drop-zone"
        onDragOver={accept}
        onDragEnter={accept}
        onDrop={drop}
      >
        <Upload className="size-8 text-primary" />
        <p className="font-semibold">Choose Video File</p>
        <p className="text-sm text-muted-foreground">Supports MP4, MOV, AVI, WebM, MKV, FLV, WMV, M4V</p>
        {uploadError !== null && (
          <div className="w-full rounded-md border border-destructive/50 bg-destructive/10 p-3 text-sm text-red-400">
            <strong>Upload Error:</strong> {uploadError}
          </div>
        )}
        <Button variant="outline" disabled={uploading} onClick={() => input.current?.click()}>
          <Upload />
          {uploading ? "Uploading..." : "Choose Files"}
        </Button>
        {/* The input keeps its choice, so picking the same file again changes nothing. */}
        <input
          ref={input}
          id="video-file-input"
          type="file"
          accept="video/*"
          className="hidden"
          onChange={(event) => onFile(event.target.files?.[0])}
        />
      </CardContent>
    </Card>
  );
});
