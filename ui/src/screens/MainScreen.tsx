import { loadUploadModule } from "@/lib/upload-module";

export default function MainScreen() {
  return (
    <div className="min-h-screen bg-background">
      <input
        id="video-file-input"
        type="file"
        accept="video/*"
        onChange={async (event) => {
          const file = event.target.files?.[0];
          if (file) await (await loadUploadModule()).uploadVideoFileStream(file);
        }}
      />
    </div>
  );
}
