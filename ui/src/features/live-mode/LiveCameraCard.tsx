import { memo } from "react";
import { ChevronDown, Circle, Radio, Square } from "lucide-react";
import { Badge } from "@/components/ui/badge";
import { Button } from "@/components/ui/button";
import { Card, CardContent, CardHeader, CardTitle } from "@/components/ui/card";
import { Switch } from "@/components/ui/switch";
import { deviceIdOf } from "@/lib/commands";

export interface LiveCameraCardProps {
  live: boolean;
  liveBusy: boolean;
  liveRecording: boolean;
  savedRecording: string | null;
  devices: string[];
  selectedDevice: string;
  onSelectDevice(id: string): void;
  onGoLive(on: boolean): void;
  onStartRecording(): void;
  onStopRecording(): void;
  onUseRecording(): void;
}

export const LiveCameraCard = memo(function LiveCameraCard(props: LiveCameraCardProps) {
  const noDevices = props.devices.length === 0;
  return (
    <Card>
      <CardHeader className="flex-row items-center justify-between space-y-0 pb-3">
        <CardTitle className="flex items-center gap-2 text-base">
          <Radio className="size-4 text-primary" />
          Live Camera
        </CardTitle>
        {props.live ? <Badge variant="destructive">Live</Badge> : <Badge variant="secondary">Off</Badge>}
      </CardHeader>
      <CardContent className="space-y-3">
        {noDevices ? (
          <p className="text-sm text-muted-foreground">No camera devices found.</p>
        ) : (
          <div className="relative">
            {/* Drawn by the page: the toolkit's own drop-down ignores the dark theme. */}
            <select
              aria-label="Camera"
              className="h-9 w-full appearance-none truncate rounded-md border border-input bg-background pl-3 pr-8 text-sm text-foreground disabled:opacity-50"
              value={props.selectedDevice}
              disabled={props.live || props.liveBusy}
              onChange={(event) => props.onSelectDevice(event.target.value)}
            >
              {props.devices.map((name) => (
                <option key={name} value={deviceIdOf(name)}>
                  {name}
                </option>
              ))}
            </select>
            <ChevronDown className="pointer-events-none absolute right-2 top-2.5 size-4 text-muted-foreground" />
          </div>
        )}
        <div className="flex items-center justify-between gap-2">
          <label htmlFor="go-live-switch" className="text-sm">
            Go Live (Camera → Zoom)
          </label>
          <Switch
            id="go-live-switch"
            checked={props.live}
            disabled={props.liveBusy || noDevices}
            onCheckedChange={props.onGoLive}
          />
        </div>
        {props.live && (
          <>
            {props.liveRecording ? (
              <Button variant="destructive" className="w-full" onClick={props.onStopRecording}>
                <Square />
                Stop Recording
              </Button>
            ) : (
              <Button variant="outline" className="w-full" onClick={props.onStartRecording}>
                <Circle className="fill-current" />
                Record to File
              </Button>
            )}
            <p className="text-xs text-muted-foreground">
              {props.liveRecording
                ? "Recording to a file while still streaming to Zoom."
                : "Streaming live camera to the virtual camera. Recording also keeps streaming to Zoom."}
            </p>
          </>
        )}
        {props.savedRecording !== null && !props.liveRecording && (
          <div className="space-y-1 rounded-md bg-secondary/50 p-2 text-xs">
            <p className="break-all">Saved: {props.savedRecording}</p>
            <Button variant="ghost" size="sm" onClick={props.onUseRecording}>
              Use as loop source
            </Button>
          </div>
        )}
      </CardContent>
    </Card>
  );
});
