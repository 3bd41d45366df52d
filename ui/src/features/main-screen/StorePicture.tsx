import { memo, useLayoutEffect, useRef } from "react";
import type { FrameStore } from "./frameStore";

/**
 * The newest frame of a store. Each new frame goes straight into the picture's source,
 * without a render of the screen: about 30 a second while playing or live.
 */
export const StorePicture = memo(function StorePicture({ frames, alt }: { frames: FrameStore; alt: string }) {
  const picture = useRef<HTMLImageElement>(null);
  useLayoutEffect(
    () =>
      frames.subscribe(() => {
        const frame = frames.get();
        if (frame && picture.current) picture.current.src = frame;
      }),
    [frames],
  );
  return (
    <img
      ref={picture}
      src={frames.get() ?? undefined}
      alt={alt}
      className="absolute inset-0 h-full w-full object-contain"
    />
  );
});
