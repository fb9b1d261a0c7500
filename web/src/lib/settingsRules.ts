// Pure edits of the settings record shared by the settings view and the
// first-run dialog. Each takes the record as the store holds it at the moment
// of saving and gives the new one, so fields an edit does not name keep their
// latest values.
import type { AppSettings, Hotkeys, RecorderSettings } from "../api/types";

export type HotkeyName = keyof Hotkeys;

export const hotkeyNames: readonly HotkeyName[] = ["saveClip", "screenshot", "toggleRecording", "toggleSession"];

// The native side compares hotkeys the same way when it blanks repeats.
function hotkeyKey(text: string): string {
  return text.toLowerCase().replace(/ /g, "");
}

/** True when `text` is already held by another of the four hotkeys. */
export function isHotkeyTaken(hotkeys: Hotkeys, field: HotkeyName, text: string): boolean {
  if (text === "") return false;
  const wanted = hotkeyKey(text);
  return hotkeyNames.some((name) => name !== field && hotkeys[name] !== "" && hotkeyKey(hotkeys[name] ?? "") === wanted);
}

export type QualityPresetName = "light" | "balanced" | "high";

export interface QualityPreset {
  name: QualityPresetName;
  maxHeight: number;
  fps: number;
  bitrateMbps: number;
}

export const qualityPresets: readonly QualityPreset[] = [
  { name: "light", maxHeight: 720, fps: 30, bitrateMbps: 8 },
  { name: "balanced", maxHeight: 1080, fps: 60, bitrateMbps: 20 },
  { name: "high", maxHeight: 1440, fps: 60, bitrateMbps: 30 },
];

/** The first preset whose three values all match, or null (custom values). */
export function currentPreset(rec: Pick<RecorderSettings, "maxHeight" | "fps" | "bitrateMbps">): QualityPresetName | null {
  const found = qualityPresets.find((p) => p.maxHeight === rec.maxHeight && p.fps === rec.fps && p.bitrateMbps === rec.bitrateMbps);
  return found ? found.name : null;
}

export function withApp(settings: AppSettings, patch: Partial<AppSettings>): AppSettings {
  return { ...settings, ...patch };
}

export function withRec(settings: AppSettings, patch: Partial<RecorderSettings>): AppSettings {
  return { ...settings, recorder: { ...settings.recorder, ...patch } };
}

export function withHotkey(settings: AppSettings, field: HotkeyName, text: string): AppSettings {
  return withRec(settings, { hotkeys: { ...settings.recorder.hotkeys, [field]: text } });
}

// The buffer is never shorter than a clip; a shorter clip leaves it alone.
export function withClipLength(settings: AppSettings, seconds: number): AppSettings {
  return withRec(settings, { clipSeconds: seconds, bufferSeconds: Math.max(settings.recorder.bufferSeconds, seconds) });
}

export function withPreset(settings: AppSettings, name: QualityPresetName): AppSettings {
  const preset = qualityPresets.find((p) => p.name === name);
  if (!preset) return settings;
  return withRec(settings, { maxHeight: preset.maxHeight, fps: preset.fps, bitrateMbps: preset.bitrateMbps });
}

/** The list with `id` appended (once), or without any occurrence of it. */
export function withIdListed(list: readonly string[], id: string, listed: boolean): string[] {
  if (!listed) return list.filter((x) => x !== id);
  return list.includes(id) ? [...list] : [...list, id];
}
