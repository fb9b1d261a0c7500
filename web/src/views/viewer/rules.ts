// The viewer's time rules: trim range, loop, ruler, filmstrip and keys.
// Times are seconds (floats) unless a name says otherwise.

export type Range = [number, number];

/** Ends closer than this to the clip's ends count as the whole clip. */
const kEdge = 0.05;
/** The two ends of a range stay at least this far apart. */
export const kMinRange = 0.5;

export function effectiveRange(range: Range | null, duration: number): Range {
  return range ?? [0, duration];
}

export function rangeActive(range: Range | null, duration: number): boolean {
  return range !== null && (range[0] > kEdge || range[1] < duration - kEdge);
}

/** Where playback must jump to keep inside the range, or null to go on. */
export function loopTarget(time: number, range: Range | null): number | null {
  if (!range) return null;
  const [inPoint, outPoint] = range;
  if (time >= outPoint - 0.03 || time < inPoint - 0.25) return inPoint;
  return null;
}

/** "i": the in point at the current time, never closer than the minimum to the out point. */
export function markIn(time: number, range: Range | null, duration: number): Range {
  const out = (range ?? [0, duration])[1];
  return [Math.min(time, out - kMinRange), out];
}

/** "o": the out point at the current time, never closer than the minimum to the in point. */
export function markOut(time: number, range: Range | null, duration: number): Range {
  const inPoint = (range ?? [0, duration])[0];
  return [inPoint, Math.max(time, inPoint + kMinRange)];
}

export function clampSeek(t: number, duration: number | null): number {
  const upper = duration !== null && Number.isFinite(duration) ? Math.min(t, duration) : t;
  return Math.max(0, upper);
}

export function percentOf(t: number, duration: number): number {
  return duration > 0 ? (t / duration) * 100 : 0;
}

export function pointerTime(x: number, left: number, width: number, duration: number): number {
  if (width <= 0) return 0;
  return Math.min(duration, Math.max(0, ((x - left) / width) * duration));
}

export type DragKind = "seek" | "in" | "out";

/** One step of a drag: the new range (if it changes) and where to seek. */
export function dragStep(kind: DragKind, t: number, range: Range): { range?: Range; seek: number } {
  if (kind === "seek") return { seek: t };
  if (kind === "in") {
    const inPoint = Math.min(t, range[1] - kMinRange);
    return { range: [inPoint, range[1]], seek: inPoint };
  }
  const out = Math.max(t, range[0] + kMinRange);
  return { range: [range[0], out], seek: Math.max(range[0], out - 1) };
}

const kRulerSteps = [1, 2, 5, 10, 15, 30, 60, 120, 300];

export function rulerStep(duration: number): number {
  return kRulerSteps.find((step) => duration / step <= 10) ?? 600;
}

export function rulerTicks(duration: number): number[] {
  if (duration <= 0) return [];
  const step = rulerStep(duration);
  const ticks: number[] = [];
  for (let t = 0; t <= duration + 0.001; t += step) ticks.push(t);
  return ticks;
}

/** A moment is shown from two seconds before it. */
export function markerSeek(offsetMs: number): number {
  return Math.max(0, offsetMs / 1000 - 2);
}

/** A 16:9 frame 64 px high. */
export const kTileWidth = 1024 / 9;

/** The times the filmstrip draws for a track width, one per tile; none for narrow tracks. */
export function filmstripTimes(width: number, duration: number): number[] {
  if (duration <= 0 || width < 50) return [];
  const count = Math.max(1, Math.ceil(width / kTileWidth));
  return Array.from({ length: count }, (_, i) => Math.min(duration - 0.05, ((i + 0.5) / count) * duration));
}

export const kSpeeds = [0.25, 0.5, 1, 1.5, 2] as const;

export type ViewerKeyAction =
  | "close"
  | "back5"
  | "forward5"
  | "prev"
  | "next"
  | "togglePlay"
  | "toggleMute"
  | "fullscreen"
  | "markIn"
  | "markOut"
  | "delete"
  | "share"
  | "copy"
  | null;

export interface ViewerKeyState {
  typing: boolean;
  overlay: boolean;
  fullscreen: boolean;
  hasVideo: boolean;
  isClip: boolean;
  inTrash: boolean;
  textSelected: boolean;
  /** The key is aimed at a button (reached with Tab). */
  onButton?: boolean;
}

export interface KeyLike {
  key: string;
  ctrlKey: boolean;
  shiftKey: boolean;
  altKey: boolean;
  metaKey: boolean;
}

export function viewerKeyAction(e: KeyLike, s: ViewerKeyState): ViewerKeyAction {
  if (s.typing || s.overlay || e.altKey || e.metaKey) return null;
  const isC = e.key === "c" || e.key === "C";
  if (e.ctrlKey && !isC) return null;
  switch (e.key) {
    case "Escape":
      return s.fullscreen ? null : "close";
    case "ArrowLeft":
      return e.shiftKey && s.hasVideo ? "back5" : "prev";
    case "ArrowRight":
      return e.shiftKey && s.hasVideo ? "forward5" : "next";
    case " ":
      // Space on a focused button presses that button, as everywhere.
      return s.onButton ? null : "togglePlay";
    case "k":
      return "togglePlay";
    case "m":
      return "toggleMute";
    case "f":
      return "fullscreen";
    case "i":
      return s.isClip && s.hasVideo ? "markIn" : null;
    case "o":
      return s.isClip && s.hasVideo ? "markOut" : null;
    case "Delete":
      return "delete";
  }
  if (isC && e.ctrlKey && !s.inTrash && !s.textSelected) return e.shiftKey && s.isClip ? "share" : "copy";
  return null;
}
