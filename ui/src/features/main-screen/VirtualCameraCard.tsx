import { memo } from "react";
import { Monitor } from "lucide-react";
import { Badge } from "@/components/ui/badge";
import { Card, CardContent, CardHeader, CardTitle } from "@/components/ui/card";
import { Switch } from "@/components/ui/switch";
import type { VirtualCameraStatus } from "@/lib/types";

export interface VirtualCameraCardProps {
  status: VirtualCameraStatus;
  enabled: boolean;
  busy: boolean;
  onToggle(on: boolean): void;
}

export const VirtualCameraCard = memo(function VirtualCameraCard({ status, enabled, busy, onToggle }: VirtualCameraCardProps) {
  return (
    <Card>
      <CardHeader className="flex-row items-center justify-between space-y-0 pb-3">
        <CardTitle className="flex items-center gap-2 text-base">
          <Monitor className="size-4 text-primary" />
          Virtual Camera
        </CardTitle>
        {status.is_active ? (
          <Badge className="bg-green-600 text-white">Active</Badge>
        ) : (
          <Badge variant="secondary">Inactive</Badge>
        )}
      </CardHeader>
      <CardContent className="space-y-3">
        <div className="flex items-center justify-between gap-2">
          <label htmlFor="virtual-camera-switch" className="text-sm">
            Enable Virtual Camera
          </label>
          <Switch id="virtual-camera-switch" checked={enabled} disabled={busy} onCheckedChange={onToggle} />
        </div>
        <div className="rounded-md bg-secondary/50 p-3 text-xs text-muted-foreground">
          <p>Status: {status.is_active ? "Ready for apps to use" : "Disabled"}</p>
          {status.is_active && (
            <>
              <p>Resolution: {status.resolution}</p>
              <p>FPS: {status.fps}</p>
              <p>Frames: {status.frame_count}</p>
            </>
          )}
        </div>
      </CardContent>
    </Card>
  );
});
