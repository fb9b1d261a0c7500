// Settings changes that the settings view and the first-run dialog make the
// same way. Every one goes through the store's saveSettings, which applies it
// at once and sends the whole record.
import { api } from "../api/client";
import type { AppSettings, RecorderSettings } from "../api/types";
import { localeOf } from "../i18n/translate";
import { useAppStore } from "../store/appStore";
import { formatBytes } from "./format";
import {
  isHotkeyTaken,
  withApp,
  withClipLength,
  withHotkey,
  withPreset,
  withRec,
  type HotkeyName,
  type QualityPresetName,
} from "./settingsRules";

export function saveApp(patch: Partial<AppSettings>): Promise<void> {
  return useAppStore.getState().saveSettings((s) => withApp(s, patch));
}

export function saveRec(patch: Partial<RecorderSettings>): Promise<void> {
  return useAppStore.getState().saveSettings((s) => withRec(s, patch));
}

/** Saves one hotkey unless another action already holds it (then an error toast, nothing saved). */
export function changeHotkey(field: HotkeyName, text: string): void {
  const store = useAppStore.getState();
  if (!store.settings) return;
  if (isHotkeyTaken(store.settings.recorder.hotkeys, field, text)) {
    store.toast({ kind: "error", title: "settings.hotkeys.taken" });
    return;
  }
  void store.saveSettings((s) => withHotkey(s, field, text));
}

export function chooseClipLength(seconds: number): void {
  void useAppStore.getState().saveSettings((s) => withClipLength(s, seconds));
}

export function chooseQualityPreset(name: QualityPresetName): void {
  void useAppStore.getState().saveSettings((s) => withPreset(s, name));
}

/** Asks for a new clip folder starting at the current one; a cancelled picker changes nothing. */
export async function chooseClipFolder(title: string): Promise<void> {
  const current = useAppStore.getState().settings?.recorder.clipFolder;
  let chosen: string | null;
  try {
    chosen = await api.pickFolder(title, current);
  } catch (error) {
    useAppStore.getState().toast({ kind: "error", title: "toast.error", body: String(error) });
    return;
  }
  if (chosen === null) return;
  await saveRec({ clipFolder: chosen });
}

// Only the latest choice of a storage limit may be saved: an earlier one
// still waiting for its preview or its answer is dropped.
let storageLimitChoice = 0;

/**
 * Saves a storage limit (units of 2^30 bytes; null for none). When the next
 * saved clip would delete clips under it, the user is told how many and how
 * much first, and nothing is saved unless they agree. A preview that cannot
 * be had saves nothing either: the limit never deletes without asking.
 */
export async function chooseStorageLimit(limit: number | null, limitLabel: string): Promise<void> {
  const choice = ++storageLimitChoice;
  const store = useAppStore.getState();
  if (limit !== null) {
    let preview;
    try {
      preview = await api.storageLimitPreview(limit);
    } catch (error) {
      if (choice === storageLimitChoice) store.toast({ kind: "error", title: "toast.error", body: String(error) });
      return;
    }
    if (choice !== storageLimitChoice) return;
    if (preview.clips > 0) {
      const locale = localeOf(useAppStore.getState().settings?.language ?? "es");
      const agreed = await store.askConfirm({
        title: "settings.storage.limitAsk.title",
        body: "settings.storage.limitAsk.body",
        action: "settings.storage.limitAsk.action",
        vars: {
          count: preview.clips,
          size: formatBytes(preview.bytes, locale),
          used: formatBytes(preview.usedBytes, locale),
          limit: limitLabel,
        },
      });
      if (!agreed || choice !== storageLimitChoice) return;
    }
  }
  await saveApp({ storageLimitGb: limit });
}
