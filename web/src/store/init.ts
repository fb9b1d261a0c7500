// Start-up: the first state in one call, then the native events turned into
// state changes and toasts.
import { api, backendEvents } from "../api/client";
import type { LibraryChange, Warning } from "../api/types";
import { localeOf, translateUi } from "../i18n/translate";
import { formatBytes } from "../lib/format";
import { noteLibraryChanged, watchLibrary } from "./libraryVersion";
import type { AppState, ToastInput } from "./types";
/** What start-up needs of the store: read the state, merge fields into it. */
export interface Store {
  getState: () => AppState;
  setState: (partial: Partial<AppState>) => void;
}

export const kLibraryReloadMs = 120;
export const kHotkeyGatherMs = 400;
const kHotkeyWarning = /^(?:No se pudo registrar la tecla|Couldn't register the key) (.+?):/;

// Lives as long as the page: init runs once per load.
let libraryTimer: ReturnType<typeof setTimeout> | undefined;
let encoderFallbackShown = false;
let hotkeyTimer: ReturnType<typeof setTimeout> | undefined;
const pendingKeys: string[] = [];
let started = false;

function savedToast(change: LibraryChange): { toast: ToastInput; ms: number } | null {
  const clip = change.clip;
  if (!clip) return null;
  switch (change.reason) {
    case "clipSaved":
      return { toast: { kind: "saved", title: clip.trigger === "auto" ? "toast.savedAuto" : "toast.saved", clip }, ms: 5000 };
    case "sessionSaved":
      return { toast: { kind: "saved", title: "toast.sessionSaved", clip }, ms: 6000 };
    case "screenshotSaved":
      return { toast: { kind: "saved", title: "toast.screenshot", clip }, ms: 3500 };
    default:
      return null;
  }
}

// The "saving the clip" sign of "Save clip now" gives way to what happened.
function endSaving(store: Store): void {
  const state = store.getState();
  for (const toast of state.toasts) if (toast.tag === "saving") state.dismissToast(toast.id);
}

function onLibraryChanged(store: Store, change: LibraryChange): void {
  noteLibraryChanged();
  clearTimeout(libraryTimer);
  libraryTimer = setTimeout(() => {
    void store.getState().refreshLibrary();
    void store.getState().refreshMeta();
  }, kLibraryReloadMs);
  const saved = savedToast(change);
  if (change.reason === "clipSaved") endSaving(store);
  if (saved) store.getState().toast(saved.toast, saved.ms);
  const freed = storageFreedToast(store, change);
  if (freed) store.getState().toast(freed, 10000);
}

// The storage limit deleted clips for good: the window says so itself (the
// desktop notification needs a notification service), with what really went.
function storageFreedToast(store: Store, change: LibraryChange): ToastInput | null {
  if (change.reason !== "storageLimit" || !change.count) return null;
  const locale = localeOf(store.getState().settings?.language ?? "es");
  return {
    kind: "info",
    title: "toast.storageFreed",
    vars: { count: change.count, size: formatBytes(change.bytes ?? 0, locale) },
  };
}

function flushHotkeyWarnings(store: Store): void {
  const keys = pendingKeys.splice(0);
  if (keys.length === 0) return;
  const state = store.getState();
  const language = state.settings?.language ?? "es";
  state.toast(
    {
      kind: "info",
      title: "warning.hotkeysBusy",
      body: keys.join(" · "),
      action: {
        label: translateUi(language, "warning.hotkeysFix"),
        run: () => store.getState().navigate({ name: "settings", section: "hotkeys" }),
      },
    },
    9000,
  );
}

function onWarning(store: Store, warning: Warning): void {
  if (warning.kind === "encoderFallback") {
    if (encoderFallbackShown) return;
    encoderFallbackShown = true;
    store.getState().toast({ kind: "info", title: "warning.encoderFallback", body: warning.message }, 9000);
    return;
  }
  const match = kHotkeyWarning.exec(warning.message ?? "");
  if (match) {
    if (!pendingKeys.includes(match[1])) pendingKeys.push(match[1]);
    clearTimeout(hotkeyTimer);
    hotkeyTimer = setTimeout(() => flushHotkeyWarnings(store), kHotkeyGatherMs);
    return;
  }
  store.getState().toast({ kind: "info", title: `warning.${warning.kind}`, body: warning.message }, 7000);
}

export async function runInit(store: Store): Promise<void> {
  // Once per page load, even when a development double-mount calls it twice.
  if (started) return;
  started = true;
  let boot;
  try {
    boot = await api.bootstrap();
  } catch {
    // No retry and no message: the frame stays empty.
    return;
  }
  store.setState({ version: boot.version, settings: boot.settings, status: boot.status, counts: boot.counts, ready: true });
  // Listening to the library's changes before its list is asked for makes
  // that list one every later change reaches: the views and sorts worked out
  // from it need no answer of their own.
  await backendEvents
    .onLibrary((change) => onLibraryChanged(store, change))
    .then(() => watchLibrary(true))
    .catch(() => undefined);
  // The first cards come first: the counts, the games and the storage
  // figures (the bootstrap's counts are shown meanwhile) are asked for once
  // the first list is in, so their work on both sides never delays it.
  void store
    .getState()
    .refreshLibrary()
    .finally(() => void store.getState().refreshMeta());

  await backendEvents.onStatus((status) => store.setState({ status })).catch(() => undefined);
  try {
    store.setState({ update: await api.updateState() });
  } catch {
    // Keep the previous update state.
  }
  await backendEvents.onUpdate((update) => store.setState({ update })).catch(() => undefined);
  await backendEvents
    .onImport((progress) => {
      store.setState({ importProgress: progress.finished ? null : progress });
      if (!progress.finished) return;
      // A run that found nothing to import (a folder already imported, or one
      // without videos) still answers the user who started it.
      if (progress.total > 0) {
        store.getState().toast({ kind: "success", title: "settings.import.done", vars: { count: progress.imported } });
      } else {
        store.getState().toast({ kind: "info", title: "settings.import.nothingNew" });
      }
    })
    .catch(() => undefined);
  await backendEvents
    .onClipNotStored((clip) =>
      store.getState().toast({ kind: "error", title: "toast.notStored", body: clip.reason }, 9000),
    )
    .catch(() => undefined);
  await backendEvents
    .onClipFailed((failure) => {
      endSaving(store);
      store.getState().toast({ kind: "error", title: "toast.failed", body: failure.reason }, 6000);
      // The reason may be the clip folder: the status and the storage page say so until it is mended.
      void store.getState().refreshMeta();
    })
    .catch(() => undefined);
  await backendEvents
    .onSessionFailed((failure) => {
      store.getState().toast({ kind: "error", title: "toast.sessionFailed", body: failure.reason }, 8000);
      void store.getState().refreshMeta();
    })
    .catch(() => undefined);
  await backendEvents.onWarning((warning) => onWarning(store, warning)).catch(() => undefined);
  await backendEvents.onSettings((settings) => store.setState({ settings })).catch(() => undefined);
}

/** Test hook: forget the page-lifetime values. */
export function resetInitState(): void {
  clearTimeout(libraryTimer);
  clearTimeout(hotkeyTimer);
  libraryTimer = undefined;
  hotkeyTimer = undefined;
  encoderFallbackShown = false;
  pendingKeys.length = 0;
  started = false;
}
