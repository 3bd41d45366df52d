import { memo } from "react";
import { Repeat } from "lucide-react";
import { Card, CardContent, CardHeader, CardTitle } from "@/components/ui/card";
import { Slider } from "@/components/ui/slider";
import { Switch } from "@/components/ui/switch";
import { sliderLabel } from "./format";

export interface LoopSettingsCardProps {
  loopSlider: number;
  autoStart: boolean;
  onLoopSlider(value: number): void;
  onAutoStart(on: boolean): void;
}

export const LoopSettingsCard = memo(function LoopSettingsCard(props: LoopSettingsCardProps) {
  return (
    <Card>
      <CardHeader className="pb-3">
        <CardTitle className="flex items-center gap-2 text-base">
          <Repeat className="size-4 text-primary" />
          Loop Settings
        </CardTitle>
      </CardHeader>
      <CardContent className="space-y-4">
        <div className="space-y-2">
          <div className="flex justify-between text-sm">
            <span>Loop Count</span>
            <span className="font-mono" data-testid="loop-count-value">
              {sliderLabel(props.loopSlider)}
            </span>
          </div>
          <Slider
            aria-label="Loop Count"
            min={1}
            max={10}
            step={1}
            value={[props.loopSlider]}
            onValueChange={([value]) => props.onLoopSlider(value)}
          />
          <div className="flex justify-between text-xs text-muted-foreground">
            <span>1</span>
            <span>∞</span>
          </div>
        </div>
        <div className="flex items-center justify-between gap-2">
          <label htmlFor="auto-start-switch" className="text-sm">
            Auto Start
          </label>
          <Switch id="auto-start-switch" checked={props.autoStart} onCheckedChange={props.onAutoStart} />
        </div>
      </CardContent>
    </Card>
  );
});
