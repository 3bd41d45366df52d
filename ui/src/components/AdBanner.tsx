import { useState } from "react";
import { X } from "lucide-react";
import { adUrl } from "@/lib/ads";

/**
 * The advertisement banner across the top of the screen. The frame is another
 * origin and the shell gives the bridge to the top page only; the sandbox also
 * keeps the frame from navigating the app's window away.
 */
export function AdBanner() {
  const [dismissed, setDismissed] = useState(false);
  const url = adUrl("/ads/banner");
  if (dismissed || !url) return null;
  return (
    <div className="relative w-full border-b bg-muted">
      <iframe
        src={url}
        title="Advertisement"
        className="block h-[90px] w-full border-0"
        scrolling="no"
        sandbox="allow-scripts allow-same-origin allow-popups allow-popups-to-escape-sandbox allow-forms"
      />
      <button
        type="button"
        aria-label="Dismiss advertisement"
        className="absolute right-1 top-1 rounded-full bg-background/80 p-1 text-muted-foreground hover:text-foreground"
        onClick={() => setDismissed(true)}
      >
        <X className="h-3 w-3" />
      </button>
    </div>
  );
}
