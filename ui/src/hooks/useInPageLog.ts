// The page's own log: the window has no console a user could read, so every
// console line also lands in a list of the newest entries.
import { useCallback, useEffect, useRef, useState } from "react";

export const LOG_LIMIT = 100;
export const LOG_START_LINE = "ReelTwine application started - logging enabled";

const CHANNELS = [
  ["log", "LOG: "],
  ["error", "ERROR: "],
  ["warn", "WARN: "],
] as const;

// What toLocaleTimeString() gives, from one formatter: that call builds a new one each
// time, and a line is written for every frame.
const timeOfDay = new Intl.DateTimeFormat(undefined, { hour: "numeric", minute: "numeric", second: "numeric" });

/** "reeltwine-logs-2025-01-31.txt" for the current UTC date. */
export function logFileName(now = new Date()): string {
  return `reeltwine-logs-${now.toISOString().slice(0, 10)}.txt`;
}

/** Has the web view download `text` as a plain-text file. */
export function downloadText(fileName: string, text: string) {
  const url = URL.createObjectURL(new Blob([text], { type: "text/plain" }));
  const link = document.createElement("a");
  link.href = url;
  link.download = fileName;
  link.style.display = "none";
  document.body.appendChild(link);
  link.click();
  link.remove();
  // The download reads the blob after the click returns; free it later.
  setTimeout(() => URL.revokeObjectURL(url), 60_000);
}

export interface InPageLog {
  entries: string[];
  shown: boolean;
  setShown: (shown: boolean) => void;
  textAreaRef: React.RefObject<HTMLTextAreaElement | null>;
  addLogEntry: (message: string) => void;
  clearLogs: () => void;
  exportLogs: () => void;
}

/** Log state for the screen that mounts it; wraps the console while mounted. */
export function useInPageLog(): InPageLog {
  const [entries, setEntries] = useState<string[]>([]);
  const [shown, setShown] = useState(false);
  const textAreaRef = useRef<HTMLTextAreaElement | null>(null);

  const addLogEntry = useCallback((message: string) => {
    const entry = `[${timeOfDay.format(new Date())}] ${message}`;
    // Deferred so a line written while some component renders never updates
    // this one in the middle of that render.
    queueMicrotask(() => setEntries((current) => [...current, entry].slice(-LOG_LIMIT)));
    setTimeout(() => {
      const area = textAreaRef.current;
      if (area) area.scrollTop = area.scrollHeight;
    }, 100);
  }, []);

  useEffect(() => {
    const originals = CHANNELS.map(([channel]) => [channel, console[channel]] as const);
    for (const [channel, prefix] of CHANNELS) {
      const underlying = console[channel];
      console[channel] = (...args: unknown[]) => {
        underlying.apply(console, args);
        addLogEntry(prefix + args.map((arg) => String(arg)).join(" "));
      };
    }
    addLogEntry(LOG_START_LINE);
    return () => {
      for (const [channel, original] of originals) console[channel] = original;
    };
  }, [addLogEntry]);

  const clearLogs = useCallback(() => setEntries([]), []);
  // Reads the newest entries when called, so the callback stays the same from line to line.
  const newestEntries = useRef(entries);
  newestEntries.current = entries;
  const exportLogs = useCallback(() => downloadText(logFileName(), newestEntries.current.join("\n")), []);

  return { entries, shown, setShown, textAreaRef, addLogEntry, clearLogs, exportLogs };
}
