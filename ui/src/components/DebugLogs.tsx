import { memo } from "react";
import { Download, Eye, EyeOff, FileText, Trash2 } from "lucide-react";
import { Badge } from "@/components/ui/badge";
import { Button } from "@/components/ui/button";
import { Card, CardContent, CardHeader, CardTitle } from "@/components/ui/card";
import type { InPageLog } from "@/hooks/useInPageLog";

/** The "Debug Logs" card showing the screen's in-page log. */
export function DebugLogs({ log }: { log: InPageLog }) {
  const { entries, shown, setShown, textAreaRef, clearLogs, exportLogs } = log;
  const empty = entries.length === 0;
  return (
    <Card>
      <LogHeader count={entries.length} shown={shown} setShown={setShown} clearLogs={clearLogs} exportLogs={exportLogs} />
      <CardContent>
        {shown ? (
          <div className="relative">
            <textarea
              ref={textAreaRef}
              readOnly
              className="h-40 w-full resize-none rounded-md border bg-black/90 p-3 font-mono text-xs text-green-400"
              placeholder="Debug logs will appear here..."
              value={entries.join("\n")}
            />
            <span className="absolute bottom-2 right-3 text-xs text-muted-foreground">{entries.length} entries</span>
          </div>
        ) : (
          !empty && (
            <p className="truncate font-mono text-xs text-muted-foreground">
              Latest: {entries[entries.length - 1].slice(0, 100)}...
            </p>
          )
        )}
      </CardContent>
    </Card>
  );
}

interface LogHeaderProps {
  count: number;
  shown: boolean;
  setShown(shown: boolean): void;
  clearLogs(): void;
  exportLogs(): void;
}

// Apart, so that a new line (one per frame while playing) leaves the buttons alone once
// the list is full.
const LogHeader = memo(function LogHeader({ count, shown, setShown, clearLogs, exportLogs }: LogHeaderProps) {
  const empty = count === 0;
  return (
    <CardHeader className="flex flex-row items-center justify-between space-y-0">
      <CardTitle className="flex items-center gap-2">
        <FileText className="h-5 w-5" />
        Debug Logs
        <Badge variant="secondary">{count}</Badge>
      </CardTitle>
      <div className="flex gap-2">
        <Button variant="ghost" size="sm" onClick={exportLogs} disabled={empty}>
          <Download />
          Export
        </Button>
        <Button variant="ghost" size="sm" onClick={clearLogs} disabled={empty}>
          <Trash2 />
          Clear
        </Button>
        <Button variant="ghost" size="sm" onClick={() => setShown(!shown)}>
          {shown ? <EyeOff /> : <Eye />}
          {shown ? "Hide" : "Show"}
        </Button>
      </div>
    </CardHeader>
  );
});
