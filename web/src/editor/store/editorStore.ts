// The editor's single store: the open project with its undo history, the
// selection and playhead, and autosave. Every change goes through `commit`
// (one undo step) or a drag (one undo step when it ends).
import { create } from "zustand";
import { api } from "../../api/client";
import type { Clip } from "../../api/types";
import { translateUi } from "../../i18n/translate";
import { useAppStore } from "../../store/appStore";
import { currentLanguage, errorText, loadClipMedia } from "../media/clipMedia";
import {
  clamp,
  hasPose,
  isVisual,
  kTimeEpsilon,
  makeAudioItem,
  makeImageItem,
  makeTextItem,
  makeVideoItem,
  type ProjectData,
  type ProjectMedia,
  type TrackItem,
} from "../model/project";
import { mainInsertIndex, normalizeProject } from "../model/normalize";
import {
  addMedia,
  addMotion,
  copyItems,
  deleteItems,
  detachAudio,
  duplicateItems,
  freezeFrame,
  insertIntoMain,
  insertItem,
  pasteItems,
  splitAt,
  toggleKeyframe,
  trimToTime,
  type EditorClipboard,
  type MotionKind,
} from "../model/operations";
import { cutPoints, kHistoryLimit, newHistory, pushHistory, redoHistory, undoHistory, type EditHistory } from "../model/history";
import { findMedia, itemEnd, itemLength, locateItem, mainTrack, projectDuration } from "../model/timing";

export type SaveState = "saved" | "pending" | "saving" | "error";
export type DragOwner = "edit" | "insp" | "handles" | "trim";

export const kAutosaveMs = 700;
export const kMinZoom = 1.5;
export const kMaxZoom = 480;
export const kMaxNameLength = 120;

export interface EditorState {
  id: string | null;
  name: string;
  loading: boolean;
  loadError: string | null;
  history: EditHistory;
  dragBase: ProjectData | null;
  dragOwner: DragOwner | null;
  selection: string[];
  time: number;
  playing: boolean;
  zoom: number;
  snapping: boolean;
  save: SaveState;
  cropMode: boolean;
  focus: "transition" | null;
  keysOpen: boolean;
  fitRequest: number;

  open: (id: string) => Promise<void>;
  close: () => Promise<void>;
  rename: (name: string) => void;
  commit: (change: (project: ProjectData) => ProjectData, selection?: string[]) => void;
  beginDrag: (owner?: DragOwner) => void;
  dragTo: (change: (base: ProjectData) => ProjectData) => void;
  endDrag: (owner?: DragOwner) => void;
  cancelDrag: (owner?: DragOwner) => void;
  undo: () => void;
  redo: () => void;
  select: (ids: string[]) => void;
  toggleSelect: (id: string) => void;
  setZoom: (value: number) => void;
  setSnapping: (on: boolean) => void;
  setCropMode: (on: boolean) => void;
  setFocus: (focus: "transition" | null) => void;
  setKeysOpen: (open: boolean) => void;
  setTime: (time: number) => void;
  setPlaying: (playing: boolean) => void;
  requestFit: () => void;
}

/** What the store needs of the running preview engine. */
export interface PreviewHost {
  play: () => void;
  pause: () => void;
  seek: (time: number) => void;
}

let saveTimer: ReturnType<typeof setTimeout> | null = null;
let saveChain: Promise<void> = Promise.resolve();
let loadCounter = 0;
let previewHost: PreviewHost | null = null;
let editorClipboard: EditorClipboard | null = null;

export function setPreviewHost(host: PreviewHost | null): void {
  previewHost = host;
}

export function getEditorClipboard(): EditorClipboard | null {
  return editorClipboard;
}

function initialState() {
  return {
    id: null,
    name: "",
    loading: false,
    loadError: null,
    history: newHistory(normalizeProject(null)),
    dragBase: null,
    dragOwner: null,
    selection: [] as string[],
    time: 0,
    playing: false,
    zoom: 40,
    snapping: true,
    save: "saved" as SaveState,
    cropMode: false,
    focus: null,
    keysOpen: false,
    fitRequest: 0,
  };
}

function presentIds(project: ProjectData): Set<string> {
  return new Set(project.tracks.flatMap((t) => t.items.map((i) => i.id)));
}

export const useEditorStore = create<EditorState>()((set, get) => {
  // Closes an open drag as one undo step; the caller continues with its own change.
  const closeDrag = () => {
    const s = get();
    if (!s.dragBase) return;
    const base = s.dragBase;
    const present = s.history.present;
    set({ dragBase: null, dragOwner: null });
    if (present === base) return;
    set({ history: pushHistory({ ...s.history, present: base }, present, kHistoryLimit), save: "pending" });
    scheduleSave();
  };

  return {
    ...initialState(),

    open: async (id) => {
      const token = ++loadCounter;
      closeDrag();
      await flushSave();
      if (token !== loadCounter) return;
      // The old document goes at once: a change made while the new one loads
      // must never be saved under the new id.
      set({
        id,
        loading: true,
        loadError: null,
        selection: [],
        time: 0,
        playing: false,
        dragBase: null,
        dragOwner: null,
        cropMode: false,
        focus: null,
        history: newHistory(normalizeProject(null)),
        save: "saved",
      });
      try {
        const project = await api.getProject(id);
        if (token !== loadCounter) return;
        set({ name: project.name, history: newHistory(normalizeProject(project.data)), loading: false, save: "saved" });
      } catch (error) {
        if (token !== loadCounter) return;
        set({ loading: false, loadError: errorText(error) });
      }
    },

    close: async () => {
      const token = ++loadCounter;
      previewHost?.pause();
      closeDrag();
      await flushSave();
      if (token !== loadCounter) return;
      set({ id: null, selection: [], dragBase: null, dragOwner: null, playing: false });
    },

    rename: (name) => {
      const trimmed = name.trim();
      if (!trimmed || trimmed === get().name) return;
      set({ name: trimmed.slice(0, kMaxNameLength), save: "pending" });
      scheduleSave();
    },

    commit: (change, selection) => {
      closeDrag();
      const s = get();
      const next = change(s.history.present);
      if (next === s.history.present) return;
      set({ history: pushHistory(s.history, next, kHistoryLimit), save: "pending", ...(selection ? { selection } : {}) });
      scheduleSave();
    },

    beginDrag: (owner = "edit") => {
      closeDrag();
      set({ dragBase: get().history.present, dragOwner: owner });
    },

    dragTo: (change) => {
      const s = get();
      if (!s.dragBase) return;
      set({ history: { ...s.history, present: change(s.dragBase) } });
    },

    endDrag: (owner) => {
      const s = get();
      if (!s.dragBase || (owner && owner !== s.dragOwner)) return;
      closeDrag();
    },

    cancelDrag: (owner) => {
      const s = get();
      if (!s.dragBase || (owner && owner !== s.dragOwner)) return;
      set({ history: { ...s.history, present: s.dragBase }, dragBase: null, dragOwner: null });
    },

    undo: () => {
      closeDrag();
      const s = get();
      if (s.history.past.length === 0) return;
      const history = undoHistory(s.history);
      const ids = presentIds(history.present);
      set({ history, save: "pending", selection: s.selection.filter((id) => ids.has(id)) });
      scheduleSave();
    },

    redo: () => {
      closeDrag();
      const s = get();
      if (s.history.future.length === 0) return;
      const history = redoHistory(s.history);
      const ids = presentIds(history.present);
      set({ history, save: "pending", selection: s.selection.filter((id) => ids.has(id)) });
      scheduleSave();
    },

    select: (ids) => {
      const s = get();
      const keepCrop = s.cropMode && ids.length === 1 && s.selection[0] === ids[0];
      set({ selection: [...ids], focus: null, cropMode: keepCrop });
    },

    toggleSelect: (id) => {
      const s = get();
      const selection = s.selection.includes(id) ? s.selection.filter((x) => x !== id) : [...s.selection, id];
      set({ selection, cropMode: false, focus: null });
    },

    setZoom: (value) => set({ zoom: clamp(value, kMinZoom, kMaxZoom) }),
    setSnapping: (snapping) => set({ snapping }),
    setCropMode: (cropMode) => set({ cropMode }),
    setFocus: (focus) => set({ focus }),
    setKeysOpen: (keysOpen) => set({ keysOpen }),
    setTime: (time) => set({ time }),
    setPlaying: (playing) => set({ playing }),
    requestFit: () => set({ fitRequest: get().fitRequest + 1 }),
  };
});

/** Back to the initial state; for tests and a fresh page. */
export function resetEditorStore(): void {
  if (saveTimer) clearTimeout(saveTimer);
  saveTimer = null;
  saveChain = Promise.resolve();
  loadCounter++;
  previewHost = null;
  useEditorStore.setState(initialState());
}

function present(): ProjectData {
  return useEditorStore.getState().history.present;
}

export function scheduleSave(): void {
  if (saveTimer) clearTimeout(saveTimer);
  saveTimer = setTimeout(() => {
    saveTimer = null;
    saveChain = saveChain.then(saveNow);
  }, kAutosaveMs);
}

/** Duration and card picture the project list shows for a document. */
export function projectSaveInfo(project: ProjectData): { durationMs: number; thumbnailPath: string | null } {
  const thumbOf = (item: TrackItem | undefined) => (item && "mediaId" in item ? findMedia(project, item.mediaId)?.thumbnail ?? null : null);
  let item: TrackItem | undefined = mainTrack(project).items.find(isVisual);
  item ??= project.tracks.flatMap((t) => t.items).find(isVisual);
  return { durationMs: Math.round(projectDuration(project) * 1000), thumbnailPath: thumbOf(item) };
}

async function saveNow(): Promise<void> {
  if (saveTimer) clearTimeout(saveTimer);
  saveTimer = null;
  const store = useEditorStore;
  const s = store.getState();
  if (!s.id || s.save === "saved") return;
  const id = s.id;
  const sent = s.history.present;
  const name = s.name;
  store.setState({ save: "saving" });
  try {
    await api.saveProject(id, { name, data: sent, ...projectSaveInfo(sent) });
    const now = store.getState();
    if (now.id !== id) return;
    const changedMeanwhile = now.save === "pending";
    store.setState({ save: now.history.present === sent && now.name === name ? "saved" : "pending" });
    if (changedMeanwhile) scheduleSave();
  } catch (error) {
    if (store.getState().id !== id) return;
    store.setState({ save: "error" });
    useAppStore.getState().toast({ kind: "error", title: "editor.saveFailed", body: errorText(error) }, 6000);
  }
}

export function flushSave(): Promise<void> {
  const s = useEditorStore.getState();
  s.endDrag("insp");
  if (useEditorStore.getState().save === "saved" && !saveTimer) return saveChain;
  if (saveTimer) clearTimeout(saveTimer);
  saveTimer = null;
  saveChain = saveChain.then(saveNow);
  return saveChain;
}

export function seekTo(t: number): void {
  const time = clamp(t, 0, projectDuration(present()));
  previewHost?.seek(time);
  useEditorStore.setState({ time });
}

export function pause(): void {
  if (previewHost) previewHost.pause();
  else useEditorStore.setState({ playing: false });
}

export function togglePlay(): void {
  const s = useEditorStore.getState();
  if (s.playing) {
    pause();
    return;
  }
  if (previewHost) previewHost.play();
  else s.setPlaying(true);
}

export function stepTime(direction: number, seconds?: number): void {
  pause();
  const step = seconds ?? 1 / present().fps;
  seekTo(useEditorStore.getState().time + direction * step);
}

export function splitAtPlayhead(): void {
  const s = useEditorStore.getState();
  const { project, ids } = splitAt(s.history.present, s.time, s.selection);
  if (ids.length === 0) return;
  s.commit(() => project, s.selection.length > 0 ? ids : undefined);
}

export function deleteSelection(): void {
  const s = useEditorStore.getState();
  if (s.selection.length === 0) return;
  s.commit((p) => deleteItems(p, s.selection), []);
}

export function duplicateSelection(): void {
  const s = useEditorStore.getState();
  if (s.selection.length === 0) return;
  const { project, ids } = duplicateItems(s.history.present, s.selection);
  s.commit(() => project, ids);
}

export function selectAll(): void {
  const s = useEditorStore.getState();
  s.select(s.history.present.tracks.flatMap((t) => t.items.map((i) => i.id)));
}

export function copySelection(): boolean {
  const s = useEditorStore.getState();
  const copied = copyItems(s.history.present, s.selection);
  if (!copied) return false;
  editorClipboard = copied;
  return true;
}

export function cutSelection(): void {
  if (copySelection()) deleteSelection();
}

export function pasteAtPlayhead(): void {
  const clip = editorClipboard;
  if (!clip) return;
  const s = useEditorStore.getState();
  const { project, ids } = pasteItems(s.history.present, clip, s.time);
  s.commit(() => project, ids);
}

export function trimAtPlayhead(edge: "start" | "end"): void {
  const s = useEditorStore.getState();
  const before = s.history.present;
  const t = s.time;
  const under = mainTrack(before).items.find((i) => t > i.start + kTimeEpsilon && t < itemEnd(i) - kTimeEpsilon);
  s.commit((p) => trimToTime(p, t, edge, s.selection));
  const after = useEditorStore.getState().history.present;
  if (after === before || edge !== "start" || !under) return;
  const now = locateItem(after, under.id);
  if (now && itemLength(now.item) < itemLength(under) - kTimeEpsilon) seekTo(now.item.start);
}

export function jumpToCut(direction: 1 | -1): void {
  pause();
  const { time } = useEditorStore.getState();
  const points = cutPoints(present());
  const target =
    direction > 0 ? points.find((p) => p > time + 0.001) : [...points].reverse().find((p) => p < time - 0.001);
  if (target !== undefined) seekTo(target);
}

function spans(item: TrackItem, t: number): boolean {
  return t >= item.start - kTimeEpsilon && t <= itemEnd(item) + kTimeEpsilon;
}

export function freezeAtPlayhead(): void {
  const s = useEditorStore.getState();
  const project = s.history.present;
  const t = s.time;
  let target: TrackItem | undefined;
  for (const id of s.selection) {
    const at = locateItem(project, id);
    if (at && at.item.type === "video" && spans(at.item, t)) {
      target = at.item;
      break;
    }
  }
  target ??= mainTrack(project).items.find((i) => i.type === "video" && spans(i, t));
  if (!target) {
    useAppStore.getState().toast({ kind: "info", title: "editor.freeze.none" }, 3500);
    return;
  }
  pause();
  const { project: next, id } = freezeFrame(project, target.id, t);
  s.commit(() => next, id ? [id] : undefined);
}

export function detachSelectionAudio(): void {
  const s = useEditorStore.getState();
  const project = s.history.present;
  const targets = s.selection.filter((id) => {
    const at = locateItem(project, id);
    return at?.item.type === "video" && !at.item.muted && findMedia(project, at.item.mediaId)?.hasAudio === true;
  });
  if (targets.length === 0) return;
  let next = project;
  const made: string[] = [];
  for (const id of targets) {
    const r = detachAudio(next, id);
    next = r.project;
    if (r.id) made.push(r.id);
  }
  s.commit(() => next, made);
}

function poseTarget(): TrackItem | null {
  const s = useEditorStore.getState();
  if (s.selection.length !== 1) return null;
  const at = locateItem(s.history.present, s.selection[0]);
  return at && hasPose(at.item) ? at.item : null;
}

export function toggleKeyframeAtPlayhead(): void {
  const item = poseTarget();
  if (!item) return;
  const s = useEditorStore.getState();
  const t = clamp(s.time, item.start, itemEnd(item));
  pause();
  if (t !== s.time) seekTo(t);
  s.commit((p) => toggleKeyframe(p, item.id, t));
}

export function applyMotion(kind: MotionKind): void {
  const item = poseTarget();
  if (!item) return;
  const s = useEditorStore.getState();
  s.commit((p) => addMotion(p, item.id, kind, s.time));
}

export function itemForMedia(media: ProjectMedia): TrackItem {
  if (media.kind === "audio") return makeAudioItem(media);
  if (media.kind === "image") return makeImageItem(media, 3);
  return makeVideoItem(media);
}

/** The document with the media added and the entry the new item must point at. */
function withMedia(project: ProjectData, media: ProjectMedia): { project: ProjectData; entry: ProjectMedia } {
  const added = addMedia(project, [media]);
  const entry = added.project.media.find((m) => m.path === media.path)!;
  return { project: added.project, entry };
}

export function addMediaToTimeline(media: ProjectMedia, atPlayhead = false): void {
  const s = useEditorStore.getState();
  const { project, entry } = withMedia(s.history.present, media);
  const item = itemForMedia(entry);
  let next: ProjectData;
  if (item.type === "audio") next = insertItem(project, item, s.time, null);
  else next = insertIntoMain(project, [item], atPlayhead ? mainInsertIndex(project, s.time) : undefined);
  s.commit(() => next, [item.id]);
}

export async function addClipToTimeline(clip: Clip, atPlayhead = false): Promise<void> {
  addMediaToTimeline(await loadClipMedia(clip), atPlayhead);
}

function presetText(preset: string): string {
  return translateUi(currentLanguage(), `editor.text.sample.${preset}`);
}

export function addTextAtPlayhead(preset: string): void {
  const s = useEditorStore.getState();
  const project = s.history.present;
  const item = makeTextItem(presetText(preset), preset, project.aspect);
  const at = Math.min(s.time, Math.max(0, projectDuration(project) - 0.1));
  s.commit((p) => insertItem(p, item, at, null), [item.id]);
}

export interface DropTarget {
  trackId: string | null;
  start: number;
  mainIndex?: number;
}

export function dropMedia(media: ProjectMedia, target: DropTarget): void {
  const s = useEditorStore.getState();
  const { project, entry } = withMedia(s.history.present, media);
  const item = itemForMedia(entry);
  const track = project.tracks.find((t) => t.id === target.trackId);
  let next: ProjectData;
  if (track?.kind === "main" && item.type !== "audio") {
    next = insertIntoMain(project, [item], target.mainIndex ?? mainInsertIndex(project, target.start));
  } else {
    next = insertItem(project, item, target.start, target.trackId);
  }
  s.commit(() => next, [item.id]);
}

export function dropText(preset: string, target: DropTarget): void {
  const s = useEditorStore.getState();
  const item = makeTextItem(presetText(preset), preset, s.history.present.aspect);
  s.commit((p) => insertItem(p, item, target.start, target.trackId), [item.id]);
}
