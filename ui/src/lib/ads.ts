// Advertisements from the maker's site: a banner frame and an hourly pop-up in
// the user's browser. The site's origin is a setting of the shell.
import { openUrl } from "./commands";
import { adSiteOrigin } from "./native";

export const AD_POPUP_INTERVAL_MS = 3_600_000;
export const FIRST_AD_POPUP_DELAY_MS = 30_000;
export const LAST_AD_POPUP_KEY = "reeltwine.lastAdPopupShown";
// setTimeout fires at once for delays past this; a far-future stored time must still wait.
const LONGEST_TIMER_MS = 2_147_483_647;

/** The advertisement page at `path`, or null when no advertisement site is set. */
export function adUrl(path: "/ads/banner" | "/ads/popup"): string | null {
  const origin = adSiteOrigin().replace(/\/+$/, "");
  return origin ? origin + path : null;
}

/** Milliseconds until the first pop-up, from the stored time of the last one. */
export function firstAdPopupDelay(stored: string | null, now: number): number {
  const last = Number(stored ?? "");
  if (!Number.isFinite(last) || last <= 0) return FIRST_AD_POPUP_DELAY_MS;
  const elapsed = now - last;
  if (elapsed >= AD_POPUP_INTERVAL_MS) return FIRST_AD_POPUP_DELAY_MS;
  return Math.min(AD_POPUP_INTERVAL_MS - elapsed, LONGEST_TIMER_MS);
}

function readStoredTime(): string | null {
  try {
    return localStorage.getItem(LAST_AD_POPUP_KEY);
  } catch {
    return null;
  }
}

export async function openAdPopup(): Promise<void> {
  const url = adUrl("/ads/popup");
  if (!url) return;
  try {
    await openUrl(url);
  } catch (failure) {
    console.error("Failed to open ad popup:", failure);
  }
  try {
    localStorage.setItem(LAST_AD_POPUP_KEY, String(Date.now()));
  } catch {
    // an unwritable store only means the next start waits 30 seconds
  }
}

/** Schedules the pop-ups; returns the function that cancels them. */
export function startAdPopupTimer(): () => void {
  let repeat: ReturnType<typeof setInterval> | undefined;
  const first = setTimeout(() => {
    void openAdPopup();
    repeat = setInterval(() => void openAdPopup(), AD_POPUP_INTERVAL_MS);
  }, firstAdPopupDelay(readStoredTime(), Date.now()));
  return () => {
    clearTimeout(first);
    if (repeat !== undefined) clearInterval(repeat);
  };
}
