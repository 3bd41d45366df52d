import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { act, render, screen } from "@testing-library/react";
import { AdBanner } from "@/components/AdBanner";
import { AdPopupTimer } from "@/components/AdPopupTimer";
import { installFakeBridge } from "@/test/fakeBridge";
import { AD_POPUP_INTERVAL_MS, FIRST_AD_POPUP_DELAY_MS, LAST_AD_POPUP_KEY, firstAdPopupDelay } from "./ads";

const ORIGIN = "https://ads.reeltwine.test";
const NOW = Date.UTC(2026, 0, 15, 12, 0, 0);
const MINUTE = 60_000;

describe("first pop-up delay from the stored time", () => {
  it.each([
    ["first start (nothing stored)", null, FIRST_AD_POPUP_DELAY_MS],
    ["20 minutes ago", String(NOW - 20 * MINUTE), 40 * MINUTE],
    ["exactly an hour ago", String(NOW - 60 * MINUTE), FIRST_AD_POPUP_DELAY_MS],
    ["two hours ago", String(NOW - 120 * MINUTE), FIRST_AD_POPUP_DELAY_MS],
    ["10 minutes in the future", String(NOW + 10 * MINUTE), 70 * MINUTE],
    ["garbage", "soon", FIRST_AD_POPUP_DELAY_MS],
    ["empty", "", FIRST_AD_POPUP_DELAY_MS],
    ["zero", "0", FIRST_AD_POPUP_DELAY_MS],
    ["negative", "-5", FIRST_AD_POPUP_DELAY_MS],
    ["infinite", "Infinity", FIRST_AD_POPUP_DELAY_MS],
  ])("%s", (_case, stored, expected) => {
    expect(firstAdPopupDelay(stored, NOW)).toBe(expected);
  });

  it("keeps a far-future time waiting instead of overflowing the timer", () => {
    expect(firstAdPopupDelay(String(NOW + 1e12), NOW)).toBe(2_147_483_647);
  });
});

describe("AdPopupTimer", () => {
  beforeEach(() => {
    vi.useFakeTimers({ now: NOW });
  });
  afterEach(() => {
    vi.useRealTimers();
  });

  const opened = (bridge: ReturnType<typeof installFakeBridge>) => bridge.callsOf("plugin:opener|open_url");

  it("after a restart 20 minutes on, opens 40 minutes later, then hourly, and stops on unmount", async () => {
    const bridge = installFakeBridge({ "plugin:opener|open_url": () => null }, ORIGIN);
    localStorage.setItem(LAST_AD_POPUP_KEY, String(NOW - 20 * MINUTE));
    const { unmount } = render(<AdPopupTimer />);

    await act(() => vi.advanceTimersByTimeAsync(40 * MINUTE - 1));
    expect(opened(bridge)).toEqual([]);
    await act(() => vi.advanceTimersByTimeAsync(1));
    expect(opened(bridge)).toEqual([{ url: `${ORIGIN}/ads/popup` }]);
    expect(localStorage.getItem(LAST_AD_POPUP_KEY)).toBe(String(NOW + 40 * MINUTE));

    await act(() => vi.advanceTimersByTimeAsync(AD_POPUP_INTERVAL_MS));
    expect(opened(bridge)).toHaveLength(2);
    expect(localStorage.getItem(LAST_AD_POPUP_KEY)).toBe(String(NOW + 100 * MINUTE));

    unmount();
    await act(() => vi.advanceTimersByTimeAsync(3 * AD_POPUP_INTERVAL_MS));
    expect(opened(bridge)).toHaveLength(2);
  });

  it("logs a failed opening and still counts it as shown", async () => {
    installFakeBridge(
      {
        "plugin:opener|open_url": () => {
          throw "Not allowed to open url";
        },
      },
      ORIGIN,
    );
    const logged = vi.spyOn(console, "error").mockImplementation(() => {});
    render(<AdPopupTimer />);

    await act(() => vi.advanceTimersByTimeAsync(FIRST_AD_POPUP_DELAY_MS));
    expect(logged).toHaveBeenCalledWith("Failed to open ad popup:", "Not allowed to open url");
    expect(localStorage.getItem(LAST_AD_POPUP_KEY)).toBe(String(NOW + FIRST_AD_POPUP_DELAY_MS));
  });

  it("opens nothing when no advertisement site is set", async () => {
    const bridge = installFakeBridge({ "plugin:opener|open_url": () => null }, "");
    render(<AdPopupTimer />);
    await act(() => vi.advanceTimersByTimeAsync(2 * AD_POPUP_INTERVAL_MS));
    expect(bridge.calls).toEqual([]);
  });
});

describe("AdBanner", () => {
  it("frames the banner page of the advertisement site until dismissed", () => {
    installFakeBridge({}, `${ORIGIN}/`);
    render(<AdBanner />);
    const frame = screen.getByTitle("Advertisement");
    expect(frame).toHaveAttribute("src", `${ORIGIN}/ads/banner`);
    expect(frame.getAttribute("sandbox")).not.toContain("allow-top-navigation");

    act(() => screen.getByRole("button", { name: "Dismiss advertisement" }).click());
    expect(screen.queryByTitle("Advertisement")).not.toBeInTheDocument();
  });

  it("shows nothing without an advertisement site", () => {
    installFakeBridge({}, "");
    const { container } = render(<AdBanner />);
    expect(container).toBeEmptyDOMElement();
  });
});
