import { describe, expect, it, vi } from "vitest";
import { act, render, screen, waitFor } from "@testing-library/react";
import userEvent from "@testing-library/user-event";
import { DebugLogs } from "@/components/DebugLogs";
import { LOG_START_LINE, logFileName, useInPageLog } from "./useInPageLog";
import { objectUrls } from "@/test/setup";

function LogHost() {
  const log = useInPageLog();
  return <DebugLogs log={log} />;
}

const entryCount = () => Number(screen.getByText(/^\d+$/).textContent);

/** Clicks "Export" and returns the downloaded file's name and text. */
async function exportLog() {
  let download: { name: string; url: string } | undefined;
  vi.spyOn(HTMLAnchorElement.prototype, "click").mockImplementation(function (this: HTMLAnchorElement) {
    download = { name: this.download, url: this.href };
  });
  await userEvent.click(screen.getByRole("button", { name: "Export" }));
  expect(download).toBeDefined();
  return { name: download!.name, text: new TextDecoder().decode(await objectUrls.get(download!.url)!.arrayBuffer()) };
}

describe("in-page log", () => {
  it("captures the three console channels with their prefixes and puts them back on unmount", async () => {
    const log = vi.spyOn(console, "log").mockImplementation(() => {});
    const warn = vi.spyOn(console, "warn").mockImplementation(() => {});
    const error = vi.spyOn(console, "error").mockImplementation(() => {});
    const { unmount } = render(<LogHost />);

    console.log("File selected:", "clip.mp4", 42, { id: 1 });
    console.warn("slow frame");
    console.error("Error uploading video:", "Unsupported video format");
    await userEvent.click(screen.getByRole("button", { name: "Show" }));

    const lines = (screen.getByPlaceholderText("Debug logs will appear here...") as HTMLTextAreaElement).value.split("\n");
    expect(lines.map((line) => line.replace(/^\[[^\]]+\] /, ""))).toEqual([
      LOG_START_LINE,
      "LOG: File selected: clip.mp4 42 [object Object]",
      "WARN: slow frame",
      "ERROR: Error uploading video: Unsupported video format",
    ]);
    expect(lines[0]).toMatch(/^\[.+\] /);
    expect(screen.getByText("4 entries")).toBeInTheDocument();
    expect(log).toHaveBeenCalledWith("File selected:", "clip.mp4", 42, { id: 1 });
    expect(warn).toHaveBeenCalledWith("slow frame");
    expect(error).toHaveBeenCalledTimes(1);

    unmount();
    expect(console.log).toBe(log);
    expect(console.warn).toBe(warn);
    expect(console.error).toBe(error);
  });

  it("keeps the newest 100 entries and exports exactly those, one per line", async () => {
    vi.spyOn(console, "log").mockImplementation(() => {});
    render(<LogHost />);
    act(() => {
      for (let i = 1; i <= 150; i++) console.log(`line ${i}`);
    });
    await waitFor(() => expect(screen.getByText(/^Latest: .*LOG: line 150\.\.\.$/)).toBeInTheDocument());
    expect(entryCount()).toBe(100);

    const { name, text } = await exportLog();
    expect(name).toBe(logFileName());
    expect(name).toMatch(/^reeltwine-logs-\d{4}-\d{2}-\d{2}\.txt$/);
    const lines = text.split("\n");
    expect(lines).toHaveLength(100);
    expect(lines[0]).toMatch(/\] LOG: line 51$/);
    expect(lines[99]).toMatch(/\] LOG: line 150$/);
  });

  it("empties on Clear, then disables Export and Clear and shows no latest line", async () => {
    render(<LogHost />);
    await waitFor(() => expect(screen.getByText(/^Latest: /)).toBeInTheDocument());
    await userEvent.click(screen.getByRole("button", { name: "Clear" }));

    expect(entryCount()).toBe(0);
    expect(screen.getByRole("button", { name: "Export" })).toBeDisabled();
    expect(screen.getByRole("button", { name: "Clear" })).toBeDisabled();
    expect(screen.queryByText(/^Latest: /)).not.toBeInTheDocument();
  });

  it("names the export by the UTC date", () => {
    expect(logFileName(new Date("2025-01-31T23:30:00Z"))).toBe("reeltwine-logs-2025-01-31.txt");
  });
});
