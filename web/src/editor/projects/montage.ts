// Automatic montages: each clip cut around its marked plays (or its last
// seconds), the pieces joined on the main track with transitions, a zoom
// punch on every marked moment and a title on top.
import type { Clip } from "../../api/types";
import { useAppStore } from "../../store/appStore";
import { loadClipMedia } from "../media/clipMedia";
import {
  emptyProject,
  kTransitionKinds,
  makeImageItem,
  makeTextItem,
  makeVideoItem,
  type Aspect,
  type ProjectData,
  type ProjectMedia,
  type TrackItem,
  type TransitionKind,
} from "../model/project";
import { addMedia, addMotion, insertIntoMain, insertItem } from "../model/operations";
import { coverScale, locateItem, projectDuration, timelineTimeOf } from "../model/timing";
import { createProjectNamed, openInEditor, showCreateFailed } from "./createProjects";

export type MontagePace = "fast" | "normal" | "relaxed";

export const montagePaces: Readonly<Record<MontagePace, { before: number; after: number; still: number }>> = {
  fast: { before: 2, after: 1, still: 1.2 },
  normal: { before: 3.5, after: 1.5, still: 1.8 },
  relaxed: { before: 6, after: 2.5, still: 2.5 },
};

export interface MontageSettings {
  pace: MontagePace;
  transition: TransitionKind | null;
  aspect: Aspect;
  punch: boolean;
  title: string;
}

export const montageDefaults: Readonly<MontageSettings> = { pace: "normal", transition: "flash", aspect: "16:9", punch: true, title: "" };

export const kMontageKey = "talvo.montage";
export const kMergeGap = 0.5;
export const kShortestWindow = 0.5;
export const kMontageTitleMax = 60;
const kTitleLength = 2.5;

export function montageTransitionLength(kind: TransitionKind): number {
  return kind === "flash" ? 0.3 : 0.4;
}

export interface MomentWindow {
  in: number;
  out: number;
  marks: number[];
}

export function momentWindows(media: ProjectMedia, pace: MontagePace): MomentWindow[] {
  const d = media.duration;
  if (media.kind !== "video" || !(d > 0)) return [];
  const { before, after } = montagePaces[pace] ?? montagePaces.normal;
  const marks = media.markers
    .map((m) => m.at)
    .filter((at) => at >= 0 && at <= d)
    .sort((a, b) => a - b);
  let windows: MomentWindow[];
  if (marks.length === 0) {
    windows = [{ in: Math.max(0, d - before - after), out: d, marks: [] }];
  } else {
    windows = [];
    for (const m of marks) {
      const w = { in: Math.max(0, m - before), out: Math.min(d, m + after), marks: [m] };
      const last = windows[windows.length - 1];
      if (last && w.in <= last.out + kMergeGap) {
        last.out = Math.max(last.out, w.out);
        last.marks.push(m);
      } else {
        windows.push(w);
      }
    }
  }
  return windows.filter((w) => w.out - w.in >= kShortestWindow);
}

export function montageEstimate(media: ProjectMedia[], pace: MontagePace): { moments: number; seconds: number } {
  let moments = 0;
  let seconds = 0;
  for (const m of media) {
    if (m.kind === "image") {
      moments++;
      seconds += montagePaces[pace].still;
    } else if (m.kind === "video") {
      for (const w of momentWindows(m, pace)) {
        moments++;
        seconds += w.out - w.in;
      }
    }
  }
  return { moments, seconds };
}

export function buildMontage(media: ProjectMedia[], settings: MontageSettings): ProjectData {
  const added = addMedia(emptyProject(settings.aspect), media);
  let project = added.project;
  const items: TrackItem[] = [];
  const punches: { id: string; mark: number }[] = [];
  media.forEach((source, index) => {
    if (source.kind === "audio") return;
    const entry = project.media.find((m) => m.id === added.ids[index]) ?? source;
    const scale = settings.aspect === "16:9" ? 1 : coverScale(entry.width, entry.height, settings.aspect);
    if (entry.kind === "image") {
      const item = makeImageItem(entry, montagePaces[settings.pace].still);
      item.transform.scale = scale;
      items.push(item);
      return;
    }
    for (const w of momentWindows(entry, settings.pace)) {
      const item = makeVideoItem(entry, { in: w.in, out: w.out });
      item.transform.scale = scale;
      items.push(item);
      if (w.marks.length > 0) punches.push({ id: item.id, mark: w.marks[0] });
    }
  });
  if (settings.transition) {
    const kind = settings.transition;
    items.slice(0, -1).forEach((item) => {
      if (item.type === "video" || item.type === "image") item.transition = { kind, duration: montageTransitionLength(kind) };
    });
  }
  project = insertIntoMain(project, items);
  if (settings.punch) {
    for (const { id, mark } of punches) {
      const at = locateItem(project, id);
      if (at?.item.type !== "video") continue;
      project = addMotion(project, id, "punch", timelineTimeOf(at.item, mark));
    }
  }
  const title = settings.title.trim();
  const length = projectDuration(project);
  if (title && length > 0) {
    const text = makeTextItem(title, "highlight", settings.aspect);
    text.duration = Math.min(kTitleLength, length);
    project = insertItem(project, text, 0, null);
  }
  return project;
}

/** The last choices made in the dialog, the title aside. */
export function readMontageChoices(): Partial<MontageSettings> {
  try {
    const text = globalThis.localStorage?.getItem(kMontageKey);
    if (!text) return {};
    const value = JSON.parse(text) as unknown;
    if (typeof value !== "object" || value === null || Array.isArray(value)) return {};
    const v = value as Record<string, unknown>;
    const out: Partial<MontageSettings> = {};
    if (v.pace === "fast" || v.pace === "normal" || v.pace === "relaxed") out.pace = v.pace;
    if (v.transition === null || kTransitionKinds.includes(v.transition as TransitionKind)) out.transition = v.transition as TransitionKind | null;
    if (v.aspect === "16:9" || v.aspect === "9:16") out.aspect = v.aspect;
    if (typeof v.punch === "boolean") out.punch = v.punch;
    return out;
  } catch {
    return {};
  }
}

export function writeMontageChoices(s: MontageSettings): void {
  try {
    globalThis.localStorage?.setItem(kMontageKey, JSON.stringify({ pace: s.pace, transition: s.transition, aspect: s.aspect, punch: s.punch }));
  } catch {
    // Storage off or full: the next dialog starts from the defaults.
  }
}

export async function createMontage(clips: Clip[], settings: MontageSettings, name: string): Promise<boolean> {
  try {
    const sorted = [...clips].sort((a, b) => a.createdAt - b.createdAt);
    const media: ProjectMedia[] = [];
    for (const clip of sorted) media.push(await loadClipMedia(clip));
    const project = buildMontage(media, settings);
    if (!(projectDuration(project) > 0)) {
      useAppStore.getState().toast({ kind: "info", title: "montage.empty" }, 5000);
      return false;
    }
    openInEditor(await createProjectNamed(name, project));
    return true;
  } catch (error) {
    showCreateFailed(error);
    return false;
  }
}
