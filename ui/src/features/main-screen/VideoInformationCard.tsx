import { memo } from "react";
import { Card, CardContent, CardHeader, CardTitle } from "@/components/ui/card";
import type { VideoInfo } from "@/lib/types";
import { formatClock } from "./format";

export const VideoInformationCard = memo(function VideoInformationCard({ video }: { video: VideoInfo }) {
  const rows: [string, string][] = [
    ["Name:", video.filename],
    ["Duration:", formatClock(video.duration)],
    ["Resolution:", `${video.width}x${video.height}`],
    ["FPS:", String(Math.round(video.fps))],
    ["Format:", video.format],
  ];
  return (
    <Card data-testid="video-information">
      <CardHeader className="pb-3">
        <CardTitle className="text-base">Video Information</CardTitle>
      </CardHeader>
      <CardContent>
        <dl className="space-y-1 text-sm">
          {rows.map(([label, value]) => (
            <div key={label} className="flex justify-between gap-3">
              <dt className="shrink-0 text-muted-foreground">{label}</dt>
              {/* Long names and format texts wrap: the narrow column must not cut them off. */}
              <dd className="min-w-0 text-right wrap-anywhere">
                {value}
              </dd>
            </div>
          ))}
        </dl>
      </CardContent>
    </Card>
  );
});
