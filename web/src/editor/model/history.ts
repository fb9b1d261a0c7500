// Undo history, timeline snapping and the export frame size.
import { isVisual, type ProjectData } from "./project";
import { aspectRatio, findMedia, itemEnd, itemMarkers } from "./timing";

export const kHistoryLimit = 200;

export interface EditHistory {
  past: ProjectData[];
  present: ProjectData;
  future: ProjectData[];
}

export function newHistory(present: ProjectData): EditHistory {
  return { past: [], present, future: [] };
}

export function pushHistory(history: EditHistory, next: ProjectData, limit = kHistoryLimit): EditHistory {
  if (next === history.present) return history;
  const past = [...history.past, history.present];
  return { past: past.length > limit ? past.slice(past.length - limit) : past, present: next, future: [] };
}

export function undoHistory(history: EditHistory): EditHistory {
  if (history.past.length === 0) return history;
  const present = history.past[history.past.length - 1];
  return { past: history.past.slice(0, -1), present, future: [history.present, ...history.future] };
}

export function redoHistory(history: EditHistory): EditHistory {
  if (history.future.length === 0) return history;
  return { past: [...history.past, history.present], present: history.future[0], future: history.future.slice(1) };
}

function round4(v: number): number {
  return Math.round(v * 10000) / 10000;
}

export function cutPoints(project: ProjectData): number[] {
  const points = new Set<number>([0]);
  for (const track of project.tracks) {
    for (const item of track.items) {
      points.add(round4(item.start));
      points.add(round4(itemEnd(item)));
    }
  }
  return [...points].sort((a, b) => a - b);
}

export function snapPoints(project: ProjectData, excluded: string[], playhead: number): number[] {
  const skip = new Set(excluded);
  const points = [0, playhead];
  for (const track of project.tracks) {
    for (const item of track.items) {
      if (skip.has(item.id)) continue;
      points.push(item.start, itemEnd(item));
      const media = "mediaId" in item ? findMedia(project, item.mediaId) : undefined;
      for (const m of itemMarkers(item, media)) points.push(m.time);
    }
  }
  return points.sort((a, b) => a - b);
}

export function nearestPoint(x: number, points: number[], distance: number): number | null {
  let best: number | null = null;
  let bestGap = Infinity;
  for (const p of points) {
    const gap = Math.abs(p - x);
    if (gap > distance) continue;
    if (gap <= bestGap) {
      best = p;
      bestGap = gap;
    }
  }
  return best;
}

export function snapMove(
  start: number,
  length: number,
  points: number[],
  distance: number,
): { start: number; snapped: number | null } {
  const s = nearestPoint(start, points, distance);
  const e = nearestPoint(start + length, points, distance);
  if (s !== null && (e === null || Math.abs(s - start) <= Math.abs(e - (start + length)))) return { start: s, snapped: s };
  if (e !== null) return { start: e - length, snapped: e };
  return { start, snapped: null };
}

function even(v: number): number {
  return Math.max(2, Math.round(v / 2) * 2);
}

export function exportSize(aspect: string, short: number): { width: number; height: number } {
  const [w, h] = aspectRatio(aspect);
  if (w >= h) return { width: even((short * w) / h), height: even(short) };
  return { width: even(short), height: even((short * h) / w) };
}

export function largestSourceSide(project: ProjectData): number {
  let best = 0;
  for (const track of project.tracks) {
    for (const item of track.items) {
      if (!isVisual(item)) continue;
      const media = findMedia(project, item.mediaId);
      if (!media || media.kind === "audio" || !(media.width > 0) || !(media.height > 0)) continue;
      best = Math.max(best, Math.min(media.width, media.height));
    }
  }
  return best;
}
