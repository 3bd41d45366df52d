import { memo } from "react";
import { Button } from "@/components/ui/button";
import { Card, CardContent, CardHeader, CardTitle } from "@/components/ui/card";
import type { PerformanceMetrics, VideoStreamStatus } from "@/lib/types";
import { cn } from "@/lib/utils";

export interface MetricsPanelProps {
  metrics: PerformanceMetrics;
  status: VideoStreamStatus;
  playing: boolean;
  onClose(): void;
}

export const MetricsPanel = memo(function MetricsPanel({ metrics, status, playing, onClose }: MetricsPanelProps) {
  const state = playing ? "Playing" : "Stopped";
  const rows: [string, string][] = [
    ["Frames Processed:", String(metrics.frames_processed)],
    ["Frames Dropped:", String(metrics.frames_dropped)],
    ["Encode Time:", `${metrics.average_encode_time.toFixed(2)}ms`],
    ["Current Quality:", `${metrics.current_quality}%`],
    ["Status:", state],
    ["FPS:", `${status.actual_fps.toFixed(1)}/${status.target_fps.toFixed(0)}`],
  ];
  return (
    <Card data-testid="metrics-panel">
      <CardHeader className="flex-row items-center justify-between space-y-0 pb-3">
        <CardTitle className="text-base">Performance Metrics</CardTitle>
        <Button variant="ghost" size="sm" aria-label="Close metrics" onClick={onClose}>
          ×
        </Button>
      </CardHeader>
      <CardContent className="space-y-4">
        <dl className="grid grid-cols-2 gap-x-4 gap-y-1 text-sm">
          {rows.map(([label, value]) => (
            <div key={label} className="flex justify-between gap-2">
              <dt className="text-muted-foreground">{label}</dt>
              <dd className="font-mono">{value}</dd>
            </div>
          ))}
        </dl>
        <div className="space-y-1 text-sm">
          <div className="flex justify-between">
            <span className="text-muted-foreground">Playback Status</span>
            <span>{state}</span>
          </div>
          <div className="h-2 w-full overflow-hidden rounded-full bg-secondary">
            <div className={cn("h-full", playing ? "w-full bg-green-500" : "w-0 bg-gray-500")} />
          </div>
        </div>
      </CardContent>
    </Card>
  );
});
