import { useEffect } from "react";
import { startAdPopupTimer } from "@/lib/ads";

/** Opens the advertisement page hourly while mounted; renders nothing. */
export function AdPopupTimer() {
  useEffect(() => startAdPopupTimer(), []);
  return null;
}
