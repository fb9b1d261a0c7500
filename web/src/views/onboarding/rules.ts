// The first-run dialog's choices: which found folders start ticked, how
// ticking changes the list, which preset shows as chosen, and the imports
// that run once the user is done.
import type { Hotkeys, ImportSource, RecorderSettings } from "../../api/types";
import { currentPreset, type QualityPresetName } from "../../lib/settingsRules";

export const kSteps = 4;

/** The folders of the other recorder most users come from start ticked, in detection order. */
export function initiallyChosen(sources: readonly ImportSource[]): string[] {
  return sources.filter((s) => s.kind === "medal").map((s) => s.path);
}

/** Ticking appends the path (once); unticking removes it. */
export function withChosen(chosen: readonly string[], path: string, ticked: boolean): string[] {
  const rest = chosen.filter((p) => p !== path);
  return ticked ? [...rest, path] : rest;
}

/** The dialog has no custom choice: values that match no preset show as balanced. */
export function shownPreset(rec: Pick<RecorderSettings, "maxHeight" | "fps" | "bitrateMbps">): QualityPresetName {
  return currentPreset(rec) ?? "balanced";
}

/** The key the last step tells the user to press: the clip hotkey, F8 while none is set. */
export function readyKey(hotkeys: Hotkeys): string {
  return hotkeys.saveClip || "F8";
}

/**
 * Imports the folders one after another, each started when the previous one
 * has ended; a failure is reported and the rest still run.
 */
export async function importInOrder(
  paths: readonly string[],
  importFolder: (path: string) => Promise<unknown>,
  onError: (error: unknown) => void,
): Promise<void> {
  for (const path of paths) {
    try {
      await importFolder(path);
    } catch (error) {
      onError(error);
    }
  }
}
