// A bridge stand-in for unit tests: records every call and answers through
// handlers the test installs, so replies can be held back and released in
// any order.
import type { BridgeEvent, InvokeOptions, JsonArgs, RawBody, TalvoBridge } from "../src/shell/bridge";

export interface Call {
  cmd: string;
  args: JsonArgs | RawBody | undefined;
  options: InvokeOptions | undefined;
}

type Handler = (args: JsonArgs | RawBody | undefined, options?: InvokeOptions) => unknown;

export interface Deferred<T> {
  promise: Promise<T>;
  resolve: (value: T) => void;
  reject: (error: unknown) => void;
}

export function deferred<T>(): Deferred<T> {
  let resolve!: (value: T) => void;
  let reject!: (error: unknown) => void;
  const promise = new Promise<T>((res, rej) => {
    resolve = res;
    reject = rej;
  });
  return { promise, resolve, reject };
}

export class FakeBridge implements TalvoBridge {
  calls: Call[] = [];
  handlers = new Map<string, Handler>();
  listeners = new Map<string, ((event: BridgeEvent) => void)[]>();
  emitted: { event: string; payload: unknown }[] = [];
  private nextId = 1;

  on(cmd: string, handler: Handler): this {
    this.handlers.set(cmd, handler);
    return this;
  }

  reset(): void {
    this.calls = [];
    this.handlers.clear();
    this.listeners.clear();
    this.emitted = [];
  }

  callsOf(cmd: string): Call[] {
    return this.calls.filter((c) => c.cmd === cmd);
  }

  invoke(cmd: string, args?: JsonArgs | RawBody, options?: InvokeOptions): Promise<unknown> {
    this.calls.push({ cmd, args, options });
    const handler = this.handlers.get(cmd);
    if (!handler) return Promise.resolve(null);
    try {
      return Promise.resolve(handler(args, options));
    } catch (error) {
      return Promise.reject(error);
    }
  }

  listen(event: string, handler: (event: BridgeEvent) => void): Promise<() => void> {
    const list = this.listeners.get(event) ?? [];
    list.push(handler);
    this.listeners.set(event, list);
    return Promise.resolve(() => undefined);
  }

  emit(event: string, payload?: unknown): Promise<void> {
    this.emitted.push({ event, payload });
    return Promise.resolve();
  }

  convertFileSrc(path: string, protocol = "asset"): string {
    return `${protocol}://localhost/${encodeURIComponent(path)}`;
  }

  /** Delivers a native event to the page's listeners. */
  fire(event: string, payload: unknown): void {
    for (const handler of this.listeners.get(event) ?? []) handler({ event, id: this.nextId++, payload });
  }
}

export const bridge = new FakeBridge();
