import { Circle, Radio } from "lucide-react";
import { useHasFrame, type FrameStore } from "../main-screen/frameStore";
import { StorePicture } from "../main-screen/StorePicture";

/** The preview card's picture while live: the camera, or a placeholder until its first frame. */
export function LivePicture({ images }: { images: FrameStore }) {
  if (useHasFrame(images)) return <StorePicture frames={images} alt="Live camera" />;
  return (
    <>
      <img
        src="/offline-placeholder.png"
        alt="Starting live camera"
        className="absolute inset-0 h-full w-full object-contain opacity-80"
      />
      <p className="absolute inset-x-0 bottom-24 animate-pulse text-center text-sm font-medium text-white">
        Starting live camera…
      </p>
    </>
  );
}

export function LiveBadges({ recording }: { recording: boolean }) {
  return (
    <div className="flex items-center gap-2">
      <span className="flex items-center gap-1 rounded-full bg-red-600 px-3 py-1 text-xs font-bold text-white">
        <Radio className="size-3" />
        LIVE
      </span>
      {recording && (
        <span className="flex items-center gap-1 rounded-full bg-black/70 px-3 py-1 text-xs font-bold text-white">
          <Circle className="size-2.5 animate-pulse fill-red-500 text-red-500" />
          REC
        </span>
      )}
    </div>
  );
}
