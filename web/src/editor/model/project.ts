// The editor's project document: its records, the makers that give their
// defaults, ids, text presets and colour looks. Times are seconds, positions
// and sizes are fractions of the frame.
import type { Clip } from "../../api/types";

export type Aspect = "16:9" | "9:16" | "1:1" | "4:5";
export const kAspects: readonly Aspect[] = ["16:9", "9:16", "1:1", "4:5"];

export type MediaKind = "video" | "audio" | "image";
export type TrackKind = "text" | "overlay" | "main" | "audio";
export type ItemType = "video" | "image" | "audio" | "text";

export const kMinItemLength = 0.1;
export const kMinTransition = 0.1;
export const kMinSpeed = 0.25;
export const kMaxSpeed = 4;
export const kTimeEpsilon = 0.000001;
export const kKeyframeTolerance = 1 / 120;
export const kKeyframeMerge = 0.0001;

export interface MediaMarker {
  kind: string;
  label: string;
  at: number;
}

export interface ProjectMedia {
  id: string;
  kind: MediaKind;
  path: string;
  name: string;
  clipId: string | null;
  duration: number;
  width: number;
  height: number;
  fps: number;
  hasAudio: boolean;
  thumbnail: string | null;
  markers: MediaMarker[];
  gameId: string | null;
  gameName: string | null;
}

export interface Transform {
  x: number;
  y: number;
  scale: number;
  rotation: number;
}

export interface Crop {
  left: number;
  top: number;
  right: number;
  bottom: number;
}

export interface ColorAdjust {
  brightness: number;
  contrast: number;
  saturation: number;
}

export interface Effects {
  blur: number;
  glow: number;
  vignette: number;
  shake: number;
}

export interface Shape {
  radius: number;
  border: number;
  borderColor: string;
  shadow: boolean;
}

export type Blend = "normal" | "screen" | "lighter" | "overlay" | "multiply" | "darken" | "lighten";
export const kBlends: readonly Blend[] = ["normal", "screen", "lighter", "overlay", "multiply", "darken", "lighten"];

export type TransitionKind = "crossfade" | "dip" | "flash" | "slide" | "wipe" | "zoom";
export const kTransitionKinds: readonly TransitionKind[] = ["crossfade", "dip", "flash", "slide", "wipe", "zoom"];

export interface Transition {
  kind: TransitionKind;
  duration: number;
}

export type TextAnimKind = "none" | "fade" | "pop" | "slide" | "typewriter";
export const kTextAnimKinds: readonly TextAnimKind[] = ["none", "fade", "pop", "slide", "typewriter"];

export interface TextAnim {
  kind: TextAnimKind;
  duration: number;
}

export type Ease = "smooth" | "linear";

export interface Pose {
  x: number;
  y: number;
  scale: number;
  rotation: number;
  opacity: number;
}

export interface Keyframe extends Pose {
  at: number;
  ease: Ease;
}

export interface TextStyle {
  font: string;
  size: number;
  color: string;
  bold: boolean;
  italic: boolean;
  uppercase: boolean;
  align: "left" | "center" | "right";
  stroke: boolean;
  strokeColor: string;
  strokeWidth: number;
  shadow: boolean;
  shadowColor: string;
  box: boolean;
  boxColor: string;
  boxOpacity: number;
  letterSpacing: number;
  gradient: boolean;
  color2: string;
  glow: boolean;
  glowColor: string;
}

interface ItemBase {
  id: string;
  start: number;
}

interface PoseFields {
  opacity: number;
  transform: Transform;
  keyframes: Keyframe[];
}

interface VisualFields extends PoseFields {
  crop: Crop;
  color: ColorAdjust;
  flipX: boolean;
  flipY: boolean;
  effects: Effects;
  shape: Shape;
  blend: Blend;
  transition: Transition | null;
}

interface TimedFields {
  mediaId: string;
  in: number;
  out: number;
  speed: number;
  volume: number;
  muted: boolean;
  fadeIn: number;
  fadeOut: number;
}

export interface VideoItem extends ItemBase, TimedFields, VisualFields {
  type: "video";
}

export interface ImageItem extends ItemBase, VisualFields {
  type: "image";
  mediaId: string;
  duration: number;
  /** Source time shown when the media is a video (a freeze frame). */
  frame: number | null;
}

export interface AudioItem extends ItemBase, TimedFields {
  type: "audio";
}

export interface TextItem extends ItemBase, PoseFields {
  type: "text";
  duration: number;
  text: string;
  style: TextStyle;
  animIn: TextAnim;
  animOut: TextAnim;
}

export type TrackItem = VideoItem | ImageItem | AudioItem | TextItem;
export type VisualItem = VideoItem | ImageItem;
export type TimedItem = VideoItem | AudioItem;
export type PosedItem = VideoItem | ImageItem | TextItem;

export interface Track {
  id: string;
  kind: TrackKind;
  items: TrackItem[];
  muted: boolean;
  hidden: boolean;
}

export interface Background {
  kind: string;
  color: string;
}

export interface ProjectData {
  version: 1;
  aspect: Aspect;
  background: Background;
  fps: 30 | 60;
  media: ProjectMedia[];
  tracks: Track[];
}

export function isTimed(item: TrackItem): item is TimedItem {
  return item.type === "video" || item.type === "audio";
}

export function isVisual(item: TrackItem): item is VisualItem {
  return item.type === "video" || item.type === "image";
}

export function hasPose(item: TrackItem): item is PosedItem {
  return item.type !== "audio";
}

export const kTrackOrder: Readonly<Record<TrackKind, number>> = { text: 0, overlay: 1, main: 2, audio: 3 };

/** Order number of a track kind; kinds this page does not know sort last. */
export function trackOrder(kind: string): number {
  return Object.prototype.hasOwnProperty.call(kTrackOrder, kind) ? kTrackOrder[kind as TrackKind] : 4;
}

export function trackAccepts(kind: string, item: TrackItem): boolean {
  switch (kind) {
    case "main":
    case "overlay":
      return isVisual(item);
    case "text":
      return item.type === "text";
    case "audio":
      return item.type === "audio";
    default:
      return false;
  }
}

export function defaultTrackKind(item: TrackItem): TrackKind {
  if (item.type === "text") return "text";
  if (item.type === "audio") return "audio";
  return "overlay";
}

export function clamp(v: number, lo: number, hi: number): number {
  if (v < lo) return lo;
  if (v > hi) return hi;
  return v;
}

export function numberOr(v: unknown, d: number): number {
  return typeof v === "number" && Number.isFinite(v) ? v : d;
}

const kIdWrap = 1_679_616; // 36^4
let idCounter = 0;

export function makeId(prefix = "i"): string {
  idCounter = (idCounter + 1) % kIdWrap;
  const random = Math.floor(Math.random() * 1296);
  return prefix + Date.now().toString(36) + idCounter.toString(36) + random.toString(36);
}

export function makeTrack(kind: TrackKind): Track {
  return { id: makeId("t"), kind, items: [], muted: false, hidden: false };
}

export function emptyProject(aspect: Aspect = "16:9"): ProjectData {
  return {
    version: 1,
    aspect,
    background: { kind: "blur", color: "#111315" },
    fps: 60,
    media: [],
    tracks: [makeTrack("main")],
  };
}

export function defaultTransform(): Transform {
  return { x: 0.5, y: 0.5, scale: 1, rotation: 0 };
}

function visualDefaults(): VisualFields {
  return {
    opacity: 1,
    transform: defaultTransform(),
    keyframes: [],
    crop: { left: 0, top: 0, right: 0, bottom: 0 },
    color: { brightness: 1, contrast: 1, saturation: 1 },
    flipX: false,
    flipY: false,
    effects: { blur: 0, glow: 0, vignette: 0, shake: 0 },
    shape: { radius: 0, border: 0, borderColor: "#ffffff", shadow: false },
    blend: "normal",
    transition: null,
  };
}

export function makeVideoItem(media: ProjectMedia, range?: { in?: number; out?: number }): VideoItem {
  const inTime = clamp(range?.in ?? 0, 0, Math.max(0, media.duration - kMinItemLength));
  const out = clamp(range?.out ?? media.duration, inTime + kMinItemLength, Math.max(inTime + kMinItemLength, media.duration));
  return {
    id: makeId(),
    type: "video",
    start: 0,
    mediaId: media.id,
    in: inTime,
    out,
    speed: 1,
    volume: 1,
    muted: false,
    fadeIn: 0,
    fadeOut: 0,
    ...visualDefaults(),
  };
}

export function makeAudioItem(media: ProjectMedia): AudioItem {
  return {
    id: makeId(),
    type: "audio",
    start: 0,
    mediaId: media.id,
    in: 0,
    out: Math.max(kMinItemLength, media.duration),
    speed: 1,
    volume: 1,
    muted: false,
    fadeIn: 0,
    fadeOut: 0,
  };
}

export function makeImageItem(media: ProjectMedia, duration = 3): ImageItem {
  return { id: makeId(), type: "image", start: 0, mediaId: media.id, duration, frame: null, ...visualDefaults() };
}

export const kDefaultTextStyle: Readonly<TextStyle> = Object.freeze({
  font: "Segoe UI Variable Display",
  size: 0.08,
  color: "#ffffff",
  bold: true,
  italic: false,
  uppercase: false,
  align: "center",
  stroke: false,
  strokeColor: "#000000",
  strokeWidth: 0.1,
  shadow: true,
  shadowColor: "#000000",
  box: false,
  boxColor: "#000000",
  boxOpacity: 0.6,
  letterSpacing: 0,
  gradient: false,
  color2: "#ff7a18",
  glow: false,
  glowColor: "#00e5ff",
});

/** A complete style: the given members, the defaults for the missing ones. */
export function fillTextStyle(style?: Partial<TextStyle> | null): TextStyle {
  const filled: TextStyle = { ...kDefaultTextStyle };
  if (style && typeof style === "object") {
    for (const key of Object.keys(kDefaultTextStyle) as (keyof TextStyle)[]) {
      const value = style[key];
      if (value !== undefined && value !== null) (filled as unknown as Record<string, unknown>)[key] = value;
    }
  }
  return filled;
}

export type TextPresetName = "title" | "subtitle" | "gamer" | "neon" | "lowerThird" | "highlight";

export interface TextPreset {
  style: Partial<TextStyle>;
  x?: number;
  y: number;
  animIn: TextAnim;
  animOut: TextAnim;
}

export const textPresets: Readonly<Record<TextPresetName, TextPreset>> = {
  title: { style: { size: 0.11 }, y: 0.5, animIn: { kind: "pop", duration: 0.4 }, animOut: { kind: "fade", duration: 0.3 } },
  subtitle: {
    style: { font: "Segoe UI", size: 0.05, bold: false, shadow: false, box: true, boxOpacity: 0.62 },
    y: 0.86,
    animIn: { kind: "fade", duration: 0.2 },
    animOut: { kind: "fade", duration: 0.2 },
  },
  gamer: {
    style: { font: "Impact", size: 0.1, bold: false, color: "#ffd84d", uppercase: true, stroke: true, strokeWidth: 0.14, shadow: true },
    y: 0.24,
    animIn: { kind: "pop", duration: 0.3 },
    animOut: { kind: "slide", duration: 0.3 },
  },
  neon: {
    style: { font: "Bahnschrift", size: 0.09, uppercase: true, letterSpacing: 0.08, shadow: false, glow: true, glowColor: "#00e5ff" },
    y: 0.5,
    animIn: { kind: "fade", duration: 0.35 },
    animOut: { kind: "fade", duration: 0.3 },
  },
  lowerThird: {
    style: { size: 0.045, align: "left", shadow: false, box: true, boxColor: "#111315", boxOpacity: 0.86 },
    x: 0.27,
    y: 0.83,
    animIn: { kind: "slide", duration: 0.3 },
    animOut: { kind: "fade", duration: 0.25 },
  },
  highlight: {
    style: { font: "Impact", size: 0.12, bold: false, uppercase: true, gradient: true, color: "#ffe259", color2: "#ff7a18", stroke: true, strokeWidth: 0.1 },
    y: 0.3,
    animIn: { kind: "pop", duration: 0.3 },
    animOut: { kind: "fade", duration: 0.25 },
  },
};

export const kTextPresetNames = Object.keys(textPresets) as TextPresetName[];

function presetOf(name: string): TextPreset {
  return Object.prototype.hasOwnProperty.call(textPresets, name) ? textPresets[name as TextPresetName] : textPresets.title;
}

export function applyTextPreset(item: TextItem, preset: string, aspect: string): TextItem {
  const p = presetOf(preset);
  return {
    ...item,
    style: fillTextStyle(p.style),
    transform: { x: aspect === "16:9" ? (p.x ?? 0.5) : 0.5, y: p.y, scale: 1, rotation: 0 },
    animIn: { ...p.animIn },
    animOut: { ...p.animOut },
  };
}

export function makeTextItem(text: string, preset: string = "title", aspect: string = "16:9"): TextItem {
  const base: TextItem = {
    id: makeId(),
    type: "text",
    start: 0,
    duration: 3,
    text,
    style: fillTextStyle(),
    opacity: 1,
    transform: defaultTransform(),
    keyframes: [],
    animIn: { kind: "none", duration: 0 },
    animOut: { kind: "none", duration: 0 },
  };
  return applyTextPreset(base, preset, aspect);
}

export type ColorLookName = "natural" | "vivid" | "punchy" | "cinema" | "faded" | "mono";

export const colorLooks: Readonly<Record<ColorLookName, ColorAdjust>> = {
  natural: { brightness: 1, contrast: 1, saturation: 1 },
  vivid: { brightness: 1.03, contrast: 1.12, saturation: 1.4 },
  punchy: { brightness: 1, contrast: 1.3, saturation: 1.15 },
  cinema: { brightness: 0.95, contrast: 1.2, saturation: 0.8 },
  faded: { brightness: 1.08, contrast: 0.82, saturation: 0.85 },
  mono: { brightness: 1, contrast: 1.15, saturation: 0 },
};

/** The part of a path after its last slash or backslash. */
export function baseName(path: string): string {
  const cut = Math.max(path.lastIndexOf("/"), path.lastIndexOf("\\"));
  return cut >= 0 ? path.slice(cut + 1) : path;
}

/**
 * A child of a folder, written with the folder's own separator: a backslash
 * for a drive or network path, a slash otherwise. Trailing separators of the
 * folder are dropped first.
 */
export function childPath(folder: string, name: string): string {
  const windows = /^[A-Za-z]:|^\\\\/.test(folder);
  return `${folder.replace(/[\\/]+$/, "")}${windows ? "\\" : "/"}${name}`;
}

export function mediaFromClip(clip: Clip): ProjectMedia {
  const shot = clip.kind === "screenshot";
  return {
    id: makeId("m"),
    kind: shot ? "image" : "video",
    path: clip.path,
    name: clip.title || baseName(clip.path),
    clipId: clip.id,
    duration: shot ? 0 : clip.durationMs / 1000,
    width: clip.width,
    height: clip.height,
    fps: clip.fps,
    hasAudio: !shot && clip.audioTracks > 0,
    thumbnail: clip.thumbnailPath,
    markers: (clip.markers ?? []).map((m) => ({ kind: m.kind, label: m.label, at: m.offsetMs / 1000 })),
    gameId: clip.gameId,
    gameName: clip.gameName,
  };
}

/** Deep copy of a plain JSON-like value. */
export function cloneDeep<T>(value: T): T {
  return structuredClone(value);
}
