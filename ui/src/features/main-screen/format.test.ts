import { describe, expect, it } from "vitest";
import { INITIAL_STREAM_STATUS } from "./records";
import { formatClock, loopBadgeText, progressPercent, progressTimes } from "./format";

const status = (fields: Partial<typeof INITIAL_STREAM_STATUS>) => ({ ...INITIAL_STREAM_STATUS, ...fields });

describe("progress figures", () => {
  it.each([
    [0, 0, 0, ["0:00", "0:00"]],
    [12, 0, 0, ["0:00", "0:00"]],
    [30, 60, 50, ["0:30", "1:00"]],
    [75.9, 75.9, 100, ["1:15", "1:15"]],
    [90, 60, 100, ["1:30", "1:00"]],
    [-1, 60, 0, ["0:00", "1:00"]],
    [3600, 7200, 50, ["60:00", "120:00"]],
  ])("at %s s of %s s: %s%% and %j", (current_time, duration, percent, times) => {
    const figures = status({ current_time, duration });
    expect(progressPercent(figures)).toBeCloseTo(percent as number, 5);
    expect(progressTimes(figures)).toEqual(times);
  });

  it("formats a missing time as 0:00", () => {
    expect(formatClock(Number.NaN)).toBe("0:00");
  });
});

describe("loop badge", () => {
  it.each([
    [0, 0, "Loop 1/∞"],
    [0, 7, "Loop 8/∞"],
    [3, 0, "Loop 1/3"],
    [3, 2, "Loop 3/3"],
  ])("loop count %s, pass %s reads %s", (loop_count, current_loop, text) => {
    expect(loopBadgeText(status({ loop_count, current_loop }))).toBe(text);
  });
});
