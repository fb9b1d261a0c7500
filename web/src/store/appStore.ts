// The page's single store: state shared by more than one view, and the
// actions that change it. Views read it with selectors; other code uses
// useAppStore.getState().
import { create } from "zustand";
import { api } from "../api/client";
import type { Clip, ClipQuery, LibraryCounts, StorageInfo } from "../api/types";
import { runInit } from "./init";
import { reuseClips } from "./reuseClips";
import { libraryVersion, libraryWatched } from "./libraryVersion";
import { ListCache } from "./listCache";
import { deriveList } from "./deriveList";
import { effectiveSearch, filterBySearch, narrows, sameList } from "./searchFilter";
import type {
  AppState,
  ConfirmRequest,
  PendingConfirm,
  Route,
  SettingsSection,
  Toast,
  ToastAction,
  ToastInput,
  ToastKind,
} from "./types";

export type { AppState, ConfirmRequest, PendingConfirm, Route, SettingsSection, Toast, ToastAction, ToastInput, ToastKind };

export const kHistoryLimit = 50;
/** While the clip folder cannot take clips, it is looked at again this often, so the warnings leave once it is mended. */
export const kFolderRecheckMs = 5000;
export const kMaxToasts = 4;
export const kDefaultToastMs = 4000;
const kSidebarKey = "talvo.sidebarCollapsed";

export const emptyCounts: LibraryCounts = {
  all: 0,
  clips: 0,
  auto: 0,
  sessions: 0,
  screenshots: 0,
  favorites: 0,
  trash: 0,
  sizeBytes: 0,
};

function readSidebarCollapsed(): boolean {
  try {
    return globalThis.localStorage?.getItem(kSidebarKey) === "1";
  } catch {
    return false;
  }
}

function writeSidebarCollapsed(collapsed: boolean): void {
  try {
    globalThis.localStorage?.setItem(kSidebarKey, collapsed ? "1" : "0");
  } catch {
    // Storage disabled or full: the field still changes for this page.
  }
}

function sameRoute(a: Route, b: Route): boolean {
  return JSON.stringify(a) === JSON.stringify(b);
}

function errorText(error: unknown): string {
  return String(error);
}

// Private to the store module, not part of the state.
let toastCounter = 0;
let anchor: string | null = null;
let saveCounter = 0;
let folderRecheck: ReturnType<typeof setTimeout> | undefined;

// The query whose list `clips` holds (null before the first list).
let listed: ClipQuery | null = null;
// The lists given since the library last changed.
const lists = new ListCache();
// The list asked for and not answered yet; `again` when it is to be asked
// for once more as soon as it is.
interface Asking {
  query: ClipQuery;
  again: boolean;
  done: Promise<void>;
}
let asking: Asking | null = null;
// The last search shown over each list still held, with its matches.
const searchedIn = new WeakMap<readonly Clip[], { search: string; clips: Clip[] }>();

/**
 * What the page can show for `query` before its answer arrives, or null:
 * the list it was given for that query since the library last changed
 * (`exact`), one worked out from a list it holds (`exact` when it is
 * certainly the answer), or the matches of a search in the list of its view.
 */
function listPreview(query: ClipQuery): { clips: Clip[]; exact: boolean } | null {
  if (listed && sameList(listed, query)) return null;
  const version = libraryVersion();
  const kept = lists.get(query, version);
  if (kept) return { clips: kept, exact: true };
  const searched = effectiveSearch(query.search) !== "";
  const viewQuery = searched ? { ...query, search: "" } : query;
  let view = searched ? lists.get(viewQuery, version) : null;
  let exact = view !== null;
  if (!view) {
    const derived = deriveList(viewQuery, lists.held(version));
    if (!derived) return null;
    // Kept like an answer when it is certainly one, so that it can give
    // other lists in turn.
    view = derived.exact ? lists.keep(viewQuery, derived.clips, version) : derived.clips;
    exact = derived.exact;
  }
  return searched ? { clips: matchesIn(view, query.search), exact: false } : { clips: view, exact };
}

// The clips of `view` a search keeps, worked out once per text: a search
// typed further looks through the last search's matches alone.
function matchesIn(view: readonly Clip[], search: string | null | undefined): Clip[] {
  const text = effectiveSearch(search);
  const before = searchedIn.get(view);
  if (before && before.search === text) return before.clips;
  const clips = filterBySearch(before && narrows(before.search, text) ? before.clips : view, text);
  searchedIn.set(view, { search: text, clips });
  return clips;
}

/**
 * Works out, while the user is still typing, the matches of the text typed
 * so far over the list shown (null when that list is not held), so that
 * the search, once sent, shows them at once. Changes nothing that is shown.
 */
export function prepareSearch(search: string): Clip[] | null {
  if (effectiveSearch(search) === "") return null;
  const { query } = useAppStore.getState();
  const view = lists.get({ ...query, search: "" }, libraryVersion());
  return view ? matchesIn(view, search) : null;
}

/** The selection without the ids that `clips` does not hold; the same array when none is dropped. */
function keptSelection(selection: string[], clips: readonly Clip[]): string[] {
  if (selection.length === 0) return selection;
  const present = new Set(clips.map((c) => c.id));
  const kept = selection.filter((id) => present.has(id));
  return kept.length === selection.length ? selection : kept;
}

/** Progress toasts first in their order, then the newest plain toasts up to the limit. */
export function arrangeToasts(list: Toast[]): Toast[] {
  const progress = list.filter((t) => t.progress !== undefined);
  const plain = list.filter((t) => t.progress === undefined);
  const room = Math.max(0, kMaxToasts - progress.length);
  return [...progress, ...(room > 0 ? plain.slice(-room) : [])];
}

// Nothing tells the page when the user mends the folder outside the program
// (a file moved out of its way, a disk mounted again): while it is unusable,
// its state is asked for again now and then.
function watchFolder(storage: StorageInfo | null): void {
  clearTimeout(folderRecheck);
  if (!storage?.folderProblem) return;
  folderRecheck = setTimeout(() => {
    api
      .storageInfo()
      .then((next) => {
        useAppStore.setState({ storage: next });
        watchFolder(next);
      })
      .catch(() => watchFolder(storage));
  }, kFolderRecheckMs);
}

export const useAppStore = create<AppState>()((set, get) => ({
  ready: false,
  version: "",
  update: { state: "idle" },
  settings: null,
  status: null,
  counts: emptyCounts,
  games: [],
  storage: null,
  route: { name: "library" },
  backStack: [],
  forwardStack: [],
  query: { view: "all", sort: "newest", gameId: null, search: "" },
  clips: [],
  loading: true,
  selecting: false,
  selection: [],
  viewerId: null,
  sidebarCollapsed: readSidebarCollapsed(),
  importProgress: null,
  toasts: [],
  paletteOpen: false,
  confirm: null,

  init: () => runInit({ getState: get, setState: (partial) => set(partial) }),

  navigate: (route) => {
    const { route: current, backStack } = get();
    if (sameRoute(route, current)) return;
    set({
      route,
      backStack: [...backStack, current].slice(-kHistoryLimit),
      forwardStack: [],
      viewerId: null,
    });
  },

  back: () => {
    const { route, backStack, forwardStack } = get();
    if (backStack.length === 0) return;
    set({
      route: backStack[backStack.length - 1],
      backStack: backStack.slice(0, -1),
      forwardStack: [route, ...forwardStack],
      viewerId: null,
    });
  },

  forward: () => {
    const { route, backStack, forwardStack } = get();
    if (forwardStack.length === 0) return;
    set({
      route: forwardStack[0],
      backStack: [...backStack, route],
      forwardStack: forwardStack.slice(1),
      viewerId: null,
    });
  },

  setQuery: (patch) => {
    const { query } = get();
    const next = { ...query, ...patch };
    const changes: Partial<AppState> = { query: next };
    if (patch.view !== undefined && patch.view !== query.view) {
      anchor = null;
      Object.assign(changes, { selection: [], selecting: false });
    }
    // A list the page holds shows at once.
    const preview = listPreview(next);
    if (preview) {
      listed = next;
      const selection = keptSelection(changes.selection ?? get().selection, preview.clips);
      Object.assign(changes, { clips: preview.clips, loading: false, selection });
    }
    set(changes);
    // The answer follows, unless the list shown is the answer itself and no
    // change of the library has been reported since it was given.
    if (!preview?.exact || !libraryWatched()) void get().refreshLibrary();
  },

  refreshLibrary: () => {
    // The list asked for again while its answer is on its way (a change of
    // the library reported meanwhile) is asked for once that answer is in:
    // never two answers as long as the library at once.
    const query = get().query;
    if (asking && sameList(asking.query, query)) {
      asking.again = true;
      return asking.done;
    }
    const mine: Asking = { query, again: false, done: Promise.resolve() };
    asking = mine;
    mine.done = showList(query).then(() => {
      if (asking === mine) asking = null;
      return mine.again && sameList(get().query, query) ? get().refreshLibrary() : undefined;
    });
    return mine.done;
  },

  refreshMeta: async () => {
    try {
      const [counts, games, storage] = await Promise.all([
        api.libraryCounts(),
        api.listGames(),
        api.storageInfo().catch(() => null),
      ]);
      set({ counts, games, storage });
      watchFolder(storage);
    } catch {
      // Counts or games failed: keep what is shown.
    }
  },

  openViewer: (id) => set({ viewerId: id }),

  startSelecting: (id) => {
    anchor = id ?? null;
    set({ selecting: true, selection: id !== undefined ? [id] : [] });
  },

  toggleSelected: (id, shift) => {
    const { clips, selection } = get();
    if (shift && anchor !== null) {
      const from = clips.findIndex((c) => c.id === anchor);
      const to = clips.findIndex((c) => c.id === id);
      if (from >= 0 && to >= 0) {
        const [lo, hi] = from <= to ? [from, to] : [to, from];
        const have = new Set(selection);
        const added = clips
          .slice(lo, hi + 1)
          .map((c) => c.id)
          .filter((cid) => !have.has(cid));
        set({ selection: [...selection, ...added], selecting: true });
        return;
      }
    }
    anchor = id;
    const next = selection.includes(id) ? selection.filter((s) => s !== id) : [...selection, id];
    set({ selection: next, selecting: true });
  },

  selectAll: () => set({ selecting: true, selection: get().clips.map((c) => c.id) }),

  clearSelection: () => {
    anchor = null;
    set({ selecting: false, selection: [] });
  },

  saveSettings: async (mutator) => {
    const before = get().settings;
    if (!before) return;
    const next = mutator(structuredClone(before));
    const mine = ++saveCounter;
    set({ settings: next });
    try {
      const stored = await api.updateSettings(next);
      // Only the latest save may replace the settings.
      if (mine === saveCounter) set({ settings: stored });
      void get().refreshMeta();
    } catch (error) {
      if (mine === saveCounter) set({ settings: before });
      get().toast({ kind: "error", title: "toast.error", body: errorText(error) });
    }
  },

  setRecording: async (enabled) => {
    const settings = get().settings;
    if (!settings) return;
    set({ settings: { ...settings, recorder: { ...settings.recorder, recordingEnabled: enabled } } });
    try {
      await api.setRecording(enabled);
    } catch (error) {
      get().toast({ kind: "error", title: "toast.error", body: errorText(error) });
    }
  },

  setSession: async (active) => {
    try {
      await api.setSession(active);
    } catch (error) {
      get().toast({ kind: "error", title: "toast.sessionFailed", body: errorText(error) }, 8000);
    }
  },

  toast: (toast, durationMs = kDefaultToastMs) => {
    const id = ++toastCounter;
    set({ toasts: arrangeToasts([...get().toasts, { ...toast, id }]) });
    if (durationMs > 0) setTimeout(() => get().dismissToast(id), durationMs);
    return id;
  },

  updateToast: (id, patch) => {
    const { toasts } = get();
    if (!toasts.some((t) => t.id === id)) return;
    set({ toasts: toasts.map((t) => (t.id === id ? { ...t, ...patch, id } : t)) });
  },

  dismissToast: (id) => {
    const { toasts } = get();
    if (!toasts.some((t) => t.id === id)) return;
    set({ toasts: toasts.filter((t) => t.id !== id) });
  },

  setSidebarCollapsed: (collapsed) => {
    writeSidebarCollapsed(collapsed);
    set({ sidebarCollapsed: collapsed });
  },

  setPaletteOpen: (open) => set({ paletteOpen: open }),

  askConfirm: (request) => {
    get().confirm?.resolve(false);
    return new Promise<boolean>((resolvePromise) => {
      let settled = false;
      const pending: PendingConfirm = {
        ...request,
        resolve: (answer) => {
          if (settled) return;
          settled = true;
          if (get().confirm === pending) set({ confirm: null });
          resolvePromise(answer);
        },
      };
      set({ confirm: pending });
    });
  },
}));

export type AppStore = typeof useAppStore;

// Asks for the list of `asked` and shows it if it is still the query shown.
async function showList(asked: ClipQuery): Promise<void> {
  const { getState: get, setState: set } = useAppStore;
  const version = libraryVersion();
  let clips: Clip[];
  try {
    clips = await api.listClips(asked);
    if (!Array.isArray(clips)) throw new Error("list_clips gave no list");
  } catch {
    set({ loading: false });
    return;
  }
  // A reply to an older query never replaces the list of a newer one; it is
  // kept for a return to that query all the same.
  if (get().query !== asked) {
    lists.keep(asked, clips, version);
    return;
  }
  // A new answer to the list shown keeps the objects of the clips that did
  // not change; another list has nothing to share with it.
  if (listed && sameList(listed, asked)) clips = reuseClips(get().clips, clips);
  clips = lists.keep(asked, clips, version);
  listed = asked;
  const { selection } = get();
  const kept = keptSelection(selection, clips);
  if (kept !== selection) set({ clips, loading: false, selection: kept });
  else set({ clips, loading: false });
}
