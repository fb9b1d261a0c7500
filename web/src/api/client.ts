// The page's only channel to the native side: one method per command, one
// subscription per event. Results are passed through untouched.
import { convertFileSrc, hasBridge, invoke, listen } from "../shell/bridge";
import type {
  AppSettings,
  Bootstrap,
  Clip,
  ClipNotStored,
  ClipQuery,
  Deletion,
  ExportMeta,
  ExportTicket,
  Failure,
  GameEvent,
  GameSummary,
  ImportProgress,
  ImportSource,
  LibraryChange,
  LibraryCounts,
  OpenedMedia,
  PickedMedia,
  Project,
  ProjectInput,
  ProjectSummary,
  RecorderStatus,
  ShareFile,
  StorageInfo,
  StorageLimitPreview,
  UpdateState,
  Warning,
} from "./types";

/** True inside the desktop window (the shell's bridge object is present). */
export const inDesktopShell: boolean = hasBridge;

function call<T>(cmd: string, args?: Record<string, unknown>): Promise<T> {
  return invoke(cmd, args) as Promise<T>;
}

function subscribe<T>(event: string, handler: (payload: T) => void): Promise<() => void> {
  return listen<T>(event, handler);
}

export const api = {
  bootstrap: () => call<Bootstrap>("bootstrap"),
  recorderStatus: () => call<RecorderStatus>("recorder_status"),
  listClips: (query: ClipQuery) => call<Clip[]>("list_clips", { query }),
  listGames: () => call<GameSummary[]>("list_games"),
  libraryCounts: () => call<LibraryCounts>("library_counts"),
  getClip: (id: string) => call<Clip | null>("get_clip", { id }),
  setFavorite: (id: string, favorite: boolean) => call<null>("set_favorite", { id, favorite }),
  renameClip: (id: string, title: string | null) => call<null>("rename_clip", { id, title }),
  trashClips: (ids: string[]) => call<null>("trash_clips", { ids }),
  restoreClips: (ids: string[]) => call<null>("restore_clips", { ids }),
  deleteForever: (ids: string[]) => call<Deletion>("delete_forever", { ids }),
  emptyTrash: () => call<Deletion>("empty_trash"),
  copyClips: (ids: string[]) => call<null>("copy_clips", { ids }),
  revealClip: (id: string) => call<null>("reveal_clip", { id }),
  openClipExternal: (id: string) => call<null>("open_clip_external", { id }),
  openFolder: (path: string) => call<null>("open_folder", { path }),
  trimClip: (id: string, startMs: number, endMs: number) => call<Clip>("trim_clip", { id, startMs, endMs }),
  saveClipNow: () => call<null>("save_clip_now"),
  setRecording: (enabled: boolean) => call<null>("set_recording", { enabled }),
  setSession: (active: boolean) => call<null>("set_session", { active }),
  getSettings: () => call<AppSettings>("get_settings"),
  updateSettings: (settings: AppSettings) => call<AppSettings>("update_settings", { settings }),
  suspendHotkeys: (suspended: boolean) => call<null>("suspend_hotkeys", { suspended }),
  storageInfo: () => call<StorageInfo>("storage_info"),
  storageLimitPreview: (limitGb: number) => call<StorageLimitPreview>("storage_limit_preview", { limitGb }),
  detectImportSources: () => call<ImportSource[]>("detect_import_sources"),
  importFolder: (path: string) => call<number>("import_folder", { path }),
  quit: () => call<null>("quit_app"),
  listProjects: () => call<ProjectSummary[]>("list_projects"),
  getProject: (id: string) => call<Project>("get_project", { id }),
  createProject: (project: ProjectInput) => call<ProjectSummary>("create_project", { project }),
  saveProject: (id: string, project: ProjectInput) => call<ProjectSummary>("save_project", { id, project }),
  renameProject: (id: string, name: string) => call<null>("rename_project", { id, name }),
  duplicateProject: (id: string, name: string) => call<ProjectSummary>("duplicate_project", { id, name }),
  deleteProject: (id: string) => call<null>("delete_project", { id }),
  pickMedia: (kind: string) => call<PickedMedia[]>("editor_pick_media", { kind }),
  mediaOpen: (path: string) => call<OpenedMedia>("media_open", { path }),
  mediaRead: (handle: number, offset: number, length: number) =>
    call<ArrayBuffer>("media_read", { handle, offset, length }),
  mediaClose: (handle: number) => call<null>("media_close", { handle }),
  exportBegin: (name: string) => call<ExportTicket>("export_begin", { name }),
  exportWrite: (id: number, offset: number, data: ArrayBuffer | Uint8Array) =>
    invoke("export_write", data, { headers: { "x-export-id": String(id), "x-offset": String(offset) } }) as Promise<null>,
  exportFinish: (id: number, meta: ExportMeta) => call<Clip>("export_finish", { id, meta }),
  exportAbort: (id: number) => call<null>("export_abort", { id }),
  /** With `maxBytes`, an earlier copy larger than that is made anew rather than reused. */
  shareBegin: (key: string, name: string, maxBytes?: number) =>
    call<ShareFile>("share_begin", maxBytes === undefined ? { key, name } : { key, name, maxBytes }),
  shareFinish: (id: number) => call<ShareFile>("share_finish", { id }),
  shareCopy: (path: string) => call<null>("share_copy", { path }),
  shareReveal: (path: string) => call<null>("share_reveal", { path }),
  overlayPreview: () => call<null>("overlay_preview"),
  updateState: () => call<UpdateState>("update_state"),
  updateCheck: () => call<UpdateState>("update_check"),
  updateInstall: () => call<null>("update_install"),
  /** The native folder picker; null when cancelled. */
  pickFolder: async (title: string, defaultPath?: string | null): Promise<string | null> => {
    const options: Record<string, unknown> = { directory: true, multiple: false, title };
    if (defaultPath !== undefined && defaultPath !== null) options.defaultPath = defaultPath;
    Object.freeze(options);
    const result = await call<unknown>("plugin:dialog|open", { options });
    return typeof result === "string" ? result : null;
  },
};

export type Api = typeof api;

export const backendEvents = {
  onStatus: (handler: (status: RecorderStatus) => void) => subscribe("recorder://status", handler),
  onLibrary: (handler: (change: LibraryChange) => void) => subscribe("library://changed", handler),
  onImport: (handler: (progress: ImportProgress) => void) => subscribe("library://import-progress", handler),
  onClipNotStored: (handler: (clip: ClipNotStored) => void) => subscribe("library://clip-not-stored", handler),
  // A burst may come as one event carrying the list of them, in order.
  onGameEvent: (handler: (event: GameEvent) => void) =>
    subscribe<GameEvent | GameEvent[]>("recorder://game-event", (payload) => {
      for (const event of Array.isArray(payload) ? payload : [payload]) handler(event);
    }),
  onWarning: (handler: (warning: Warning) => void) => subscribe("recorder://warning", handler),
  onClipFailed: (handler: (failure: Failure) => void) => subscribe("recorder://clip-failed", handler),
  onSessionFailed: (handler: (failure: Failure) => void) => subscribe("recorder://session-failed", handler),
  onUpdate: (handler: (state: UpdateState) => void) => subscribe("update://state", handler),
  onSettings: (handler: (settings: AppSettings) => void) => subscribe("settings://changed", handler),
};

/** URL under which the page may load a local file; undefined for no path. */
export function assetUrl(path: string | null | undefined): string | undefined {
  if (!path) return undefined;
  if (!inDesktopShell) return path;
  return convertFileSrc(path, "asset");
}

/**
 * The main window's own frame buttons. The page draws the title bar itself,
 * so minimising, maximising and closing go to the shell's window commands;
 * outside the desktop window they do nothing.
 */
export const appWindow = {
  minimize: () => void invoke("plugin:window|minimize").catch(() => undefined),
  toggleMaximize: () => void invoke("plugin:window|toggle_maximize").catch(() => undefined),
  close: () => void invoke("plugin:window|close").catch(() => undefined),
};
