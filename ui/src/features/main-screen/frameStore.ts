import { useSyncExternalStore } from "react";

/**
 * The shown frame, held outside the screen's state: a new frame comes about 30 times a
 * second and re-renders only the picture that reads it, not the whole screen.
 */
export interface FrameStore {
  get(): string | null;
  set(frame: string | null): void;
  subscribe(listener: () => void): () => void;
}

export function createFrameStore(): FrameStore {
  let frame: string | null = null;
  const listeners = new Set<() => void>();
  return {
    get: () => frame,
    set(next) {
      if (next === frame) return;
      frame = next;
      for (const listener of listeners) listener();
    },
    subscribe(listener) {
      listeners.add(listener);
      return () => listeners.delete(listener);
    },
  };
}

/** Whether a frame is shown: changes only when the first frame comes or the frame is cleared. */
export function useHasFrame(store: FrameStore): boolean {
  return useSyncExternalStore(store.subscribe, () => store.get() !== null);
}
