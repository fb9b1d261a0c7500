// Settings changes that the settings view and the first-run dialog make the
// same way. Every one goes through the store's saveSettings, which applies it
// at once and sends the whole record.
import { api } from "../api/client";
import type { AppSettings, RecorderSettings } from "../api/types";
import { useAppStore } from "../store/appStore";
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
