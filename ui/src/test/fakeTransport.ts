import { setTransport, type Transport } from "../lib/transport";

export interface Call {
  cmd: string;
  args: Record<string, unknown>;
  raw?: { body: unknown; headers: Record<string, string> };
}

/** A transport that records every call and answers from a handler table. */
export function installFakeTransport(handlers: Record<string, (args: Record<string, unknown>) => unknown> = {}) {
  const calls: Call[] = [];
  const fake: Transport = {
    async invoke(cmd, args) {
      calls.push({ cmd, args });
      const h = handlers[cmd];
      if (!h) throw new Error(`Command ${cmd} not found`);
      return h(args);
    },
    async invokeRaw(cmd, body, headers = {}) {
      calls.push({ cmd, args: {}, raw: { body, headers } });
      const h = handlers[cmd];
      if (!h) throw new Error(`Command ${cmd} not found`);
      return h({});
    },
  };
  setTransport(fake);
  return { calls, handlers };
}
