// Key-frame thumbnails for the timeline's filmstrips, decoded on demand
// and kept within a budget.
import { EncodedPacketSink, type Input } from "mediabunny";
import { RafNotifier } from "./notifier";
import { openMediaInput, warmMediaStack } from "./source";

export const kThumbWidth = 176;
export const kThumbBudget = 900;

/** Request times rounded to steps of at least half a second. */
export function thumbnailSlot(time: number, step: number): number {
  const q = Math.max(0.5, step);
  return Math.round(Math.max(0, time) / q) * q;
}

interface ThumbEntry {
  input: Input | null;
  keys: number[];
  thumbs: Map<number, ImageBitmap>;
  requested: Set<number>;
  queue: number[];
  busy: boolean;
  failed: boolean;
  lastUsed: number;
  ready: Promise<ThumbDecoding | null>;
}

interface ThumbDecoding {
  decoder: VideoDecoder;
  frames: VideoFrame[];
  sink: EncodedPacketSink;
  width: number;
  height: number;
  closed: boolean;
}

class ThumbnailCache extends RafNotifier {
  private entries = new Map<string, ThumbEntry>();
  private count = 0;

  get(path: string, time: number): ImageBitmap | undefined {
    const e = this.entries.get(path);
    if (!e || e.keys.length === 0) return undefined;
    const ms = time * 1000;
    let best = e.keys[0];
    for (const k of e.keys) if (k <= ms) best = k;
    return e.thumbs.get(best);
  }

  request(path: string, times: number[], step: number): void {
    let e = this.entries.get(path);
    if (!e) {
      e = this.create(path);
      this.entries.set(path, e);
    }
    e.lastUsed = performance.now();
    if (e.failed) return;
    for (const time of times) {
      const slot = thumbnailSlot(time, step);
      if (e.requested.has(slot)) continue;
      e.requested.add(slot);
      e.queue.push(slot);
    }
    void this.pump(path, e);
  }

  private create(path: string): ThumbEntry {
    const entry: ThumbEntry = {
      input: null,
      keys: [],
      thumbs: new Map(),
      requested: new Set(),
      queue: [],
      busy: false,
      failed: false,
      lastUsed: performance.now(),
      ready: Promise.resolve(null),
    };
    entry.ready = (async () => {
      warmMediaStack();
      const input = openMediaInput(path);
      entry.input = input;
      const track = await input.getPrimaryVideoTrack();
      if (!track || !(await track.canDecode())) return null;
      const config = await track.getDecoderConfig();
      if (!config) return null;
      const frames: VideoFrame[] = [];
      const decoder = new VideoDecoder({
        output: (frame) => frames.push(frame),
        error: () => {
          entry.failed = true;
        },
      });
      decoder.configure({ ...config, optimizeForLatency: true });
      return { decoder, frames, sink: new EncodedPacketSink(track), width: track.displayWidth, height: track.displayHeight, closed: false };
    })().catch(() => null);
    return entry;
  }

  private async pump(path: string, e: ThumbEntry): Promise<void> {
    if (e.busy) return;
    e.busy = true;
    try {
      const d = await e.ready;
      if (!d) {
        e.failed = true;
        return;
      }
      while (e.queue.length > 0 && !e.failed) {
        const time = e.queue.pop()!;
        const packet = await d.sink.getKeyPacket(time, { verifyKeyPackets: true });
        if (!packet) continue;
        const key = Math.round(packet.timestamp * 1000);
        if (e.thumbs.has(key)) continue;
        d.decoder.decode(packet.toEncodedVideoChunk());
        await d.decoder.flush();
        const frames = d.frames.splice(0);
        const frame = frames.shift();
        for (const extra of frames) extra.close();
        if (!frame) continue;
        try {
          const bitmap = await createImageBitmap(frame, {
            resizeWidth: kThumbWidth,
            resizeHeight: Math.max(1, Math.round((kThumbWidth * d.height) / Math.max(1, d.width))),
            resizeQuality: "medium",
          });
          if (e.failed) {
            bitmap.close();
            return;
          }
          e.thumbs.set(key, bitmap);
          e.keys.push(key);
          e.keys.sort((a, b) => a - b);
          this.count++;
        } finally {
          frame.close();
        }
        this.notify();
        this.evict(path);
      }
    } catch {
      e.failed = true;
    } finally {
      e.busy = false;
    }
  }

  private evict(keep: string): void {
    if (this.count <= kThumbBudget) return;
    const others = [...this.entries.entries()].filter(([p]) => p !== keep).sort((a, b) => a[1].lastUsed - b[1].lastUsed);
    for (const [path] of others) {
      if (this.count <= kThumbBudget * 0.75) break;
      this.drop(path);
    }
  }

  private drop(path: string): void {
    const e = this.entries.get(path);
    if (!e) return;
    for (const bitmap of e.thumbs.values()) bitmap.close();
    this.count -= e.thumbs.size;
    e.thumbs.clear();
    e.keys = [];
    e.queue = [];
    e.failed = true;
    void e.ready.then((d) => {
      if (d && !d.closed) {
        d.closed = true;
        try {
          d.decoder.close();
        } catch {
          // Already closed by an error.
        }
      }
      e.input?.dispose();
    });
    this.entries.delete(path);
  }
}

export const thumbnailCache = new ThumbnailCache();
