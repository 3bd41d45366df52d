import { deviceIdOf } from "../../lib/commands";

/** Cameras the live mode offers: every one but the program's own virtual camera. */
export function liveCameraNames(names: string[]): string[] {
  return names.filter((name) => !name.toLowerCase().includes("reeltwine"));
}

/** The first camera's id, used when nothing is chosen yet. */
export function firstDeviceId(names: string[]): string {
  return names.length > 0 ? deviceIdOf(names[0]) : "";
}
