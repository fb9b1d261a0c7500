// Time, pose and sound questions about a document, shared by editing, the
// preview, the compositor and the export. t is always a timeline time.
import {
  clamp,
  isTimed,
  isVisual,
  kKeyframeMerge,
  kKeyframeTolerance,
  kTimeEpsilon,
  type Ease,
  type Keyframe,
  type Pose,
  type PosedItem,
  type ProjectData,
  type ProjectMedia,
  type TimedItem,
  type Track,
  type TrackItem,
} from "./project";

export function itemLength(item: TrackItem): number {
  if (isTimed(item)) return (item.out - item.in) / item.speed;
  return item.duration;
}

export function itemEnd(item: TrackItem): number {
  return item.start + itemLength(item);
}

export function sourceTimeAt(item: TimedItem, t: number): number {
  return clamp(item.in + (t - item.start) * item.speed, item.in, item.out);
}

export function timelineTimeOf(item: TimedItem, s: number): number {
  return item.start + (s - item.in) / item.speed;
}

/** Keyframes of a video live in source time so they follow the picture through trims. */
export function keyframeTime(item: TrackItem, t: number): number {
  if (item.type === "video") return item.in + (t - item.start) * item.speed;
  return t - item.start;
}

export function keyframeTimelineTime(item: TrackItem, local: number): number {
  if (item.type === "video") return item.start + (local - item.in) / item.speed;
  return item.start + local;
}

export function projectDuration(project: ProjectData): number {
  let end = 0;
  for (const track of project.tracks) for (const item of track.items) end = Math.max(end, itemEnd(item));
  return end;
}

export function mainTrack(project: ProjectData): Track {
  const track = project.tracks.find((t) => t.kind === "main");
  if (!track) throw new Error("project without main track");
  return track;
}

export interface ItemLocation {
  track: Track;
  trackIndex: number;
  item: TrackItem;
  index: number;
}

export function locateItem(project: ProjectData, id: string): ItemLocation | null {
  for (let trackIndex = 0; trackIndex < project.tracks.length; trackIndex++) {
    const track = project.tracks[trackIndex];
    const index = track.items.findIndex((i) => i.id === id);
    if (index >= 0) return { track, trackIndex, item: track.items[index], index };
  }
  return null;
}

export function findMedia(project: ProjectData, id: string | undefined | null): ProjectMedia | undefined {
  if (!id) return undefined;
  return project.media.find((m) => m.id === id);
}

export function allItems(project: ProjectData): TrackItem[] {
  return project.tracks.flatMap((t) => t.items);
}

export function activeItems(track: Track, t: number): number[] {
  const out: number[] = [];
  track.items.forEach((item, index) => {
    if (item.start - kTimeEpsilon <= t && t < itemEnd(item) - kTimeEpsilon) out.push(index);
  });
  return out;
}

function staticPose(item: PosedItem): Pose {
  const { x, y, scale, rotation } = item.transform;
  return { x, y, scale, rotation, opacity: item.opacity };
}

export function poseAt(item: PosedItem, t: number): Pose {
  const keys = item.keyframes;
  if (!keys || keys.length === 0) return staticPose(item);
  const r = keyframeTime(item, t);
  const first = keys[0];
  const last = keys[keys.length - 1];
  if (r <= first.at) return pick(first);
  if (r >= last.at) return pick(last);
  let i = 0;
  while (i < keys.length - 2 && keys[i + 1].at <= r) i++;
  const a = keys[i];
  const b = keys[i + 1];
  let c = (r - a.at) / Math.max(0.0001, b.at - a.at);
  if (a.ease === "smooth") c = c * c * (3 - 2 * c);
  const mix = (p: number, q: number) => p + (q - p) * c;
  return {
    x: mix(a.x, b.x),
    y: mix(a.y, b.y),
    scale: mix(a.scale, b.scale),
    rotation: mix(a.rotation, b.rotation),
    opacity: mix(a.opacity, b.opacity),
  };
}

function pick(k: Keyframe): Pose {
  return { x: k.x, y: k.y, scale: k.scale, rotation: k.rotation, opacity: k.opacity };
}

export function keyframeIndexAt(item: PosedItem, t: number): number {
  return item.keyframes.findIndex((k) => Math.abs(keyframeTimelineTime(item, k.at) - t) <= kKeyframeTolerance);
}

export function setKeyframe<T extends PosedItem>(item: T, t: number, pose: Pose): T {
  const index = keyframeIndexAt(item, t);
  const keyframes = item.keyframes.map((k) => ({ ...k }));
  if (index >= 0) {
    keyframes[index] = { ...keyframes[index], ...pickPose(pose) };
    return { ...item, keyframes };
  }
  const at = keyframeTime(item, t);
  let ease: Ease = "smooth";
  const before = keyframes.filter((k) => k.at <= at + kKeyframeMerge);
  if (before.length > 0) ease = before[before.length - 1].ease;
  else if (keyframes.length > 0) ease = keyframes[0].ease;
  keyframes.push({ at, ...pickPose(pose), ease });
  keyframes.sort((a, b) => a.at - b.at);
  return { ...item, keyframes };
}

function pickPose(p: Pose): Pose {
  return { x: p.x, y: p.y, scale: p.scale, rotation: p.rotation, opacity: p.opacity };
}

export function setStaticPose<T extends PosedItem>(item: T, pose: Pose): T {
  return { ...item, transform: { ...item.transform, x: pose.x, y: pose.y, scale: pose.scale, rotation: pose.rotation }, opacity: pose.opacity };
}

export function keyframeMarks(item: PosedItem): { time: number; index: number }[] {
  const lo = item.start - kKeyframeTolerance;
  const hi = itemEnd(item) + kKeyframeTolerance;
  const out: { time: number; index: number }[] = [];
  item.keyframes.forEach((k, index) => {
    const time = keyframeTimelineTime(item, k.at);
    if (time >= lo && time <= hi) out.push({ time, index });
  });
  return out;
}

export interface TransitionWindows {
  incoming: [number, number] | null;
  outgoing: [number, number] | null;
}

export function transitionWindows(track: Track, index: number): TransitionWindows {
  const none: TransitionWindows = { incoming: null, outgoing: null };
  const item = track.items[index];
  if (track.kind !== "main" || !item || !isVisual(item)) return none;
  const prev = track.items[index - 1];
  const next = track.items[index + 1];
  const result: TransitionWindows = { incoming: null, outgoing: null };
  if (prev && isVisual(prev) && prev.transition) result.incoming = [item.start, item.start + prev.transition.duration];
  if (next && item.transition) {
    const end = itemEnd(item);
    result.outgoing = [end - item.transition.duration, end];
  }
  return result;
}

export function transitionProgress(track: Track, index: number, t: number): number | null {
  const w = transitionWindows(track, index).outgoing;
  if (!w) return null;
  const length = w[1] - w[0];
  if (length <= 0 || t < w[0] || t > w[1]) return null;
  return (t - w[0]) / length;
}

export function audioGainAt(track: Track, index: number, t: number): number {
  const item = track.items[index];
  if (track.muted || !item || !isTimed(item) || item.muted) return 0;
  const start = item.start;
  const end = itemEnd(item);
  if (t < start - kTimeEpsilon || t > end + kTimeEpsilon) return 0;
  let gain = item.volume;
  if (item.fadeIn > 0 && t < start + item.fadeIn) gain *= clamp((t - start) / item.fadeIn, 0, 1);
  if (item.fadeOut > 0 && t > end - item.fadeOut) gain *= clamp((end - t) / item.fadeOut, 0, 1);
  if (track.kind === "main") {
    const w = transitionWindows(track, index);
    if (w.incoming && t >= w.incoming[0] && t <= w.incoming[1]) {
      const length = w.incoming[1] - w.incoming[0];
      if (length > 0) gain *= clamp((t - w.incoming[0]) / length, 0, 1);
    }
    if (w.outgoing && t >= w.outgoing[0] && t <= w.outgoing[1]) {
      const length = w.outgoing[1] - w.outgoing[0];
      if (length > 0) gain *= clamp((w.outgoing[1] - t) / length, 0, 1);
    }
  }
  return gain;
}

export interface TimelineMarker {
  time: number;
  label: string;
  kind: string;
}

export function itemMarkers(item: TrackItem, media: ProjectMedia | undefined): TimelineMarker[] {
  if (item.type !== "video" || !media) return [];
  return media.markers
    .filter((m) => m.at >= item.in - kTimeEpsilon && m.at <= item.out + kTimeEpsilon)
    .map((m) => ({ time: timelineTimeOf(item, m.at), label: m.label, kind: m.kind }));
}

/** Width and height numbers of an aspect text such as "16:9". */
export function aspectRatio(aspect: string): [number, number] {
  const [w, h] = aspect.split(":").map(Number);
  if (!(w > 0) || !(h > 0)) return [16, 9];
  return [w, h];
}

export function coverScale(width: number, height: number, aspect: string): number {
  if (width <= 0 || height <= 0) return 1;
  const [w, h] = aspectRatio(aspect);
  const a = Math.min(w / width, h / height);
  return Math.max(w / (width * a), h / (height * a));
}

