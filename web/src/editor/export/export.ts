// Exporting a project to an H.264 MP4 inside the page: every frame drawn by
// the compositor, the audio mixed to 48 kHz stereo, both encoded by the web
// view's encoders and streamed to the native side in 8 MiB chunks.
import {
  Mp4OutputFormat,
  Output,
  StreamTarget,
  VideoSample,
  VideoSampleSink,
  VideoSampleSource,
  canEncodeVideo as toolkitCanEncodeVideo,
  type Input,
  type InputAudioTrack,
  type InputVideoTrack,
  type StreamTargetChunk,
} from "mediabunny";
import { api } from "../../api/client";
import type { Clip, ClipMarker, ExportMeta } from "../../api/types";
import { drawFrame, makeScratch, soleFrameItem, type FramePicture } from "../render/compositor";
import { StageClock } from "./stages";
import { kSoundLead, SoundAhead } from "./soundAhead";
import { AudioSampleCursor, type AudioCursorLike } from "../media/audio";
import { kAudioBitrate, kSampleRate, pickAudioCodec } from "../media/codecs";
import { addSoundTrack, type SoundTrack } from "../media/soundTrack";
import { loadImageBitmap, openMediaInput, warmMediaStack } from "../media/source";
import { canvasFrameSeconds, paintedBitrate, plainSize } from "../media/frameTiming";
import { isVisual, type ProjectData, type Track, type TrackItem, type VisualItem } from "../model/project";
import { exportSize } from "../model/history";
import { activeItems, audioGainAt, findMedia, itemEnd, itemMarkers, projectDuration } from "../model/timing";

/** Whether the web view offers a video encoder at all. */
export function canEncodeVideo(): boolean {
  return typeof globalThis.VideoEncoder === "function";
}

export type Quality = "light" | "balanced" | "high";

export interface ExportOptions {
  shortSide: number;
  fps: number;
  quality: Quality;
  videoBitrate?: number;
  audioBitrate?: number;
  /** A file larger than this is thrown away before it becomes a clip (ExportTooBig). */
  maxBytes?: number;
}

export interface ExportProgress {
  fraction: number;
  elapsedMs: number;
  etaMs: number | null;
}

export class ExportError extends Error {
  key: string;
  detail?: string;
  constructor(key: string, detail?: string) {
    super(key);
    this.name = "ExportError";
    this.key = key;
    this.detail = detail;
  }
}

/** The finished file measured more than `maxBytes`; it was thrown away. */
export class ExportTooBig extends Error {
  bytes: number;
  constructor(bytes: number) {
    super("too big");
    this.name = "ExportTooBig";
    this.bytes = bytes;
  }
}

export class ExportCanceled extends Error {
  constructor() {
    super("canceled");
    this.name = "ExportCanceled";
  }
}

export const kBitsPerPixel: Readonly<Record<Quality, number>> = { light: 0.048, balanced: 0.08, high: 0.12 };
const kMixBlock = 24_000;
const kRampStep = 64;
const kChunkBytes = 8 * 1024 * 1024;
const kSoundStopMs = 2000;

export function exportBitrate(width: number, height: number, fps: number, quality: Quality): number {
  return Math.round(Math.min(80_000_000, Math.max(2_000_000, width * height * fps * (kBitsPerPixel[quality] ?? kBitsPerPixel.balanced))));
}

export interface AudibleItem {
  track: Track;
  index: number;
  item: Extract<TrackItem, { volume: number }>;
}

export function audibleItems(project: ProjectData): AudibleItem[] {
  const out: AudibleItem[] = [];
  for (const track of project.tracks) {
    if (track.muted) continue;
    track.items.forEach((item, index) => {
      if (item.type !== "video" && item.type !== "audio") return;
      if (item.muted || !(item.volume > 0)) return;
      const media = findMedia(project, item.mediaId);
      if (!media) return;
      if (item.type === "video" && !media.hasAudio) return;
      out.push({ track, index, item });
    });
  }
  return out;
}

export function hasAudibleItems(project: ProjectData): boolean {
  return audibleItems(project).length > 0;
}

export function estimateExportBytes(project: ProjectData, options: ExportOptions): number {
  const { width, height } = exportSize(project.aspect, options.shortSide);
  const video = options.videoBitrate ?? exportBitrate(width, height, options.fps, options.quality);
  const audio = hasAudibleItems(project) ? (options.audioBitrate ?? kAudioBitrate) : 0;
  return ((video + audio) * projectDuration(project)) / 8;
}

export function exportMeta(project: ProjectData, title: string, width: number, height: number, fps: number, hasAudio: boolean): ExportMeta {
  const games = new Set<string>();
  let gameName: string | null = null;
  const markers: ClipMarker[] = [];
  for (const track of project.tracks) {
    if (track.kind !== "main" && track.kind !== "overlay") continue;
    for (const item of track.items) {
      if (!isVisual(item)) continue;
      const media = findMedia(project, item.mediaId);
      if (!media) continue;
      if (media.clipId) {
        games.add(media.gameId ?? "");
        gameName = media.gameName;
      }
      for (const m of itemMarkers(item, media)) markers.push({ kind: m.kind, label: m.label, offsetMs: Math.max(0, Math.round(m.time * 1000)) });
    }
  }
  const only = games.size === 1 ? [...games][0] : "";
  const gameId = only !== "" ? only : null;
  markers.sort((a, b) => a.offsetMs - b.offsetMs);
  return {
    title,
    durationMs: Math.round(projectDuration(project) * 1000),
    width,
    height,
    fps,
    audioTracks: hasAudio ? 1 : 0,
    gameId,
    gameName: gameId ? gameName : null,
    markers,
  };
}

/** One block of the project's sound, mixed and clamped. */
export async function mixAudio(
  items: AudibleItem[],
  cursors: Map<string, AudioCursorLike | null>,
  cursorFor: (a: AudibleItem) => Promise<AudioCursorLike | null>,
  f0: number,
  k: number,
): Promise<{ left: Float32Array; right: Float32Array; timestamp: number }> {
  const left = new Float32Array(k);
  const right = new Float32Array(k);
  const s = f0 / kSampleRate;
  const e = (f0 + k) / kSampleRate;
  for (const a of items) {
    const { item, track, index } = a;
    const start = item.start;
    const end = itemEnd(item);
    if (end <= s) {
      cursors.get(item.id)?.close();
      cursors.delete(item.id);
      continue;
    }
    if (start >= e) continue;
    if (!cursors.has(item.id)) cursors.set(item.id, await cursorFor(a));
    const cursor = cursors.get(item.id);
    if (!cursor) continue;
    const j0 = Math.max(0, Math.ceil((start - s) * kSampleRate));
    const j1 = Math.min(k, Math.ceil((end - s) * kSampleRate));
    await cursor.ensure(item.in + ((f0 + j1) / kSampleRate - start) * item.speed + 0.05);
    for (let first = j0; first < j1; first += kRampStep) {
      const last = Math.min(j1, first + kRampStep);
      const g0 = audioGainAt(track, index, (f0 + first) / kSampleRate);
      const g1 = audioGainAt(track, index, (f0 + last) / kSampleRate);
      for (let j = first; j < last; j++) {
        const gain = g0 + ((g1 - g0) * (j - first)) / kRampStep;
        if (gain === 0) continue;
        const source = item.in + ((f0 + j) / kSampleRate - start) * item.speed;
        left[j] += gain * cursor.sample(source, 0);
        right[j] += gain * cursor.sample(source, 1);
      }
    }
    cursor.drop(item.in + (e - start) * item.speed - 0.1);
  }
  for (let j = 0; j < k; j++) {
    left[j] = Math.max(-1, Math.min(1, left[j]));
    right[j] = Math.max(-1, Math.min(1, right[j]));
  }
  return { left, right, timestamp: s };
}

/** Decoded frames of one track between two source times, read forward. */
class VideoFrameCursor {
  current: VideoSample | null = null;
  next: VideoSample | null = null;
  done = false;
  private iterator: AsyncGenerator<VideoSample, void, unknown>;
  private canvas: OffscreenCanvas | null = null;

  constructor(track: InputVideoTrack, from: number, to: number) {
    this.iterator = new VideoSampleSink(track).samples(Math.max(0, from), to);
  }

  private async pull(): Promise<VideoSample | null> {
    if (this.done) return null;
    const r = await this.iterator.next();
    if (r.done) {
      this.done = true;
      return null;
    }
    return r.value;
  }

  async seekTo(time: number): Promise<boolean> {
    if (!this.current) this.current = await this.pull();
    for (;;) {
      if (!this.next) this.next = await this.pull();
      if (!this.next || this.next.timestamp > time + 0.0001) break;
      this.current?.close();
      this.current = this.next;
      this.next = null;
    }
    return this.current !== null;
  }

  /**
   * The current frame when it can go to the encoder as it is: upright,
   * square pixels, and exactly `width` × `height` from corner to corner.
   */
  plain(width: number, height: number): VideoSample | null {
    const f = this.current;
    if (!f || f.rotation !== 0 || f.flip) return null;
    const r = f.visibleRect;
    const exact = f.codedWidth === width && f.codedHeight === height && r.left === 0 && r.top === 0 && r.width === width && r.height === height;
    return exact && f.squarePixelWidth === width && f.squarePixelHeight === height && f.displayWidth === width && f.displayHeight === height ? f : null;
  }

  source(): FramePicture | null {
    const f = this.current;
    if (!f) return null;
    const w = f.displayWidth;
    const h = f.displayHeight;
    if (f.rotation === 0 && !f.flip && f.squarePixelWidth === f.codedWidth && f.squarePixelHeight === f.codedHeight) {
      return { image: f.toCanvasImageSource(), width: w, height: h };
    }
    if (!this.canvas || this.canvas.width !== w || this.canvas.height !== h) this.canvas = new OffscreenCanvas(w, h);
    const ctx = this.canvas.getContext("2d")!;
    f.draw(ctx, 0, 0, w, h);
    return { image: this.canvas, width: w, height: h };
  }

  close(): void {
    this.current?.close();
    this.next?.close();
    this.current = null;
    this.next = null;
    this.done = true;
    void this.iterator.return?.(undefined);
  }
}

/**
 * Whether every frame of the export is one clip's picture, unchanged and
 * full size, as its track describes it: then each goes to the encoder as
 * decoded, and none is drawn.
 */
async function everyFrameAsDecoded(project: ProjectData, context: ExportContext, N: number, F: number, W: number, H: number): Promise<boolean> {
  const sizes = new Map<string, { width: number; height: number } | null>();
  for (const track of project.tracks) {
    for (const item of track.items) {
      if (item.type !== "video") continue;
      const media = findMedia(project, item.mediaId);
      if (!media || sizes.has(media.path)) continue;
      sizes.set(media.path, await plainSize(await context.videoTrackFor(media.path)));
    }
  }
  const size = (item: VisualItem) => {
    const media = item.type === "video" ? findMedia(project, item.mediaId) : null;
    return media ? (sizes.get(media.path) ?? null) : null;
  };
  for (let i = 0; i < N; i++) if (!soleFrameItem(project, i / F, W, H, size)) return false;
  return true;
}

async function grabFrame(track: InputVideoTrack, time: number): Promise<ImageBitmap | null> {
  const sink = new VideoSampleSink(track);
  let sample = await sink.getSample(time);
  if (!sample) sample = await sink.getSample(await track.getFirstTimestamp());
  if (!sample) return null;
  try {
    const canvas = new OffscreenCanvas(sample.displayWidth, sample.displayHeight);
    sample.draw(canvas.getContext("2d")!, 0, 0, sample.displayWidth, sample.displayHeight);
    return canvas.transferToImageBitmap();
  } finally {
    sample.close();
  }
}

class ExportContext {
  inputs = new Map<string, Input>();
  videoTracks = new Map<string, InputVideoTrack>();
  audioTracks = new Map<string, InputAudioTrack | null>();

  inputFor(path: string): Input {
    let input = this.inputs.get(path);
    if (!input) {
      input = openMediaInput(path, "network");
      this.inputs.set(path, input);
    }
    return input;
  }

  async videoTrackFor(path: string): Promise<InputVideoTrack> {
    const cached = this.videoTracks.get(path);
    if (cached) return cached;
    let track: InputVideoTrack | null = null;
    try {
      track = await this.inputFor(path).getPrimaryVideoTrack();
    } catch {
      track = null;
    }
    if (!track) throw new ExportError("editor.export.missing", path);
    this.videoTracks.set(path, track);
    return track;
  }

  async audioTrackFor(path: string): Promise<InputAudioTrack | null> {
    if (this.audioTracks.has(path)) return this.audioTracks.get(path)!;
    let track: InputAudioTrack | null = null;
    try {
      const first = (await this.inputFor(path).getAudioTracks())[0] ?? null;
      track = first && (await first.canDecode()) ? first : null;
    } catch {
      track = null;
    }
    this.audioTracks.set(path, track);
    return track;
  }

  release(): void {
    for (const input of this.inputs.values()) input.dispose();
    this.inputs.clear();
  }
}

export async function runExport(
  project: ProjectData,
  name: string,
  options: ExportOptions,
  onProgress: (p: ExportProgress) => void,
  signal: AbortSignal,
): Promise<{ clip: Clip; audioCodec: "aac" | "opus" | null }> {
  const D = projectDuration(project);
  if (D <= 0 || project.tracks.every((t) => t.items.length === 0)) throw new ExportError("editor.export.empty");
  const { width: W, height: H } = exportSize(project.aspect, options.shortSide);
  const F = options.fps;
  const N = Math.max(1, Math.round(D * F));
  const videoBitrate = options.videoBitrate ?? exportBitrate(W, H, F, options.quality);
  const audioBitrate = options.audioBitrate ?? kAudioBitrate;
  warmMediaStack();
  let h264 = false;
  try {
    h264 = await toolkitCanEncodeVideo("avc", { width: W, height: H, bitrate: videoBitrate, frameRate: F });
  } catch {
    h264 = false;
  }
  if (!h264) throw new ExportError("editor.export.noH264");
  const audible = audibleItems(project);
  let audioCodec: "aac" | "opus" | null = null;
  if (audible.length > 0) {
    audioCodec = await pickAudioCodec();
    if (!audioCodec) throw new ExportError("editor.export.noAudio");
  }

  const used = new Set<string>();
  for (const t of project.tracks) for (const i of t.items) if ("mediaId" in i) used.add(i.mediaId);
  const mediaUsed = project.media.filter((m) => used.has(m.id));
  for (const m of mediaUsed) {
    let handle: number;
    try {
      handle = (await api.mediaOpen(m.path)).handle;
    } catch {
      throw new ExportError("editor.export.missing", m.name);
    }
    await api.mediaClose(handle).catch(() => undefined);
  }
  const images = new Map<string, ImageBitmap>();
  const freezes = new Map<string, ImageBitmap>();
  const context = new ExportContext();
  const stages = new StageClock();
  const videoCursors = new Map<string, VideoFrameCursor>();
  const audioCursors = new Map<string, AudioCursorLike | null>();
  const closeCursors = () => {
    for (const c of videoCursors.values()) c.close();
    videoCursors.clear();
    for (const c of audioCursors.values()) c?.close();
    audioCursors.clear();
  };
  try {
    for (const m of mediaUsed) {
      if (m.kind !== "image") continue;
      try {
        images.set(m.path, await loadImageBitmap(m.path));
      } catch {
        throw new ExportError("editor.export.missing", m.name);
      }
    }
    const ticket = await api.exportBegin(name);
    let output: Output | null = null;
    let audioFeed: SoundTrack | null = null;
    let sound: SoundAhead | null = null;
    let finalized = false;
    try {
      for (const t of project.tracks) {
        for (const item of t.items) {
          if (item.type !== "image" || item.frame === null) continue;
          const media = findMedia(project, item.mediaId);
          if (!media) continue;
          const bitmap = await grabFrame(await context.videoTrackFor(media.path), item.frame);
          if (!bitmap) throw new ExportError("editor.export.missing", media.name);
          freezes.set(item.id, bitmap);
        }
      }
      let furthest = 0;
      const writable = new WritableStream<StreamTargetChunk>(
        {
          write: (chunk) => {
            furthest = Math.max(furthest, chunk.position + chunk.data.length);
            return stages.time("write", async () => void (await api.exportWrite(ticket.id, chunk.position, chunk.data)));
          },
        },
        new CountQueuingStrategy({ highWaterMark: 2 }),
      );
      output = new Output({ format: new Mp4OutputFormat({ fastStart: "reserve" }), target: new StreamTarget(writable, { chunked: true, chunkSize: kChunkBytes }) });
      // Frames go to the encoder all as decoded or all drawn: the encoder
      // times the two kinds differently, and the rate asked for drawn ones
      // is scaled to what it believes they last.
      const direct = await everyFrameAsDecoded(project, context, N, F, W, H);
      const bitrate = direct ? videoBitrate : paintedBitrate(videoBitrate, F, await canvasFrameSeconds());
      const videoConfig = { codec: "avc" as const, bitrate, keyFrameInterval: 2, latencyMode: "quality" as const };
      const canvas = new OffscreenCanvas(W, H);
      const ctx = canvas.getContext("2d", { alpha: false, willReadFrequently: true })!;
      const videoSource = new VideoSampleSource(videoConfig);
      output.addVideoTrack(videoSource, { frameRate: F, maximumPacketCount: N + 16 });
      if (audioCodec) audioFeed = await addSoundTrack(output, audioCodec, audioBitrate, Math.ceil(D * 100) + 256);
      await output.start();

      const totalAudio = Math.round(D * kSampleRate);
      const feed = audioFeed;
      sound = feed
        ? new SoundAhead(totalAudio, kMixBlock, async (from, k) => {
            const block = await mixAudio(
              audible,
              audioCursors,
              async (a) => {
                const media = findMedia(project, a.item.mediaId);
                const track = media ? await context.audioTrackFor(media.path) : null;
                return track ? new AudioSampleCursor(track, a.item.in - 0.05, a.item.out + 0.5) : null;
              },
              from,
              k,
            );
            await feed.add(block.left, block.right);
          })
        : null;

      const scratch = makeScratch();
      const loopStart = performance.now();
      let lastReport = 0;
      const reportProgress = (i: number) => {
        const now = performance.now();
        if (now - lastReport <= 120 && i !== N - 1) return;
        lastReport = now;
        const fraction = (i + 1) / N;
        const elapsedMs = now - loopStart;
        onProgress({ fraction, elapsedMs, etaMs: fraction > 0.02 ? (elapsedMs / fraction) * (1 - fraction) : null });
      };
      for (let i = 0; i < N; i++) {
        if (signal.aborted) throw new ExportCanceled();
        const t = i / F;
        if (sound) {
          // The sound is made beside the frames; the picture waits only for sound behind it.
          const at = Math.round(t * kSampleRate);
          sound.want(at + kSoundLead);
          if (sound.behind(at)) await stages.time("audiowait", () => sound!.reach(at));
        }
        const live = new Set<string>();
        for (const track of project.tracks) {
          if ((track.kind !== "main" && track.kind !== "overlay") || track.hidden) continue;
          for (const index of activeItems(track, t)) {
            const item = track.items[index];
            if (item.type !== "video") continue;
            const media = findMedia(project, item.mediaId);
            if (!media) continue;
            live.add(item.id);
            let cursor = videoCursors.get(item.id);
            if (!cursor) {
              cursor = new VideoFrameCursor(await context.videoTrackFor(media.path), item.in, item.out + 0.5);
              videoCursors.set(item.id, cursor);
            }
            const at = item.in + (t - item.start) * item.speed;
            await stages.time("decode", () => cursor.seekTo(at));
          }
        }
        for (const [id, cursor] of videoCursors) {
          if (live.has(id)) continue;
          cursor.close();
          videoCursors.delete(id);
        }
        // A frame that is one clip's picture, unchanged and full size, goes to
        // the encoder as decoded: painting it and reading the canvas back
        // would cost most of the export's time and give the same picture.
        const sole = direct && soleFrameItem(project, t, W, H, (item) => {
          const f = item.type === "video" ? videoCursors.get(item.id)?.plain(W, H) : null;
          return f ? { width: W, height: H } : null;
        });
        const plain = direct && sole ? videoCursors.get(sole.id)?.plain(W, H) : null;
        if (plain) {
          stages.frames.direct++;
          const decoded = plain.toVideoFrame();
          const frame = new VideoFrame(decoded, { timestamp: Math.round(t * 1e6), duration: Math.round(1e6 / F) });
          decoded.close();
          const sample = new VideoSample(frame);
          try {
            await stages.time("encode", () => videoSource.add(sample));
          } finally {
            sample.close();
          }
          reportProgress(i);
          continue;
        }
        stages.frames.painted++;
        stages.timeSync("draw", () => drawFrame(ctx, W, H, project, t, {
          scratch,
          frame: (item: VisualItem) => {
            if (item.type === "video") return videoCursors.get(item.id)?.source() ?? null;
            const still = freezes.get(item.id);
            if (still) return { image: still, width: still.width, height: still.height };
            const media = findMedia(project, item.mediaId);
            const bitmap = media ? images.get(media.path) : undefined;
            return bitmap ? { image: bitmap, width: bitmap.width, height: bitmap.height } : null;
          },
        }));
        const sample = stages.timeSync("readback", () => new VideoSample(canvas, { timestamp: t, duration: 1 / F }));
        try {
          await stages.time("encode", () => videoSource.add(sample));
        } finally {
          sample.close();
        }
        reportProgress(i);
      }
      if (sound) {
        await stages.time("audiowait", () => sound!.reach(totalAudio));
        stages.add("audio", sound.busyMs);
      }
      await stages.time("finish", async () => await audioFeed?.finish());
      closeCursors();
      if (signal.aborted) throw new ExportCanceled();
      await stages.time("finalize", () => output!.finalize());
      finalized = true;
      stages.publish();
      // Measured before it becomes a clip: a file over a size limit is thrown away (below).
      if (options.maxBytes !== undefined && furthest > options.maxBytes) throw new ExportTooBig(furthest);
      const clip = await api.exportFinish(ticket.id, exportMeta(project, name, W, H, F, audioCodec !== null));
      return { clip, audioCodec };
    } catch (error) {
      // The block of sound under way ends before its encoder and readers go
      // (not waited for long: a closed encoder may never answer it).
      if (sound) await Promise.race([sound.stop(), new Promise((resolve) => setTimeout(resolve, kSoundStopMs))]);
      audioFeed?.close();
      if (output && !finalized && output.state !== "canceled" && output.state !== "finalized") await output.cancel().catch(() => undefined);
      await api.exportAbort(ticket.id).catch(() => undefined);
      throw error;
    }
  } finally {
    closeCursors();
    context.release();
    for (const b of images.values()) b.close();
    for (const b of freezes.values()) b.close();
  }
}
