// Small builders for editor documents used by the editor's logic tests.
import {
  emptyProject,
  makeId,
  makeImageItem,
  makeTextItem,
  makeVideoItem,
  makeAudioItem,
  type ProjectData,
  type ProjectMedia,
  type TrackItem,
  type TrackKind,
} from "../src/editor/model/project";
import { repairProject } from "../src/editor/model/normalize";

export function media(over: Partial<ProjectMedia> = {}): ProjectMedia {
  return {
    id: makeId("m"),
    kind: "video",
    path: `/clips/${Math.random().toString(36).slice(2)}.mp4`,
    name: "clip",
    clipId: "c1",
    duration: 30,
    width: 1920,
    height: 1080,
    fps: 60,
    hasAudio: true,
    thumbnail: null,
    markers: [],
    gameId: null,
    gameName: null,
    ...over,
  };
}

export function video(m: ProjectMedia, inTime: number, out: number, over: Partial<TrackItem> = {}): TrackItem {
  return { ...makeVideoItem(m, { in: inTime, out }), ...over } as TrackItem;
}

export function image(m: ProjectMedia, duration: number, over: Partial<TrackItem> = {}): TrackItem {
  return { ...makeImageItem(m, duration), ...over } as TrackItem;
}

export function text(duration: number, over: Partial<TrackItem> = {}): TrackItem {
  return { ...makeTextItem("hi"), duration, ...over } as TrackItem;
}

export function audio(m: ProjectMedia, over: Partial<TrackItem> = {}): TrackItem {
  return { ...makeAudioItem(m), ...over } as TrackItem;
}

/** A repaired document with the given media and tracks (each a kind and its items). */
export function doc(mediaList: ProjectMedia[], tracks: [TrackKind, TrackItem[]][]): ProjectData {
  const p = emptyProject();
  p.media = mediaList;
  p.tracks = tracks.map(([kind, items]) => ({ id: makeId("t"), kind, items, muted: false, hidden: false }));
  return repairProject(p);
}

export function starts(p: ProjectData, kind: TrackKind): number[] {
  return p.tracks.filter((t) => t.kind === kind).flatMap((t) => t.items.map((i) => Math.round(i.start * 1000) / 1000));
}

export function kinds(p: ProjectData): string[] {
  return p.tracks.map((t) => t.kind);
}
