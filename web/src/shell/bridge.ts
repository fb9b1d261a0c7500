// The one place that touches the object the desktop shell injects into every
// page it hosts. Everything else reaches the native side through api/ (main
// page) or through the event helpers below (overlay page).

/** One native event as the shell delivers it to a listener. */
export interface BridgeEvent<T = unknown> {
  /** Event name, e.g. "library://changed". */
  event: string;
  /** The listener id the shell gave this subscription. */
  id: number;
  /** The JSON payload (null when the emitter sent none). */
  payload: T;
}

/** Raw request bodies are plain bytes, never Blob. */
export type RawBody = ArrayBuffer | Uint8Array;

/** Named JSON arguments of a command (camelCase keys). */
export type JsonArgs = Record<string, unknown>;

export interface InvokeOptions {
  /** Request headers sent with a raw body ("x-export-id", "x-offset", ...). */
  headers?: Record<string, string>;
}

/**
 * The contract with the native shell, installed as `window.__TALVO__` before
 * any page script runs. See README.md beside this file for the wire details.
 */
export interface TalvoBridge {
  /**
   * Calls a native command. `args` is a JSON object (sent as JSON) or raw
   * bytes (sent as the request body, with `options.headers`). Resolves with
   * the parsed JSON result, or with an ArrayBuffer when the command answers
   * raw bytes. Rejects with the native error text (a string).
   */
  invoke(cmd: string, args?: JsonArgs | RawBody, options?: InvokeOptions): Promise<unknown>;
  /** Subscribes to an event from any emitter; resolves to the unsubscribe function. */
  listen(event: string, handler: (event: BridgeEvent) => void): Promise<() => void>;
  /** Emits an event to the native side (and every window). */
  emit(event: string, payload?: unknown): Promise<void>;
  /** Turns a local file path into a URL the page may load ("asset" protocol by default). */
  convertFileSrc(path: string, protocol?: string): string;
  /**
   * Starts the page's media stack now. The shell starts it on demand (at the
   * first use of a WebCodecs class), never on the way to the first paint;
   * calling this ahead spares that first use the wait. Later calls do nothing.
   */
  warmMedia?(): void;
}

declare global {
  interface Window {
    __TALVO__?: TalvoBridge;
  }
}

const kMissing = "desktop shell not available";

function currentBridge(): TalvoBridge | undefined {
  if (typeof window === "undefined") return undefined;
  return window.__TALVO__;
}

/** True when this page runs inside the desktop window (checked once at load). */
export const hasBridge: boolean = currentBridge() !== undefined;

export function invoke(cmd: string, args?: JsonArgs | RawBody, options?: InvokeOptions): Promise<unknown> {
  const bridge = currentBridge();
  if (!bridge) return Promise.reject(kMissing);
  try {
    return bridge.invoke(cmd, args, options);
  } catch (error) {
    return Promise.reject(error);
  }
}

/** Subscribes a handler that receives the payload alone (the envelope is unwrapped here). */
export function listen<T>(event: string, handler: (payload: T) => void): Promise<() => void> {
  const bridge = currentBridge();
  if (!bridge) return Promise.reject(kMissing);
  try {
    return bridge.listen(event, (envelope) => handler(envelope.payload as T));
  } catch (error) {
    return Promise.reject(error);
  }
}

export function emit(event: string, payload?: unknown): Promise<void> {
  const bridge = currentBridge();
  if (!bridge) return Promise.reject(kMissing);
  try {
    return bridge.emit(event, payload);
  } catch (error) {
    return Promise.reject(error);
  }
}

/** The shell's file-source conversion, or undefined outside the desktop window. */
export function convertFileSrc(path: string, protocol = "asset"): string | undefined {
  const bridge = currentBridge();
  return bridge ? bridge.convertFileSrc(path, protocol) : undefined;
}

/** Starts the page's media stack ahead of a view that needs it (see TalvoBridge.warmMedia). */
export function warmMedia(): void {
  currentBridge()?.warmMedia?.();
}
