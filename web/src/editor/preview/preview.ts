// The preview engine: a small pool of media elements kept positioned and
// playing in step with a clock, and a canvas repainted by the compositor on
// every animation frame (or on request while paused).
import { assetUrl, inDesktopShell } from "../../api/client";
import { drawFrame, makeScratch, type FramePicture, type ItemBox, type Scratch } from "../render/compositor";
import { clamp, isTimed, type ProjectData, type ProjectMedia, type Track, type TrackItem, type VisualItem } from "../model/project";
import { aspectRatio, audioGainAt, findMedia, itemEnd, projectDuration, sourceTimeAt } from "../model/timing";

export const kPreRoll = 1.2;
export const kPoolLimit = 10;
export const kStallLimitMs = 2500;
export const kIdleReleaseMs = 15_000;
const kHoldLastFrameMs = 1000;
const kContinuation = 0.05;
// This web view reports a frame loaded or sought (readyState, "loadeddata",
// "seeked") before that frame can be drawn, and no event says when it can
// (nor does a video frame callback come for an element off the page): a
// paused clip's picture stayed black until some later repaint, for good on a
// busy machine. While paused, a slot's frame is therefore drawn into a tiny
// canvas after each load or seek until something comes out, and the preview
// is painted again then. Where that cannot be told, it is painted again a few
// times instead.
const kSettleRepaintsMs = [100, 300, 700, 1500, 3000, 6000];
export const kSettleCheckMs = 120;
export const kSettleLimitMs = 30_000;

/**
 * After a load or seek: asks for a repaint once `ready` says the frame can be
 * drawn (polling it), or at fixed times when `ready` cannot tell (null).
 * Stops when `live` turns false or after the limit.
 */
export function watchFrame(ready: () => boolean | null, repaint: () => void, live: () => boolean): void {
  const began = performance.now();
  const check = () => {
    if (!live()) return;
    const answer = ready();
    if (answer === null) {
      for (const ms of kSettleRepaintsMs) setTimeout(() => live() && repaint(), Math.max(0, ms - (performance.now() - began)));
      return;
    }
    if (answer || performance.now() - began >= kSettleLimitMs) {
      repaint();
      return;
    }
    setTimeout(check, kSettleCheckMs);
  };
  setTimeout(check, 0);
}

let probeContext: CanvasRenderingContext2D | null | undefined;

/** Whether a frame of the element can be drawn now; null when that cannot be read. */
export function frameDrawable(el: HTMLVideoElement): boolean | null {
  if (probeContext === undefined) {
    const canvas = document.createElement("canvas");
    canvas.width = 2;
    canvas.height = 2;
    probeContext = canvas.getContext("2d", { willReadFrequently: true });
  }
  if (!probeContext) return null;
  try {
    probeContext.clearRect(0, 0, 2, 2);
    probeContext.drawImage(el, 0, 0, 2, 2);
    return probeContext.getImageData(0, 0, 1, 1).data[3] > 0;
  } catch {
    // A file served without the right to read its pixels back.
    return null;
  }
}

export function formatClock(t: number): string {
  const total = Math.max(0, t);
  const minutes = Math.floor(total / 60);
  const rest = total - minutes * 60;
  const seconds = Math.floor(rest);
  const hundredths = Math.floor(Math.round((rest - seconds) * 1e6) / 1e4);
  return `${minutes}:${String(seconds).padStart(2, "0")}.${String(hundredths).padStart(2, "0")}`;
}

/** CSS size of the frame inside the stage and the canvas resolution for it. */
export function previewFrameSize(stageW: number, stageH: number, aspect: string, dpr: number) {
  const [w, h] = aspectRatio(aspect);
  const k = Math.min(stageW / w, stageH / h);
  const cssW = Math.max(1, Math.floor(w * k));
  const cssH = Math.max(1, Math.floor(h * k));
  const scale = Math.min(Math.min(2, dpr || 1), 1920 / Math.max(cssW, cssH));
  return { cssW, cssH, width: Math.max(1, Math.round(cssW * scale)), height: Math.max(1, Math.round(cssH * scale)) };
}

export interface MediaNeed {
  item: TrackItem;
  track: Track;
  index: number;
  media: ProjectMedia;
  kind: "video" | "audio";
  active: boolean;
  slot: MediaSlot | null;
}

export interface MediaSlot {
  el: HTMLMediaElement;
  path: string;
  kind: "video" | "audio";
  item: string | null;
  keep: boolean;
  lastUsed: number;
  pendingSeek: number | null;
  seekStart: number;
  hadFrame: boolean;
  failed: boolean;
  /** Counts loads and seeks: only the latest one's repaints are still due. */
  settleRound: number;
}

function isStill(item: TrackItem): boolean {
  return item.type === "image";
}

/** Source time a need's element should show. */
export function desiredTime(need: Pick<MediaNeed, "item" | "active">, t: number): number {
  const item = need.item;
  if (item.type === "image") return item.frame ?? 0;
  if (isTimed(item)) return need.active ? sourceTimeAt(item, t) : item.in;
  return 0;
}

/** The items that want a media element at t, minus starts that a running element plays into. */
export function collectNeeds(project: ProjectData, t: number, running: boolean): Omit<MediaNeed, "slot">[] {
  const needs: Omit<MediaNeed, "slot">[] = [];
  for (const track of project.tracks) {
    track.items.forEach((item, index) => {
      const freeze = item.type === "image" && item.frame !== null;
      if (!isTimed(item) && !freeze) return;
      if (item.type === "video" && track.hidden && (track.muted || item.muted)) return;
      if (freeze && track.hidden) return;
      const media = findMedia(project, item.mediaId);
      if (!media) return;
      const start = item.start;
      const end = itemEnd(item);
      const active = t >= start - 1e-6 && t < end - 1e-6;
      const starting = running && !active && start > t && start - t <= kPreRoll;
      if (!active && !starting) return;
      needs.push({ item, track, index, media, kind: item.type === "audio" ? "audio" : "video", active });
    });
  }
  return needs.filter((need) => {
    if (need.active || !isTimed(need.item)) return true;
    const next = need.item;
    return !needs.some((other) => {
      const prev = other.item;
      return (
        other.active &&
        !isStill(prev) &&
        isTimed(prev) &&
        other.media.path === need.media.path &&
        other.kind === need.kind &&
        prev.speed === next.speed &&
        Math.abs(prev.out - next.in) <= kContinuation &&
        Math.abs(itemEnd(prev) - next.start) <= kContinuation
      );
    });
  });
}

export interface PreviewEvents {
  onTime?: (t: number) => void;
  onPlaying?: (playing: boolean) => void;
  onDraw?: () => void;
}

export class PreviewEngine {
  canvas: HTMLCanvasElement;
  ctx: CanvasRenderingContext2D | null;
  project: ProjectData;
  slots: MediaSlot[] = [];
  images = new Map<string, HTMLImageElement>();
  scratch: Scratch;
  raf = 0;
  clockStart = 0;
  timeStart = 0;
  current = 0;
  running = false;
  stalledSince = 0;
  stalled = false;
  drawnOnce = false;
  destroyed = false;
  events: PreviewEvents;
  boxes = new Map<string, ItemBox>();
  override: number | null = null;
  private idleTimer: ReturnType<typeof setTimeout> | null = null;

  constructor(canvas: HTMLCanvasElement, project: ProjectData, events: PreviewEvents = {}) {
    this.canvas = canvas;
    this.ctx = canvas.getContext("2d", { alpha: false });
    this.project = project;
    this.events = events;
    this.scratch = makeScratch();
    this.request();
  }

  get time(): number {
    return this.current;
  }
  get playing(): boolean {
    return this.running;
  }
  get width(): number {
    return this.canvas.width;
  }
  get height(): number {
    return this.canvas.height;
  }

  private duration(): number {
    return projectDuration(this.project);
  }

  setProject(project: ProjectData): void {
    if (project === this.project) return;
    this.project = project;
    const d = this.duration();
    if (this.current > d) {
      this.current = d;
      this.events.onTime?.(d);
    }
    this.request();
  }

  setSize(width: number, height: number): void {
    if (this.canvas.width === width && this.canvas.height === height) return;
    this.canvas.width = width;
    this.canvas.height = height;
    this.drawnOnce = false;
    this.request();
  }

  setOverride(time: number | null): void {
    if (time === this.override) return;
    this.override = time;
    this.request();
  }

  play(): void {
    const d = this.duration();
    if (this.running || d <= 0) return;
    if (this.current >= d - 0.001) this.current = 0;
    this.override = null;
    this.anchor();
    this.stalledSince = 0;
    this.running = true;
    this.events.onPlaying?.(true);
    this.request();
  }

  pause(): void {
    if (!this.running) return;
    this.running = false;
    for (const s of this.slots) s.el.pause();
    this.events.onPlaying?.(false);
    this.request();
  }

  seek(t: number): void {
    this.current = clamp(t, 0, this.duration());
    if (this.running) this.anchor();
    this.request();
  }

  destroy(): void {
    this.destroyed = true;
    this.running = false;
    if (this.idleTimer) clearTimeout(this.idleTimer);
    if (this.raf) cancelAnimationFrame(this.raf);
    this.raf = 0;
    for (const s of this.slots) this.release(s, true);
    this.slots = [];
  }

  private anchor(): void {
    this.clockStart = performance.now();
    this.timeStart = this.current;
  }

  request(): void {
    if (this.destroyed || this.raf) return;
    this.raf = requestAnimationFrame(() => {
      this.raf = 0;
      this.frame();
    });
  }

  private frame(): void {
    if (this.destroyed) return;
    if (this.running) {
      if (this.isStalled()) {
        this.anchor();
      } else {
        this.current = this.timeStart + (performance.now() - this.clockStart) / 1000;
      }
      const d = this.duration();
      if (this.current >= d) {
        this.current = d;
        this.running = false;
        for (const s of this.slots) s.el.pause();
        this.events.onPlaying?.(false);
      }
      this.events.onTime?.(this.current);
    }
    const t = this.override ?? this.current;
    const needs = this.sync(t);
    this.draw(t, needs);
    if (this.running) this.request();
    else this.scheduleIdleRelease();
  }

  // While paused no frame runs by itself, so one is asked for once the idle
  // time has passed: its sync releases the elements nobody used.
  private scheduleIdleRelease(): void {
    if (this.idleTimer) clearTimeout(this.idleTimer);
    if (!this.slots.some((s) => !s.keep)) return;
    this.idleTimer = setTimeout(() => {
      this.idleTimer = null;
      this.request();
    }, kIdleReleaseMs + 100);
  }

  private isStalled(): boolean {
    const now = performance.now();
    const waiting = this.slots.some((s) => {
      if (!s.item) return false;
      const item = this.findItem(s.item);
      if (!item || this.current < item.start || this.current > itemEnd(item)) return false;
      const el = s.el;
      if (el.seeking || el.readyState < 2) return true;
      if (el.readyState < 3) {
        const atEnd = isStill(item) || (Number.isFinite(el.duration) && el.duration - el.currentTime <= 0.3);
        return !atEnd;
      }
      return false;
    });
    if (!waiting) {
      this.stalledSince = 0;
      this.stalled = false;
      return false;
    }
    if (!this.stalledSince) this.stalledSince = now;
    this.stalled = now - this.stalledSince < kStallLimitMs;
    return this.stalled;
  }

  private findItem(id: string): TrackItem | undefined {
    for (const track of this.project.tracks) for (const item of track.items) if (item.id === id) return item;
    return undefined;
  }

  private sync(t: number): MediaNeed[] {
    const now = performance.now();
    const needs: MediaNeed[] = collectNeeds(this.project, t, this.running).map((n) => ({ ...n, slot: null }));
    for (const s of this.slots) s.keep = false;
    for (const need of needs) {
      const own = this.slots.find((s) => s.item === need.item.id && s.path === need.media.path && !s.keep);
      if (own) {
        own.keep = true;
        need.slot = own;
      }
    }
    const rest = needs.filter((n) => !n.slot).sort((a, b) => Number(b.active) - Number(a.active));
    for (const need of rest) {
      const want = desiredTime(need, t);
      const free = this.slots.filter((s) => !s.keep && s.path === need.media.path && s.kind === need.kind && !s.failed);
      free.sort((a, b) => Math.abs(a.el.currentTime - want) - Math.abs(b.el.currentTime - want));
      let slot: MediaSlot | undefined = free[0];
      if (!slot) {
        if (this.slots.length >= kPoolLimit) {
          const idle = this.slots.filter((s) => !s.keep).sort((a, b) => a.lastUsed - b.lastUsed)[0];
          if (idle) {
            this.release(idle, true);
            this.slots = this.slots.filter((s) => s !== idle);
          }
        }
        if (this.slots.length < kPoolLimit) {
          slot = this.makeSlot(need.media.path, need.kind);
          this.slots.push(slot);
        }
      }
      if (!slot) continue;
      slot.keep = true;
      slot.item = need.item.id;
      need.slot = slot;
    }
    for (const s of this.slots) {
      if (s.keep) {
        s.lastUsed = now;
        continue;
      }
      s.item = null;
      if (!s.el.paused) s.el.pause();
    }
    const stale = this.slots.filter((s) => !s.keep && now - s.lastUsed > kIdleReleaseMs);
    for (const s of stale) this.release(s, true);
    if (stale.length > 0) this.slots = this.slots.filter((s) => !stale.includes(s));
    for (const need of needs) if (need.slot && !need.slot.failed) this.drive(need, t);
    return needs;
  }

  private drive(need: MediaNeed, t: number): void {
    const slot = need.slot!;
    const el = slot.el;
    const item = need.item;
    const speed = isTimed(item) ? item.speed : 1;
    if (el.playbackRate !== speed) el.playbackRate = speed;
    const gain = need.active && isTimed(item) ? audioGainAt(need.track, need.index, t) : 0;
    const volume = clamp(gain, 0, 1);
    if (Math.abs(el.volume - volume) > 0.005) el.volume = volume;
    const muted = volume <= 0.0005;
    if (el.muted !== muted) el.muted = muted;
    const want = desiredTime(need, t);
    const p = 0.25 * Math.max(1, speed);
    const off = Math.abs(el.currentTime - want);
    if (this.running && !this.stalled && need.active && isTimed(item)) {
      const d = el.duration;
      const nearEnd = Number.isFinite(d) && (want >= d - 0.05 || (el.ended && want >= d - p));
      if (nearEnd) {
        if (!el.paused) el.pause();
        if (off > p) this.seekSlot(slot, want);
        return;
      }
      if (el.paused) {
        if (off > 0.04) this.seekSlot(slot, want);
        el.play()?.catch(() => undefined);
        return;
      }
      if (off > p) this.seekSlot(slot, want);
      return;
    }
    if (!el.paused) el.pause();
    if (off > 1 / 120) this.seekSlot(slot, want);
  }

  private seekSlot(slot: MediaSlot, time: number): void {
    if (slot.el.seeking) {
      slot.pendingSeek = time;
      return;
    }
    slot.seekStart = performance.now();
    slot.el.currentTime = time;
  }

  private makeSlot(path: string, kind: "video" | "audio"): MediaSlot {
    const el = document.createElement(kind);
    // Read back only to tell whether a frame can be drawn yet (settle); the
    // file server answers such requests.
    el.crossOrigin = "anonymous";
    el.preload = "auto";
    el.muted = true;
    el.preservesPitch = false;
    if (el instanceof HTMLVideoElement) el.playsInline = true;
    const slot: MediaSlot = {
      el,
      path,
      kind,
      item: null,
      keep: false,
      lastUsed: performance.now(),
      pendingSeek: null,
      seekStart: 0,
      hadFrame: false,
      failed: false,
      settleRound: 0,
    };
    el.addEventListener("seeked", () => {
      if (slot.pendingSeek !== null) {
        const next = slot.pendingSeek;
        slot.pendingSeek = null;
        slot.seekStart = performance.now();
        el.currentTime = next;
      } else {
        this.settle(slot);
      }
      this.request();
    });
    el.addEventListener("loadeddata", () => {
      slot.hadFrame = true;
      this.settle(slot);
      this.request();
    });
    el.addEventListener("canplay", () => this.request());
    el.addEventListener("error", () => {
      slot.failed = true;
      this.request();
    });
    el.src = assetUrl(path) ?? "";
    return slot;
  }

  private settle(slot: MediaSlot): void {
    const round = ++slot.settleRound;
    const el = slot.el;
    watchFrame(
      () => (el instanceof HTMLVideoElement ? frameDrawable(el) : null),
      () => this.request(),
      () => !this.destroyed && !this.running && slot.settleRound === round && this.slots.includes(slot),
    );
  }

  private release(slot: MediaSlot, removeSource: boolean): void {
    slot.el.pause();
    if (removeSource) {
      slot.el.removeAttribute("src");
      slot.el.load();
    }
  }

  private imageFor(media: ProjectMedia | undefined, path: string | null): HTMLImageElement | null {
    if (!path) return null;
    let img = this.images.get(path);
    if (!img) {
      img = new Image();
      img.onload = () => this.request();
      img.src = assetUrl(path) ?? "";
      this.images.set(path, img);
    }
    void media;
    return img.complete && img.naturalWidth > 0 ? img : null;
  }

  private picture(item: VisualItem, needs: MediaNeed[]): FramePicture | null {
    const media = findMedia(this.project, item.mediaId);
    if (!media) return null;
    if (item.type === "image" && media.kind === "image") {
      const img = this.imageFor(media, media.path);
      return img ? { image: img, width: img.naturalWidth, height: img.naturalHeight } : null;
    }
    const slot = needs.find((n) => n.item.id === item.id)?.slot;
    const el = slot?.el as HTMLVideoElement | undefined;
    if (slot && el && !slot.failed && el.readyState >= 2 && el.videoWidth > 0) {
      return { image: el, width: el.videoWidth, height: el.videoHeight };
    }
    if (!inDesktopShell) {
      const img = this.imageFor(media, media.thumbnail);
      if (img) return { image: img, width: img.naturalWidth, height: img.naturalHeight };
    }
    return null;
  }

  private draw(t: number, needs: MediaNeed[]): void {
    if (inDesktopShell && this.drawnOnce) {
      const now = performance.now();
      const halfReady = needs.some(
        (n) => n.active && n.kind === "video" && !n.track.hidden && n.slot && n.slot.hadFrame && n.slot.el.seeking && now - n.slot.seekStart < kHoldLastFrameMs,
      );
      if (halfReady) return;
    }
    const ctx = this.ctx;
    if (!ctx || this.canvas.width <= 0 || this.canvas.height <= 0) return;
    this.boxes = drawFrame(ctx, this.canvas.width, this.canvas.height, this.project, t, {
      frame: (item) => this.picture(item, needs),
      scratch: this.scratch,
    });
    this.drawnOnce = true;
    this.events.onDraw?.();
  }
}
