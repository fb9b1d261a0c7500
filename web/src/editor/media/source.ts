// Reading media in the page. Every byte comes through the native media
// handles; the toolkit demuxes and decodes on top of them. Also the two
// caches the timeline draws from: key-frame thumbnails and audio peaks.
import { ALL_FORMATS, AudioSampleSink, CustomSource, EncodedPacketSink, Input, type InputAudioTrack } from "mediabunny";
import { api, assetUrl } from "../../api/client";
import type { PickedMedia } from "../../api/types";
import { imageSize } from "./clipMedia";
import { baseName, makeId, type MediaKind, type ProjectMedia } from "../model/project";

export const kPieceBytes = 8 * 1024 * 1024;
const kCacheBytes = { fileSystem: 16 * 1024 * 1024, network: 48 * 1024 * 1024 } as const;
export type Profile = keyof typeof kCacheBytes;

let warmed = false;

/**
 * Touches the media stack once before the first encoder or decoder question:
 * some web views start their codec registry lazily and fail hard when
 * the codec API reaches it first.
 */
export function warmMediaStack(): void {
  if (warmed || typeof document === "undefined") return;
  warmed = true;
  try {
    document.createElement("video").canPlayType('video/mp4; codecs="avc1.42E01E"');
  } catch {
    // Nothing to warm here.
  }
}

export class MediaUnsupported extends Error {
  constructor(name: string) {
    super(name);
    this.name = "MediaUnsupported";
  }
}

/** The byte-source callbacks over one native media handle, opened on first use. */
export function mediaSourceCallbacks(path: string) {
  let opened: Promise<{ handle: number; size: number }> | null = null;
  let disposed = false;
  const open = () => (opened ??= api.mediaOpen(path));
  const readPiece = async (handle: number, offset: number, length: number) => new Uint8Array(await api.mediaRead(handle, offset, length));
  return {
    getSize: async () => (await open()).size,
    read: async (start: number, end: number): Promise<Uint8Array> => {
      const { handle } = await open();
      const n = end - start;
      if (n <= kPieceBytes) return readPiece(handle, start, n);
      const out = new Uint8Array(n);
      for (let offset = 0; offset < n; offset += kPieceBytes) {
        out.set(await readPiece(handle, start + offset, Math.min(kPieceBytes, n - offset)), offset);
      }
      return out;
    },
    dispose: () => {
      if (disposed) return;
      disposed = true;
      if (!opened) return;
      opened.then(
        ({ handle }) => api.mediaClose(handle).catch(() => undefined),
        () => undefined,
      );
    },
  };
}

export function mediaSource(path: string, profile: Profile = "fileSystem"): CustomSource {
  return new CustomSource({ ...mediaSourceCallbacks(path), prefetchProfile: profile, maxCacheSize: kCacheBytes[profile] });
}

export function openMediaInput(path: string, profile: Profile = "fileSystem"): Input {
  return new Input({ formats: ALL_FORMATS, source: mediaSource(path, profile) });
}

export async function firstAudioTrack(input: Input): Promise<InputAudioTrack | null> {
  const tracks = await input.getAudioTracks();
  return tracks[0] ?? null;
}

export function canPlayMedia(path: string, kind: "video" | "audio"): Promise<boolean> {
  return new Promise((resolve) => {
    const el = document.createElement(kind);
    el.muted = true;
    el.preload = "auto";
    let settled = false;
    const finish = (answer: boolean) => {
      if (settled) return;
      settled = true;
      clearTimeout(timer);
      el.removeAttribute("src");
      el.load();
      resolve(answer);
    };
    const timer = setTimeout(() => finish(false), 10_000);
    el.addEventListener("loadeddata", () => finish(true), { once: true });
    el.addEventListener("error", () => finish(false), { once: true });
    el.src = assetUrl(path) ?? "";
  });
}

export async function probeMedia(picked: PickedMedia): Promise<ProjectMedia> {
  const kind = (picked.kind === "audio" || picked.kind === "image" ? picked.kind : "video") as MediaKind;
  const name = baseName(picked.path);
  const media: ProjectMedia = {
    id: makeId("m"),
    kind,
    path: picked.path,
    name,
    clipId: null,
    duration: 0,
    width: 0,
    height: 0,
    fps: 0,
    hasAudio: false,
    thumbnail: kind === "image" ? picked.path : null,
    markers: [],
    gameId: null,
    gameName: null,
  };
  if (kind === "image") {
    try {
      const size = await imageSize(picked.path);
      media.width = size.width;
      media.height = size.height;
    } catch {
      throw new MediaUnsupported(name);
    }
    return media;
  }
  warmMediaStack();
  const input = openMediaInput(picked.path);
  try {
    const video = kind === "video" ? await input.getPrimaryVideoTrack() : null;
    const audio = await firstAudioTrack(input);
    if (kind === "video" && (!video || !(await video.canDecode()))) throw new MediaUnsupported(name);
    const audioOk = audio !== null && (await audio.canDecode());
    if (kind === "audio" && !audioOk) throw new MediaUnsupported(name);
    const track = video ?? audio!;
    const duration = await track.computeDuration();
    if (!(duration > 0) || !(await canPlayMedia(picked.path, kind))) throw new MediaUnsupported(name);
    media.duration = duration;
    media.hasAudio = audioOk;
    if (video) {
      media.width = video.displayWidth;
      media.height = video.displayHeight;
      let fps = 30;
      try {
        const stats = await video.computePacketStats(120);
        if (Number.isFinite(stats.averagePacketRate) && stats.averagePacketRate > 0) fps = stats.averagePacketRate;
      } catch {
        // Keep the common rate.
      }
      media.fps = fps;
    }
    return media;
  } finally {
    input.dispose();
  }
}

export async function loadImageBitmap(path: string): Promise<ImageBitmap> {
  const { handle, size } = await api.mediaOpen(path);
  try {
    const bytes = await api.mediaRead(handle, 0, size);
    return await createImageBitmap(new Blob([bytes]));
  } finally {
    api.mediaClose(handle).catch(() => undefined);
  }
}

/** Listeners called at most once per animation frame however often notified. */
export class RafNotifier {
  private listeners = new Set<() => void>();
  scheduled = false;

  subscribe(listener: () => void): () => void {
    this.listeners.add(listener);
    return () => this.listeners.delete(listener);
  }

  notify(): void {
    if (this.scheduled) return;
    this.scheduled = true;
    const run = () => {
      this.scheduled = false;
      for (const l of [...this.listeners]) l();
    };
    if (typeof requestAnimationFrame === "function") requestAnimationFrame(run);
    else setTimeout(run, 16);
  }
}

export const kThumbWidth = 176;
export const kThumbBudget = 900;

/** Request times rounded to steps of at least half a second. */
export function thumbnailSlot(time: number, step: number): number {
  const q = Math.max(0.5, step);
  return Math.round(Math.max(0, time) / q) * q;
}

/** Bins of 20 ms for a file of the given length. */
export function peakBins(duration: number): number {
  return Math.ceil(duration * 50) + 1;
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

export interface WaveEntry {
  peaks: Float32Array;
  done: number;
  complete: boolean;
  failed: boolean;
}

class WaveformCache extends RafNotifier {
  private entries = new Map<string, WaveEntry>();
  private queue: { path: string; duration: number }[] = [];
  private running = false;

  get(path: string): WaveEntry | undefined {
    return this.entries.get(path);
  }

  request(path: string, duration: number): void {
    if (!this.entries.has(path) && duration > 0) {
      this.entries.set(path, { peaks: new Float32Array(peakBins(duration)), done: 0, complete: false, failed: false });
      this.queue.push({ path, duration });
    }
    void this.run();
  }

  private async run(): Promise<void> {
    if (this.running) return;
    this.running = true;
    try {
      while (this.queue.length > 0) {
        const { path } = this.queue.shift()!;
        const entry = this.entries.get(path)!;
        await this.decode(path, entry);
      }
    } finally {
      this.running = false;
    }
  }

  private async decode(path: string, entry: WaveEntry): Promise<void> {
    const input = openMediaInput(path);
    try {
      const track = await firstAudioTrack(input);
      if (!track || !(await track.canDecode())) {
        entry.failed = true;
        return;
      }
      let lastNotice = performance.now();
      const bins = entry.peaks.length;
      for await (const sample of new AudioSampleSink(track).samples()) {
        const channels = Math.min(2, sample.numberOfChannels);
        const frames = sample.numberOfFrames;
        const data = new Float32Array(frames);
        for (let c = 0; c < channels; c++) {
          sample.copyTo(data, { planeIndex: c, format: "f32-planar" });
          for (let i = 0; i < frames; i++) {
            const bin = Math.floor((sample.timestamp + i / sample.sampleRate) * 50);
            if (bin < 0 || bin >= bins) continue;
            const v = Math.abs(data[i]);
            if (v > entry.peaks[bin]) entry.peaks[bin] = v;
          }
        }
        entry.done = sample.timestamp + sample.duration;
        sample.close();
        if (performance.now() - lastNotice > 250) {
          lastNotice = performance.now();
          this.notify();
        }
      }
      entry.complete = true;
    } catch {
      entry.failed = true;
    } finally {
      input.dispose();
      this.notify();
    }
  }
}

export const waveformCache = new WaveformCache();
