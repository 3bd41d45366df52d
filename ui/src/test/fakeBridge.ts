// A stand-in for the shell's bridge: records every call and answers the way the
// native side does (JSON text, or a call body for a result with byte arrays, on success;
// an Error carrying the text on failure).
import { decodeCallBody, encodeCall, type NativeBridge } from "@/lib/native";

export interface RecordedCall {
  command: string;
  args: Record<string, unknown>;
}

/** A handler returns the result (or a promise of it) or throws the error text. */
export type Handler = (args: Record<string, any>) => unknown;

export interface FakeBridge {
  calls: RecordedCall[];
  handlers: Record<string, Handler>;
  adSiteOrigin: string;
  callsOf(command: string): Record<string, any>[];
}

export function installFakeBridge(handlers: Record<string, Handler> = {}, adSiteOrigin = ""): FakeBridge {
  const fake: FakeBridge = {
    calls: [],
    handlers,
    adSiteOrigin,
    callsOf: (command) => fake.calls.filter((call) => call.command === command).map((call) => call.args),
  };
  const bridge: NativeBridge = {
    adSiteOrigin,
    async invoke(command, body) {
      const args = (typeof body === "string" ? JSON.parse(body) : decodeCallBody(body)) as Record<string, unknown>;
      fake.calls.push({ command, args });
      const handler = fake.handlers[command];
      if (!handler) throw new Error(`Command ${command} not found`);
      try {
        const result = await handler(args);
        return encodeCall(result ?? null);
      } catch (failure) {
        throw new Error(failure instanceof Error ? failure.message : String(failure));
      }
    },
  };
  window.__REELTWINE__ = Object.freeze(bridge);
  return fake;
}
