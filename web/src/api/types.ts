// The native side's JSON records as the page receives them. The client passes
// them through untouched; these types only describe what the views read.

export type ClipKind = "clip" | "screenshot";
export type ClipTrigger = "hotkey" | "auto" | "manual" | "session" | "import" | "edit" | "editor";

export interface ClipMarker {
  kind: string;
  label: string;
  offsetMs: number;
}

export interface Clip {
  id: string;
  kind: ClipKind;
  path: string;
  thumbnailPath: string | null;
  createdAt: number;
  durationMs: number;
  width: number;
  height: number;
  fps: number;
  sizeBytes: number;
  audioTracks: number;
  gameId: string | null;
  gameName: string | null;
  trigger: ClipTrigger | string;
  markers: ClipMarker[];
  title: string | null;
  favorite: boolean;
  deletedAt: number | null;
}

export type LibraryView = "all" | "clips" | "auto" | "sessions" | "screenshots" | "favorites" | "trash";
export type LibrarySort = "newest" | "oldest" | "longest" | "largest";

export interface ClipQuery {
  view?: LibraryView;
  sort?: LibrarySort;
  gameId?: string | null;
  search?: string;
}

export interface LibraryCounts {
  all: number;
  clips: number;
  auto: number;
  sessions: number;
  screenshots: number;
  favorites: number;
  trash: number;
  sizeBytes: number;
}

export interface GameSummary {
  gameId: string;
  gameName: string;
  count: number;
  lastAt: number;
  thumbnailPath: string | null;
  sizeBytes: number;
}

export interface StorageInfo {
  clipFolder: string;
  usedBytes: number;
  freeBytes: number;
  totalBytes: number;
  /** Why no clip can be saved in the clip folder now, in the user's language; null while it can. */
  folderProblem?: string | null;
}

/** What the next saved clip would delete under a storage limit not yet saved. */
export interface StorageLimitPreview {
  usedBytes: number;
  limitBytes: number;
  /** Clips it would delete, oldest first, and the bytes they hold. */
  clips: number;
  bytes: number;
  /** False when even every clip it may touch would not be enough: it then deletes nothing. */
  reachable: boolean;
}

export interface ImportSource {
  kind: "medal" | "shadowplay" | "gamebar";
  path: string;
  videos: number;
}

export interface ImportProgress {
  done: number;
  total: number;
  imported: number;
  finished: boolean;
}

export interface Hotkeys {
  saveClip: string;
  screenshot: string;
  toggleRecording: string;
  toggleSession: string;
}

export interface AudioSettings {
  systemEnabled: boolean;
  systemDevice: string | null;
  systemVolume: number;
  micEnabled: boolean;
  micDevice: string | null;
  micVolume: number;
}

export interface AutoClipSettings {
  enabled: boolean;
  preSeconds: number;
  postSeconds: number;
  disabledGames: string[];
}

export interface CustomGame {
  id: string;
  name: string;
  exe: string;
}

export interface RecorderSettings {
  recordingEnabled: boolean;
  clipFolder: string;
  clipSeconds: number;
  bufferSeconds: number;
  fps: number;
  bitrateMbps: number;
  maxHeight: number;
  recordDesktopWithoutGame: boolean;
  hotkeys: Hotkeys;
  audio: AudioSettings;
  autoClip: AutoClipSettings;
  customGames: CustomGame[];
  disabledGames: string[];
  soundAlerts: boolean;
  language: string;
  autoSession: boolean;
}

export type OverlayCorner = "topLeft" | "topRight" | "bottomLeft" | "bottomRight";
export type AccentName = "amber" | "blue" | "cyan" | "green" | "pink" | "violet";

export interface AppSettings {
  language: string;
  launchAtStartup: boolean;
  startMinimized: boolean;
  closeToTray: boolean;
  notifications: boolean;
  overlay: boolean;
  overlayCorner: OverlayCorner | string;
  discordLimitMb: number;
  accent: AccentName | string;
  autoUpdate: boolean;
  storageLimitGb: number | null;
  trashDays: number;
  libraryFolders: string[];
  onboardingDone: boolean;
  recorder: RecorderSettings;
}

export type RecorderState = "starting" | "idle" | "recording" | "paused" | "error";

export interface GameRef {
  id: string;
  name: string;
  exe: string;
  pid: number;
}

export interface SessionStatus {
  startedAt: number;
  auto: boolean;
  game: GameRef | null;
  path: string | null;
  bytes: number;
  part: number;
}

export interface StateEvent {
  state: RecorderState;
  game: GameRef | null;
  encoder: string | null;
  softwareEncoder?: boolean;
  message: string | null;
  session: SessionStatus | null;
}

export interface PerfSample {
  captureFps: number;
  encodeFps: number;
  encodeLatencyMs: number;
  droppedFrames: number;
  bufferMb: number;
  bufferSeconds: number;
}

export interface GpuInfo {
  name: string;
  luid: number;
  encoders: string[];
}

export interface DisplayInfo {
  [key: string]: unknown;
}

export interface AudioDevice {
  id: string;
  name: string;
  isDefault: boolean;
}

export interface Capabilities {
  gpus: GpuInfo[];
  displays: DisplayInfo[];
  audioOutputs: AudioDevice[];
  audioInputs: AudioDevice[];
  osBuild: number;
}

export interface RecorderStatus {
  connected: boolean;
  recorderVersion: string | null;
  state: StateEvent | null;
  capabilities: Capabilities | null;
  perf: PerfSample | null;
  lastError: string | null;
}

export interface Bootstrap {
  version: string;
  settings: AppSettings;
  status: RecorderStatus;
  counts: LibraryCounts;
}

export type LibraryChangeReason =
  | "clipSaved"
  | "sessionSaved"
  | "screenshotSaved"
  | "updated"
  | "trimmed"
  | "exported"
  | "trashed"
  | "restored"
  | "deleted"
  | "housekeeping"
  | "storageLimit"
  | "import";

export interface LibraryChange {
  reason: LibraryChangeReason | string;
  clip: Clip | null;
  /** With "storageLimit": the clips it deleted and the bytes they held. */
  count?: number;
  bytes?: number;
}

export type WarningKind =
  | "encoderFallback"
  | "captureStuck"
  | "blackFrames"
  | "accessDenied"
  | "diskLow"
  | "audioDevice"
  | "settings";

export interface Warning {
  kind: WarningKind | string;
  message: string;
}

export interface Failure {
  reason: string;
}

/** A clip the recorder wrote to disk whose library row could not be stored (yet). */
export interface ClipNotStored {
  path: string;
  reason: string;
}

/** A clip left in the library because its file could not be deleted. */
export interface KeptClip {
  id: string;
  path: string;
  reason: string;
}

/** What a permanent deletion really did. */
export interface Deletion {
  deleted: number;
  kept: KeptClip[];
}

export interface GameEvent {
  gameId: string;
  kind: string;
  label: string;
  at: number;
}

export type UpdateState =
  | { state: "idle" }
  | { state: "checking" }
  | { state: "upToDate" }
  | { state: "downloading"; version: string; progress: number }
  | { state: "ready"; version: string; notes: string | null }
  | { state: "installing"; version: string }
  | { state: "error"; message: string };

export interface ProjectSummary {
  id: string;
  name: string;
  createdAt: number;
  updatedAt: number;
  durationMs: number;
  thumbnailPath: string | null;
}

export interface Project extends ProjectSummary {
  data: unknown;
}

export interface ProjectInput {
  name: string;
  data: unknown;
  thumbnailPath: string | null;
  durationMs: number;
}

export interface ExportMeta {
  title: string;
  durationMs: number;
  width: number;
  height: number;
  fps: number;
  audioTracks: number;
  gameId: string | null;
  gameName: string | null;
  markers: ClipMarker[];
}

export interface OpenedMedia {
  handle: number;
  size: number;
}

export interface ExportTicket {
  id: number;
  path: string;
}

export interface ShareFile {
  id: number | null;
  path: string;
  sizeBytes: number;
}

export interface PickedMedia {
  path: string;
  kind: string;
  sizeBytes: number;
}

/** The in-game notice sent to the overlay page. */
export interface OverlayToast {
  kind: string;
  title: string;
  detail: string;
  corner: string;
  accent: string;
}
