/** Stop handle of a polling loop: the loop ends at its next turn once stopped. */
export interface LoopHandle {
  readonly stopped: boolean;
  stop(): void;
}

/**
 * Runs `turn` over and over until the handle is stopped. Each turn answers how
 * many milliseconds to wait before the next one (0: go on at once). A turn
 * must catch its own failures; one that throws anyway ends the loop.
 */
export function startLoop(turn: (handle: LoopHandle) => Promise<number>): LoopHandle {
  let timer: ReturnType<typeof setTimeout> | undefined;
  let wake: (() => void) | undefined;
  const handle = {
    stopped: false,
    stop() {
      handle.stopped = true;
      if (timer !== undefined) clearTimeout(timer);
      wake?.();
    },
  };
  const pause = (ms: number) =>
    new Promise<void>((resolve) => {
      wake = resolve;
      timer = setTimeout(resolve, ms);
    });
  void (async () => {
    try {
      while (!handle.stopped) {
        const wait = await turn(handle);
        if (handle.stopped) break;
        if (wait > 0) await pause(wait);
      }
    } catch (error) {
      console.error("Polling loop ended:", error);
    } finally {
      timer = undefined;
      wake = undefined;
    }
  })();
  return handle;
}
