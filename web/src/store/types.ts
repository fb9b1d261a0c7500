// The shapes of the page's store: its state and actions, routes, toasts and
// confirmation requests. Kept apart from the store itself so that modules the
// store uses (its start-up) can name them without importing the store.
import type {
  AppSettings,
  Clip,
  ClipQuery,
  GameSummary,
  ImportProgress,
  LibraryCounts,
  RecorderStatus,
  StorageInfo,
  UpdateState,
} from "../api/types";
import type { Vars } from "../i18n/translate";

export type SettingsSection =
  | "hotkeys"
  | "recording"
  | "session"
  | "quality"
  | "audio"
  | "games"
  | "autoclip"
  | "storage"
  | "import"
  | "general"
  | "about";

// Built with `name` first: routes are compared by their JSON text.
export type Route =
  | { name: "library" }
  | { name: "games" }
  | { name: "editor"; projectId?: string }
  | { name: "settings"; section: SettingsSection };

export type ToastKind = "saved" | "success" | "error" | "info";

export interface ToastAction {
  label: string;
  run: () => void;
}

export interface Toast {
  id: number;
  kind: ToastKind;
  title: string;
  vars?: Vars;
  body?: string;
  clip?: Clip;
  progress?: number;
  action?: ToastAction;
  /** Marks toasts that stand for work under way, so the end of that work can take them away. */
  tag?: "saving" | "pending";
}

export type ToastInput = Omit<Toast, "id">;

export interface ConfirmRequest {
  title: string;
  body: string;
  action: string;
  vars?: Vars;
}

export interface PendingConfirm extends ConfirmRequest {
  resolve: (answer: boolean) => void;
}

export interface AppState {
  ready: boolean;
  version: string;
  update: UpdateState;
  settings: AppSettings | null;
  status: RecorderStatus | null;
  counts: LibraryCounts;
  games: GameSummary[];
  storage: StorageInfo | null;
  route: Route;
  backStack: Route[];
  forwardStack: Route[];
  query: ClipQuery;
  clips: Clip[];
  loading: boolean;
  selecting: boolean;
  selection: string[];
  viewerId: string | null;
  sidebarCollapsed: boolean;
  importProgress: ImportProgress | null;
  toasts: Toast[];
  paletteOpen: boolean;
  confirm: PendingConfirm | null;

  init: () => Promise<void>;
  navigate: (route: Route) => void;
  back: () => void;
  forward: () => void;
  setQuery: (patch: Partial<ClipQuery>) => void;
  refreshLibrary: () => Promise<void>;
  refreshMeta: () => Promise<void>;
  openViewer: (id: string | null) => void;
  startSelecting: (id?: string) => void;
  toggleSelected: (id: string, shift: boolean) => void;
  selectAll: () => void;
  clearSelection: () => void;
  saveSettings: (mutator: (settings: AppSettings) => AppSettings) => Promise<void>;
  setRecording: (enabled: boolean) => Promise<void>;
  setSession: (active: boolean) => Promise<void>;
  toast: (toast: ToastInput, durationMs?: number) => number;
  updateToast: (id: number, patch: Partial<ToastInput>) => void;
  dismissToast: (id: number) => void;
  setSidebarCollapsed: (collapsed: boolean) => void;
  setPaletteOpen: (open: boolean) => void;
  askConfirm: (request: ConfirmRequest) => Promise<boolean>;
}
