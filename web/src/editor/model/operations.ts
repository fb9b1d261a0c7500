// Every change to a project is one of these pure operations: they work on a
// deep copy, end with the structural repair and return the new document. An
// operation that finds nothing to do hands back the very input object, which
// the store reads as "nothing changed".
import {
  clamp,
  cloneDeep,
  defaultTrackKind,
  hasPose,
  isTimed,
  isVisual,
  kMaxSpeed,
  kMinItemLength,
  kMinSpeed,
  kTimeEpsilon,
  makeId,
  type Ease,
  type ImageItem,
  type Keyframe,
  type Pose,
  type PosedItem,
  type ProjectData,
  type ProjectMedia,
  type Track,
  type TrackItem,
  type Transition,
  type AudioItem,
} from "./project";
import { firstFreeTrack, insertTrack, layoutMainTrack, mainInsertIndex, placeItem, repairProject, trackIsFree } from "./normalize";
import {
  findMedia,
  itemEnd,
  itemLength,
  keyframeIndexAt,
  keyframeTime,
  locateItem,
  mainTrack,
  poseAt,
  setKeyframe,
  setStaticPose,
  sourceTimeAt,
} from "./timing";

export const kSplitMargin = 0.099999;
export const kZoomMotion = 1.25;
export const kPunchMotion = 1.35;
export const kFreezeLength = 2;

export interface EditorClipboard {
  entries: { item: TrackItem; main: boolean; offset: number }[];
  media: ProjectMedia[];
}

export interface ItemPlacement {
  id: string;
  trackId: string | null;
  start: number;
  mainIndex?: number;
}

export interface WithIds {
  project: ProjectData;
  ids: string[];
}

export interface WithId {
  project: ProjectData;
  id: string | null;
}

function sortTrack(track: Track): void {
  track.items.sort((a, b) => a.start - b.start);
}

function strictlyInside(item: TrackItem, t: number): boolean {
  return t > item.start + kTimeEpsilon && t < itemEnd(item) - kTimeEpsilon;
}

export function addMedia(project: ProjectData, entries: ProjectMedia[]): WithIds {
  const next = cloneDeep(project);
  const ids: string[] = [];
  for (const entry of entries) {
    const existing = next.media.find((m) => m.path === entry.path);
    if (existing) {
      ids.push(existing.id);
      continue;
    }
    next.media.push(cloneDeep(entry));
    ids.push(entry.id);
  }
  return { project: next, ids };
}

export function insertIntoMain(project: ProjectData, items: TrackItem[], index?: number): ProjectData {
  const next = cloneDeep(project);
  const main = mainTrack(next);
  const visual = items.filter(isVisual).map((i) => cloneDeep(i));
  const at = index === undefined ? main.items.length : clamp(index, 0, main.items.length);
  main.items.splice(at, 0, ...visual);
  return repairProject(next);
}

function findTrack(project: ProjectData, id: string | null | undefined): Track | null {
  if (!id) return null;
  return project.tracks.find((t) => t.id === id) ?? null;
}

/** Places an item on a copy of the document without repairing it. */
function putItem(project: ProjectData, copy: TrackItem, t: number, trackId: string | null | undefined): void {
  copy.start = Math.max(0, t);
  const track = findTrack(project, trackId);
  if (track?.kind === "main") {
    if (isVisual(copy)) track.items.splice(mainInsertIndex(project, copy.start), 0, copy);
    return;
  }
  const kind = track && trackAcceptsKind(track, copy) ? track.kind : defaultTrackKind(copy);
  if (track && track.kind === kind && trackIsFree(track, copy.start, itemEnd(copy), copy.id)) {
    track.items.push(copy);
    sortTrack(track);
    return;
  }
  const free = firstFreeTrack(project, kind, copy);
  if (free) {
    free.items.push(copy);
    sortTrack(free);
    return;
  }
  placeItem(project, copy, track);
}

function trackAcceptsKind(track: Track, item: TrackItem): boolean {
  if (track.kind === "text") return item.type === "text";
  if (track.kind === "audio") return item.type === "audio";
  if (track.kind === "overlay") return isVisual(item);
  return false;
}

export function insertItem(project: ProjectData, item: TrackItem, t: number, trackId?: string | null): ProjectData {
  const next = cloneDeep(project);
  putItem(next, cloneDeep(item), t, trackId);
  return repairProject(next);
}

export function moveItems(project: ProjectData, placements: ItemPlacement[]): ProjectData {
  const next = cloneDeep(project);
  const taken = new Map<string, { item: TrackItem; track: Track }>();
  for (const p of placements) {
    const at = locateItem(next, p.id);
    if (!at || taken.has(p.id)) continue;
    at.track.items.splice(at.index, 1);
    taken.set(p.id, { item: at.item, track: at.track });
  }
  const ordered = placements.map((p, i) => ({ p, i })).sort((a, b) => a.p.start - b.p.start || a.i - b.i);
  for (const { p } of ordered) {
    const entry = taken.get(p.id);
    if (!entry) continue;
    taken.delete(p.id);
    const { item, track: former } = entry;
    item.start = Math.max(0, p.start);
    const target = findTrack(next, p.trackId);
    if (target?.kind === "main" && isVisual(item)) {
      const index = clamp(p.mainIndex ?? mainInsertIndex(next, item.start, item.id), 0, target.items.length);
      target.items.splice(index, 0, item);
      continue;
    }
    if (isVisual(item)) item.transition = null;
    if (p.trackId === null) {
      const track = insertTrack(next, defaultTrackKind(item), former);
      track.items.push(item);
      continue;
    }
    placeItem(next, item, target);
  }
  return repairProject(next);
}

export function trimItem(project: ProjectData, id: string, edge: "start" | "end", delta: number): ProjectData {
  if (!locateItem(project, id)) return project;
  const next = cloneDeep(project);
  const at = locateItem(next, id)!;
  const { track, item, index } = at;
  const main = track.kind === "main";
  const length = itemLength(item);
  if (edge === "start") {
    let e = Math.min(delta, length - kMinItemLength);
    if (!main) {
      const prevEnd = index > 0 ? itemEnd(track.items[index - 1]) : 0;
      e = Math.max(e, prevEnd - item.start, -item.start);
    }
    if (isTimed(item)) {
      e = Math.max(e, -item.in / item.speed);
      item.in += e * item.speed;
      item.fadeIn = Math.min(item.fadeIn, itemLength(item));
    } else {
      item.duration -= e;
      for (const k of item.keyframes) k.at -= e;
    }
    if (!main) item.start += e;
  } else {
    let e = Math.max(delta, kMinItemLength - length);
    if (!main) {
      const nextItem = track.items[index + 1];
      if (nextItem) e = Math.min(e, nextItem.start - itemEnd(item));
    }
    if (isTimed(item)) {
      const media = findMedia(next, item.mediaId);
      if (media && media.duration > 0) e = Math.min(e, (media.duration - item.out) / item.speed);
      item.out += e * item.speed;
    } else {
      item.duration += e;
    }
  }
  return repairProject(next);
}

/** Cuts the item at t into two on its track; the new right part's id, or null. */
export function splitItem(track: Track, index: number, t: number): string | null {
  const left = track.items[index];
  if (!left) return null;
  const start = left.start;
  const end = itemEnd(left);
  if (t - start < kSplitMargin || end - t < kSplitMargin) return null;
  const right = cloneDeep(left);
  right.id = makeId();
  right.start = t;
  if (isTimed(left) && isTimed(right)) {
    const cut = left.in + (t - start) * left.speed;
    left.out = cut;
    right.in = cut;
    right.fadeIn = 0;
    left.fadeOut = 0;
  } else if (!isTimed(left) && !isTimed(right)) {
    left.duration = t - start;
    right.duration = end - t;
    for (const k of right.keyframes) k.at -= t - start;
  }
  if (left.type === "text" && right.type === "text") {
    left.animOut = { ...left.animOut, kind: "none" };
    right.animIn = { ...right.animIn, kind: "none" };
  }
  if (isVisual(left) && isVisual(right)) {
    right.transition = left.transition;
    left.transition = null;
  }
  track.items.splice(index + 1, 0, right);
  return right.id;
}

function itemsUnder(project: ProjectData, t: number, ids: string[]): string[] {
  const chosen = ids.filter((id) => {
    const at = locateItem(project, id);
    return at !== null && strictlyInside(at.item, t);
  });
  if (chosen.length > 0) return chosen;
  const under: string[] = [];
  for (const track of project.tracks) {
    if (track.hidden) continue;
    for (const item of track.items) if (strictlyInside(item, t)) under.push(item.id);
  }
  return under;
}

export function splitAt(project: ProjectData, t: number, selected: string[]): WithIds {
  const targets = itemsUnder(project, t, selected);
  if (targets.length === 0) return { project, ids: [] };
  const next = cloneDeep(project);
  const ids: string[] = [];
  for (const id of targets) {
    const at = locateItem(next, id);
    if (!at) continue;
    const made = splitItem(at.track, at.index, t);
    if (made) ids.push(made);
  }
  if (ids.length === 0) return { project, ids: [] };
  return { project: repairProject(next), ids };
}

export function deleteItems(project: ProjectData, ids: string[]): ProjectData {
  const gone = new Set(ids);
  const next = cloneDeep(project);
  for (const track of next.tracks) track.items = track.items.filter((i) => !gone.has(i.id));
  return repairProject(next);
}

export function duplicateItems(project: ProjectData, ids: string[]): WithIds {
  const next = cloneDeep(project);
  const made: string[] = [];
  for (const id of ids) {
    const at = locateItem(next, id);
    if (!at) continue;
    const { track, item: source, index } = at;
    const copy = cloneDeep(source);
    copy.id = makeId();
    made.push(copy.id);
    if (track.kind === "main") {
      track.items.splice(index + 1, 0, copy);
      if (isVisual(source) && isVisual(copy)) source.transition = null;
      layoutMainTrack(track);
      continue;
    }
    copy.start = itemEnd(source);
    const end = itemEnd(copy);
    let target: Track | null = trackIsFree(track, copy.start, end, copy.id) ? track : null;
    target ??= firstFreeTrack(next, track.kind, copy);
    target ??= insertTrack(next, track.kind, track);
    target.items.push(copy);
    sortTrack(target);
  }
  return { project: repairProject(next), ids: made };
}

export function updateItem(project: ProjectData, id: string, change: (item: TrackItem) => TrackItem): ProjectData {
  if (!locateItem(project, id)) return project;
  const next = cloneDeep(project);
  const at = locateItem(next, id)!;
  at.track.items[at.index] = change(at.item);
  return repairProject(next);
}

function itemIs<T extends TrackItem>(project: ProjectData, id: string, test: (i: TrackItem) => i is T): T | null {
  const at = locateItem(project, id);
  return at && test(at.item) ? at.item : null;
}

export function setSpeed(project: ProjectData, id: string, speed: number): ProjectData {
  if (!itemIs(project, id, isTimed)) return project;
  const s = clamp(speed, kMinSpeed, kMaxSpeed);
  return updateItem(project, id, (item) => ({ ...item, speed: s }) as TrackItem);
}

export function setTransition(project: ProjectData, id: string, transition: Transition | null): ProjectData {
  if (!itemIs(project, id, isVisual)) return project;
  return updateItem(project, id, (item) => ({ ...item, transition: transition ? { ...transition } : null }) as TrackItem);
}

export function updateTrack(project: ProjectData, trackId: string, changes: { muted?: boolean; hidden?: boolean }): ProjectData {
  if (!findTrack(project, trackId)) return project;
  const next = cloneDeep(project);
  const track = findTrack(next, trackId)!;
  if (changes.muted !== undefined) track.muted = changes.muted;
  if (changes.hidden !== undefined) track.hidden = changes.hidden;
  return next;
}

export function updateProject(
  project: ProjectData,
  changes: Partial<Pick<ProjectData, "aspect" | "fps" | "background">>,
): ProjectData {
  const next = cloneDeep(project);
  if (changes.aspect !== undefined) next.aspect = changes.aspect;
  if (changes.fps !== undefined) next.fps = changes.fps;
  if (changes.background !== undefined) next.background = { ...changes.background };
  return next;
}

export function reframe(project: ProjectData, mode: "fit" | "fill", scaleOf: (item: TrackItem) => number): ProjectData {
  const next = cloneDeep(project);
  for (const item of mainTrack(next).items) {
    if (!isVisual(item)) continue;
    const r = mode === "fit" ? 1 : scaleOf(item);
    const base = Math.max(0.05, item.keyframes.length > 0 ? item.keyframes[0].scale : item.transform.scale);
    for (const k of item.keyframes) k.scale *= r / base;
    item.transform = { x: 0.5, y: 0.5, rotation: 0, scale: r };
  }
  return repairProject(next);
}

function clampToItem(item: TrackItem, t: number): number {
  return clamp(t, item.start, itemEnd(item));
}

export function setPose(project: ProjectData, id: string, t: number, pose: Partial<Pose>): ProjectData {
  if (!itemIs(project, id, hasPose)) return project;
  return updateItem(project, id, (raw) => {
    const item = raw as PosedItem;
    if (item.keyframes.length === 0) return setStaticPose(item, { ...poseAt(item, t), ...pose });
    const at = clampToItem(item, t);
    return setKeyframe(item, at, { ...poseAt(item, at), ...pose });
  });
}

export function toggleKeyframe(project: ProjectData, id: string, t: number): ProjectData {
  if (!itemIs(project, id, hasPose)) return project;
  return updateItem(project, id, (raw) => {
    const item = raw as PosedItem;
    const at = clampToItem(item, t);
    const index = keyframeIndexAt(item, at);
    if (index < 0) return setKeyframe(item, at, poseAt(item, at));
    const removed = item.keyframes[index];
    const keyframes = item.keyframes.filter((_, i) => i !== index);
    const result = { ...item, keyframes } as PosedItem;
    return keyframes.length === 0 ? setStaticPose(result, removed) : result;
  });
}

export function clearKeyframes(project: ProjectData, id: string, t: number): ProjectData {
  const found = itemIs(project, id, hasPose);
  if (!found || found.keyframes.length === 0) return project;
  return updateItem(project, id, (raw) => {
    const item = raw as PosedItem;
    return { ...setStaticPose(item, poseAt(item, clampToItem(item, t))), keyframes: [] };
  });
}

export function setKeyframeEase(project: ProjectData, id: string, t: number, ease: Ease): ProjectData {
  const found = itemIs(project, id, hasPose);
  if (!found || keyframeIndexAt(found, t) < 0) return project;
  return updateItem(project, id, (raw) => {
    const item = raw as PosedItem;
    const index = keyframeIndexAt(item, t);
    return { ...item, keyframes: item.keyframes.map((k, i) => (i === index ? { ...k, ease } : k)) };
  });
}

export type MotionKind = "zoomIn" | "zoomOut" | "punch";

export function addMotion(project: ProjectData, id: string, kind: MotionKind, t: number): ProjectData {
  if (!itemIs(project, id, hasPose)) return project;
  return updateItem(project, id, (raw) => {
    const item = raw as PosedItem;
    const start = item.start;
    const end = itemEnd(item);
    const a = poseAt(item, clamp(t, start, end));
    const s: Pose = { ...a, scale: a.scale * (kind === "punch" ? kPunchMotion : kZoomMotion) };
    const key = (time: number, pose: Pose, ease: Ease): Keyframe => ({ at: keyframeTime(item, time), ...pose, ease });
    let keyframes: Keyframe[];
    if (kind === "zoomIn") keyframes = [key(start, a, "smooth"), key(end, s, "smooth")];
    else if (kind === "zoomOut") keyframes = [key(start, s, "smooth"), key(end, a, "smooth")];
    else {
      const c = Math.min(1, (end - start) / 0.92);
      const l = clamp(t, start, end - 0.92 * c);
      const u = l + 0.12 * c;
      const d = u + 0.5 * c;
      const f = d + 0.3 * c;
      keyframes = [key(l, a, "linear"), key(u, s, "linear"), key(d, s, "smooth"), key(f, a, "smooth")];
    }
    return { ...setStaticPose(item, a), keyframes };
  });
}

export function freezeFrame(project: ProjectData, id: string, t: number): WithId {
  const found = locateItem(project, id);
  if (!found || found.item.type !== "video" || !findMedia(project, found.item.mediaId)) return { project, id: null };
  const next = cloneDeep(project);
  const at = locateItem(next, id)!;
  const video = at.item as Extract<TrackItem, { type: "video" }>;
  const track = at.track;
  const media = findMedia(next, video.mediaId)!;
  const start = video.start;
  const end = itemEnd(video);
  const l = clamp(t, start, end);
  const frameLength = 1 / (media.fps > 0 ? media.fps : 60);
  const pose = poseAt(video, l);
  const still: ImageItem = {
    id: makeId(),
    type: "image",
    start: l,
    mediaId: video.mediaId,
    duration: kFreezeLength,
    frame: clamp(sourceTimeAt(video, l), video.in, Math.max(video.in, video.out - frameLength)),
    opacity: pose.opacity,
    transform: { x: pose.x, y: pose.y, scale: pose.scale, rotation: pose.rotation },
    keyframes: [],
    crop: { ...video.crop },
    color: { ...video.color },
    flipX: video.flipX,
    flipY: video.flipY,
    effects: { ...video.effects },
    shape: { ...video.shape },
    blend: video.blend,
    transition: null,
  };
  let index: number;
  let time: number;
  if (l - start >= kSplitMargin && end - l >= kSplitMargin) {
    splitItem(track, at.index, l);
    index = at.index + 1;
    time = l;
  } else if (l - start < end - l) {
    index = at.index;
    time = start;
  } else {
    index = at.index + 1;
    time = end;
    still.transition = video.transition;
    video.transition = null;
  }
  if (track.kind !== "main") {
    for (const item of track.items) if (item.start >= time - kTimeEpsilon) item.start += kFreezeLength;
  }
  still.start = time;
  track.items.splice(index, 0, still);
  if (track.kind !== "main") sortTrack(track);
  return { project: repairProject(next), id: still.id };
}

export function detachAudio(project: ProjectData, id: string): WithId {
  const found = locateItem(project, id);
  if (!found || found.item.type !== "video" || found.item.muted) return { project, id: null };
  const media = findMedia(project, found.item.mediaId);
  if (!media?.hasAudio) return { project, id: null };
  const video = found.item;
  const audio: AudioItem = {
    id: makeId(),
    type: "audio",
    start: video.start,
    mediaId: video.mediaId,
    in: video.in,
    out: video.out,
    speed: video.speed,
    volume: video.volume,
    muted: false,
    fadeIn: video.fadeIn,
    fadeOut: video.fadeOut,
  };
  const next = cloneDeep(project);
  const at = locateItem(next, id)!;
  (at.item as typeof video).muted = true;
  putItem(next, audio, video.start, null);
  return { project: repairProject(next), id: audio.id };
}

export function copyItems(project: ProjectData, ids: string[]): EditorClipboard | null {
  const wanted = new Set(ids);
  const found: { item: TrackItem; main: boolean; order: number }[] = [];
  let order = 0;
  for (const track of project.tracks) {
    for (const item of track.items) {
      if (wanted.has(item.id)) found.push({ item, main: track.kind === "main", order });
      order++;
    }
  }
  if (found.length === 0) return null;
  found.sort((a, b) => a.item.start - b.item.start || a.order - b.order);
  const earliest = found[0].item.start;
  const mediaIds = new Set(found.map((f) => ("mediaId" in f.item ? f.item.mediaId : "")));
  return {
    entries: found.map((f) => ({ item: cloneDeep(f.item), main: f.main, offset: f.item.start - earliest })),
    media: project.media.filter((m) => mediaIds.has(m.id)).map((m) => cloneDeep(m)),
  };
}

export function pasteItems(project: ProjectData, clipboard: EditorClipboard, t: number): WithIds {
  const added = addMedia(project, clipboard.media);
  const next = added.project;
  const mediaMap = new Map<string, string>();
  clipboard.media.forEach((m, i) => mediaMap.set(m.id, added.ids[i]));
  const pasted = clipboard.entries.map((e) => {
    const item = cloneDeep(e.item);
    item.id = makeId();
    if ("mediaId" in item) item.mediaId = mediaMap.get(item.mediaId) ?? item.mediaId;
    return { item, main: e.main, offset: e.offset };
  });
  const mainEntries = pasted.filter((e) => e.main && isVisual(e.item));
  let base = t;
  if (mainEntries.length > 0) {
    const main = mainTrack(next);
    main.items.splice(mainInsertIndex(next, t), 0, ...mainEntries.map((e) => e.item));
    layoutMainTrack(main);
    base = mainEntries[0].item.start - mainEntries[0].offset;
  }
  for (const e of pasted) {
    if (mainEntries.includes(e)) continue;
    const item = e.item;
    if (isVisual(item)) item.transition = null;
    item.start = Math.max(0, base + e.offset);
    const kind = defaultTrackKind(item);
    const free = firstFreeTrack(next, kind, item);
    if (free) {
      free.items.push(item);
      sortTrack(free);
    } else {
      insertTrack(next, kind, null).items.push(item);
    }
  }
  const repaired = repairProject(next);
  const present = new Set(repaired.tracks.flatMap((tr) => tr.items.map((i) => i.id)));
  return { project: repaired, ids: pasted.map((e) => e.item.id).filter((id) => present.has(id)) };
}

export function trimToTime(project: ProjectData, t: number, edge: "start" | "end", ids: string[]): ProjectData {
  const targets = itemsUnder(project, t, ids);
  if (targets.length === 0) return project;
  let next = project;
  for (const id of targets) {
    const at = locateItem(next, id);
    if (!at) continue;
    const delta = edge === "start" ? t - at.item.start : t - itemEnd(at.item);
    next = trimItem(next, id, edge, delta);
  }
  return next;
}

