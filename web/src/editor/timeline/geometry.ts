// Geometry of the timeline: rows, ruler steps and zoom, kept apart from
// React so they can be checked on their own.
import { clamp, type ProjectData, type Track, type TrackKind } from "../model/project";
import { kMaxZoom, kMinZoom } from "../store/editorStore";

export const kHeaderWidth = 148;
export const kRulerHeight = 28;
export const kZoneHeight = 22;
export const kTrackHeights: Readonly<Record<TrackKind, number>> = { text: 36, overlay: 54, main: 70, audio: 52 };
export const kSnapPixels = 8;
export const kDragThreshold = 4;

export interface TimelineRow {
  key: string;
  track: Track | null;
  kind: "new-top" | "new-bottom" | TrackKind;
  top: number;
  height: number;
}

export function trackRows(project: ProjectData): TimelineRow[] {
  const rows: TimelineRow[] = [{ key: "new-top", track: null, kind: "new-top", top: 0, height: kZoneHeight }];
  let top = kZoneHeight;
  for (const track of project.tracks) {
    const height = kTrackHeights[track.kind] ?? 54;
    rows.push({ key: track.id, track, kind: track.kind, top, height });
    top += height;
  }
  rows.push({ key: "new-bottom", track: null, kind: "new-bottom", top, height: kZoneHeight });
  return rows;
}

export function rowAt(rows: TimelineRow[], y: number): TimelineRow | null {
  return rows.find((r) => y >= r.top && y < r.top + r.height) ?? null;
}

export const rulerSteps = [1 / 30, 0.1, 0.25, 0.5, 1, 2, 5, 10, 15, 30, 60, 120, 300, 600, 1800];

export function rulerMajorStep(zoom: number): number {
  return rulerSteps.find((s) => s * zoom >= 84) ?? 3600;
}

export function rulerMinorStep(major: number): number {
  return major >= 1 && major % 5 === 0 ? major / 5 : major / 4;
}

export interface RulerTick {
  /** Content pixels from the timeline's start. */
  x: number;
  seconds: number;
  major: boolean;
}

/**
 * The ticks whose position lies in [fromPx, toPx] of the content. Counted by
 * index, not by adding steps, so that a long timeline keeps its majors.
 */
export function rulerTicks(zoom: number, fromPx: number, toPx: number): RulerTick[] {
  const major = rulerMajorStep(zoom);
  const minor = rulerMinorStep(major);
  const perMajor = Math.round(major / minor);
  const ticks: RulerTick[] = [];
  for (let i = Math.max(0, Math.ceil(fromPx / zoom / minor - 1e-9)); i * minor * zoom <= toPx; i++) {
    const seconds = i * minor;
    ticks.push({ x: seconds * zoom, seconds, major: i % perMajor === 0 });
  }
  return ticks;
}

export function fitZoom(viewWidth: number, length: number): number {
  return clamp((viewWidth - kHeaderWidth - 48) / Math.max(10, length), kMinZoom, kMaxZoom);
}

export function zoomToSlider(zoom: number): number {
  return (100 * Math.log(zoom / kMinZoom)) / Math.log(kMaxZoom / kMinZoom);
}

export function sliderToZoom(v: number): number {
  return kMinZoom * (kMaxZoom / kMinZoom) ** (v / 100);
}

export function contentWidth(viewWidth: number, length: number, zoom: number): number {
  return Math.max(viewWidth - kHeaderWidth, (length + 30) * zoom);
}

/** Scroll that keeps the time under a view position fixed across a zoom change. */
export function scrollForZoom(time: number, newZoom: number, position: number): number {
  return Math.max(0, time * newZoom - position);
}
