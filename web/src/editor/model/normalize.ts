// Repair of project documents. Every stored or edited document passes through
// here, so the rules below hold for every document the page holds: one main
// track laid out without gaps, no overlaps elsewhere, values in range.
import {
  clamp,
  defaultTrackKind,
  defaultTransform,
  emptyProject,
  fillTextStyle,
  isTimed,
  isVisual,
  kAspects,
  kBlends,
  kKeyframeMerge,
  kMaxSpeed,
  kMinItemLength,
  kMinSpeed,
  kMinTransition,
  kTextAnimKinds,
  kTimeEpsilon,
  kTransitionKinds,
  makeId,
  makeTrack,
  numberOr,
  trackAccepts,
  trackOrder,
  type Aspect,
  type Keyframe,
  type ProjectData,
  type TextAnim,
  type Track,
  type TrackItem,
  type TrackKind,
} from "./project";
import { findMedia, itemEnd, itemLength } from "./timing";

const kItemTypes = ["video", "image", "audio", "text"];

function isObject(v: unknown): v is Record<string, unknown> {
  return typeof v === "object" && v !== null && !Array.isArray(v);
}

export function normalizeKeyframes(list: unknown): Keyframe[] {
  if (!Array.isArray(list)) return [];
  const keys: Keyframe[] = list
    .filter((k): k is Record<string, unknown> => isObject(k) && typeof k.at === "number" && Number.isFinite(k.at))
    .map((k) => ({
      at: k.at as number,
      x: numberOr(k.x, 0.5),
      y: numberOr(k.y, 0.5),
      scale: clamp(numberOr(k.scale, 1), 0.05, 20),
      rotation: clamp(numberOr(k.rotation, 0), -3600, 3600),
      opacity: clamp(numberOr(k.opacity, 1), 0, 1),
      ease: k.ease === "linear" ? "linear" : "smooth",
    }));
  keys.sort((a, b) => a.at - b.at);
  const kept: Keyframe[] = [];
  for (const k of keys) {
    const last = kept[kept.length - 1];
    if (last && k.at - last.at < kKeyframeMerge) kept[kept.length - 1] = k;
    else kept.push(k);
  }
  return kept;
}

function wrapRotation(r: number): number {
  return ((((r + 180) % 360) + 360) % 360) - 180;
}

function normalizeAnim(anim: unknown, duration: number): TextAnim {
  const a = isObject(anim) ? anim : {};
  const kind = kTextAnimKinds.includes(a.kind as TextAnim["kind"]) ? (a.kind as TextAnim["kind"]) : "fade";
  return { kind, duration: clamp(numberOr(a.duration, 0), 0, duration / 2) };
}

/** Brings one item's values into range. Changes the item in place and returns it. */
export function normalizeItem(project: ProjectData, item: TrackItem): TrackItem {
  const any = item as unknown as Record<string, unknown>;
  if (isTimed(item)) {
    const media = findMedia(project, item.mediaId);
    const source = media && media.duration > 0 ? media.duration : Math.max(item.out, item.in + kMinItemLength);
    item.speed = clamp(Number.isFinite(item.speed) ? item.speed : 1, kMinSpeed, kMaxSpeed);
    const least = kMinItemLength * item.speed;
    item.in = clamp(numberOr(item.in, 0), 0, Math.max(0, source - least));
    item.out = clamp(numberOr(item.out, source), item.in + least, Math.max(source, item.in + least));
    item.volume = clamp(numberOr(item.volume, 1), 0, 2);
    item.muted = item.muted === true;
    const d = itemLength(item);
    item.fadeIn = clamp(numberOr(item.fadeIn, 0), 0, d);
    item.fadeOut = clamp(numberOr(item.fadeOut, 0), 0, d - item.fadeIn);
  } else {
    item.duration = Math.max(kMinItemLength, numberOr(item.duration, 3));
  }
  if (item.type !== "audio") {
    item.opacity = clamp(numberOr(item.opacity, 1), 0, 1);
    const t = isObject(item.transform) ? item.transform : defaultTransform();
    item.transform = {
      x: numberOr(t.x, 0.5),
      y: numberOr(t.y, 0.5),
      scale: clamp(numberOr(t.scale, 1), 0.05, 20),
      rotation: wrapRotation(numberOr(t.rotation, 0)),
    };
    item.keyframes = normalizeKeyframes(item.keyframes);
  }
  if (isVisual(item)) {
    const c = isObject(any.crop) ? (any.crop as Record<string, unknown>) : {};
    const left = clamp(numberOr(c.left, 0), 0, 0.95);
    const top = clamp(numberOr(c.top, 0), 0, 0.95);
    item.crop = { left, top, right: clamp(numberOr(c.right, 0), 0, 0.95 - left), bottom: clamp(numberOr(c.bottom, 0), 0, 0.95 - top) };
    const col = isObject(any.color) ? (any.color as Record<string, unknown>) : {};
    item.color = {
      brightness: numberOr(col.brightness, 1),
      contrast: numberOr(col.contrast, 1),
      saturation: numberOr(col.saturation, 1),
    };
    item.flipX = any.flipX === true;
    item.flipY = any.flipY === true;
    const e = isObject(any.effects) ? (any.effects as Record<string, unknown>) : {};
    item.effects = {
      blur: clamp(numberOr(e.blur, 0), 0, 1),
      glow: clamp(numberOr(e.glow, 0), 0, 1),
      vignette: clamp(numberOr(e.vignette, 0), 0, 1),
      shake: clamp(numberOr(e.shake, 0), 0, 1),
    };
    const s = isObject(any.shape) ? (any.shape as Record<string, unknown>) : {};
    item.shape = {
      radius: clamp(numberOr(s.radius, 0), 0, 0.5),
      border: clamp(numberOr(s.border, 0), 0, 0.05),
      borderColor: typeof s.borderColor === "string" ? s.borderColor : "#ffffff",
      shadow: s.shadow === true,
    };
    if (!kBlends.includes(item.blend)) item.blend = "normal";
    if (isObject(item.transition)) {
      const tr = item.transition;
      item.transition = {
        kind: kTransitionKinds.includes(tr.kind) ? tr.kind : "crossfade",
        duration: numberOr(tr.duration, kMinTransition),
      };
    } else {
      item.transition = null;
    }
  }
  if (item.type === "image") {
    const media = findMedia(project, item.mediaId);
    item.frame = media?.kind === "video" ? clamp(numberOr(item.frame, 0), 0, Math.max(0, media.duration - 0.01)) : null;
  }
  if (item.type === "text") {
    item.text = typeof item.text === "string" ? item.text : String(item.text ?? "");
    item.style = fillTextStyle(item.style);
    item.style.letterSpacing = clamp(numberOr(item.style.letterSpacing, 0), -0.1, 0.6);
    item.animIn = normalizeAnim(item.animIn, item.duration);
    item.animOut = normalizeAnim(item.animOut, item.duration);
  }
  item.start = numberOr(item.start, 0);
  return item;
}

/** Magnetic layout: no gaps, neighbours overlap exactly by their transitions. */
export function layoutMainTrack(track: Track): void {
  let p = 0;
  const items = track.items;
  for (let i = 0; i < items.length; i++) {
    const item = items[i];
    item.start = p;
    const length = itemLength(item);
    let overlap = 0;
    if (isVisual(item) && item.transition) {
      const next = items[i + 1];
      const limit = next ? Math.min(length, itemLength(next)) / 2 : 0;
      if (limit < kMinTransition) {
        item.transition = null;
      } else {
        item.transition.duration = clamp(numberOr(item.transition.duration, kMinTransition), kMinTransition, limit);
        overlap = item.transition.duration;
      }
    }
    p += length - overlap;
  }
}

export function trackIsFree(track: Track, start: number, end: number, ignoreId?: string | null): boolean {
  return track.items.every(
    (other) => other.id === ignoreId || itemEnd(other) <= start + kTimeEpsilon || other.start >= end - kTimeEpsilon,
  );
}

/** Adds a new empty track of the kind at its place and returns it. */
export function insertTrack(project: ProjectData, kind: TrackKind, near?: Track | null): Track {
  const track = makeTrack(kind);
  const tracks = project.tracks;
  const nearIndex = near ? tracks.indexOf(near) : -1;
  if (near && nearIndex >= 0 && near.kind === kind) {
    tracks.splice(kind === "audio" ? nearIndex + 1 : nearIndex, 0, track);
    return track;
  }
  const order = trackOrder(kind);
  const at = kind === "audio" ? -1 : tracks.findIndex((t) => trackOrder(t.kind) >= order);
  if (at < 0) tracks.push(track);
  else tracks.splice(at, 0, track);
  return track;
}

function sortByStart(track: Track): void {
  track.items.sort((a, b) => a.start - b.start);
}

/** Puts the item on the track when it fits there, else on a new track next to it. */
export function placeItem(project: ProjectData, item: TrackItem, track: Track | null): Track {
  item.start = Math.max(0, item.start);
  const kind: TrackKind =
    track && track.kind !== "main" && trackAccepts(track.kind, item) ? track.kind : defaultTrackKind(item);
  let target: Track;
  if (track && track.kind === kind && trackIsFree(track, item.start, itemEnd(item), item.id)) target = track;
  else target = insertTrack(project, kind, track);
  target.items.push(item);
  sortByStart(target);
  return target;
}

export function firstFreeTrack(project: ProjectData, kind: TrackKind, item: TrackItem): Track | null {
  const end = itemEnd(item);
  return project.tracks.find((t) => t.kind === kind && trackIsFree(t, item.start, end, item.id)) ?? null;
}

export function mainInsertIndex(project: ProjectData, t: number, excludeId?: string | null): number {
  const main = project.tracks.find((tr) => tr.kind === "main");
  if (!main) return 0;
  const items = main.items.filter((i) => i.id !== excludeId);
  let index = 0;
  while (index < items.length && t > items[index].start + itemLength(items[index]) / 2) index++;
  return index;
}

/** Structural repair. Works in place on a document the caller owns, and returns it. */
export function repairProject(project: ProjectData): ProjectData {
  const tracks = project.tracks;
  let main = tracks.find((t) => t.kind === "main");
  if (!main) {
    main = makeTrack("main");
    tracks.push(main);
  }
  for (const t of tracks) if (t.kind === "main" && t !== main) t.kind = "overlay";
  const sorted = tracks.map((t, i) => ({ t, i })).sort((a, b) => trackOrder(a.t.kind) - trackOrder(b.t.kind) || a.i - b.i);
  project.tracks = sorted.map((e) => e.t);

  const misplaced: TrackItem[] = [];
  for (const track of project.tracks) {
    const kept: TrackItem[] = [];
    for (const item of track.items) {
      // Records of an unknown type can be neither drawn nor edited.
      if (!isObject(item) || !kItemTypes.includes((item as TrackItem).type)) continue;
      if (trackAccepts(track.kind, item)) kept.push(normalizeItem(project, item));
      else misplaced.push(item);
    }
    track.items = kept;
    if (track.kind !== "main") for (const item of kept) if (isVisual(item)) item.transition = null;
  }

  layoutMainTrack(main);

  const overlapping: { item: TrackItem; track: Track }[] = [];
  for (const track of project.tracks) {
    if (track.kind === "main") continue;
    for (const item of track.items) item.start = Math.max(0, item.start);
    sortByStart(track);
    const kept: TrackItem[] = [];
    for (const item of track.items) {
      const prev = kept[kept.length - 1];
      if (prev && item.start < itemEnd(prev) - kTimeEpsilon) overlapping.push({ item, track });
      else kept.push(item);
    }
    track.items = kept;
  }

  for (const { item, track } of overlapping) {
    normalizeItem(project, item);
    const free = firstFreeTrack(project, track.kind, item);
    placeItem(project, item, free ?? track);
  }
  for (const item of misplaced) {
    normalizeItem(project, item);
    placeItem(project, item, firstFreeTrack(project, defaultTrackKind(item), item));
  }

  project.tracks = project.tracks.filter((t) => t.kind === "main" || t.items.length > 0);

  const used = new Set<string>();
  for (const track of project.tracks) for (const item of track.items) if ("mediaId" in item) used.add(item.mediaId);
  project.media = project.media.filter((m) => m.clipId === null || m.clipId === undefined || used.has(m.id));
  return project;
}

/** Any stored value as a valid document. */
export function normalizeProject(value: unknown): ProjectData {
  if (!isObject(value)) return emptyProject();
  const bg = isObject(value.background) ? value.background : {};
  const media = Array.isArray(value.media)
    ? value.media
        .filter(isObject)
        .map((m) => ({ ...structuredClone(m), markers: Array.isArray(m.markers) ? structuredClone(m.markers) : [] }))
    : [];
  const tracks: Track[] = Array.isArray(value.tracks)
    ? value.tracks.filter(isObject).map((t) => ({
        id: typeof t.id === "string" && t.id ? t.id : makeId("t"),
        kind: t.kind as TrackKind,
        items: (Array.isArray(t.items) ? structuredClone(t.items).filter(isObject) : []) as unknown as TrackItem[],
        muted: t.muted === true,
        hidden: t.hidden === true,
      }))
    : [makeTrack("main")];
  const project = {
    version: 1,
    aspect: kAspects.includes(value.aspect as Aspect) ? (value.aspect as Aspect) : "16:9",
    background: {
      kind: typeof bg.kind === "string" && bg.kind ? bg.kind : "blur",
      color: typeof bg.color === "string" && bg.color ? bg.color : "#111315",
    },
    fps: value.fps === 30 ? 30 : 60,
    media,
    tracks,
  } as ProjectData;
  const ids = new Set(project.media.map((m) => m.id));
  for (const track of project.tracks) {
    track.items = track.items.filter((item) => {
      const ref = (item as { mediaId?: unknown }).mediaId;
      if (ref !== undefined) return typeof ref === "string" && ids.has(ref);
      // A media item without any reference names no media either.
      return item.type !== "video" && item.type !== "image" && item.type !== "audio";
    });
  }
  return repairProject(project);
}
