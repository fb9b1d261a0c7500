// What the settings pages compute from the settings, the recorder status,
// the storage figures and the update state. Plain functions, no React.
import type { Capabilities, CustomGame, GameSummary, RecorderStatus, StorageInfo, UpdateState } from "../../api/types";
import { encoderLabel } from "../../lib/format";

type T = (key: string, vars?: Record<string, unknown>) => string;

export const bufferLengths: readonly number[] = [30, 60, 120, 180, 300, 600];
export const resolutions: readonly number[] = [480, 720, 1080, 1440, 2160];
export const frameRates: readonly number[] = [30, 60, 120];
export const overlayCorners = ["topLeft", "topRight", "bottomLeft", "bottomRight"] as const;
/** Storage limits in units of 2^30 bytes; null is no limit. */
export const storageLimits: readonly (number | null)[] = [null, 25, 50, 100, 250, 500, 1000];
export const trashDayChoices: readonly number[] = [7, 14, 30, 60, 90];
export const discordLimits: readonly number[] = [10, 50, 500];
export const languages: readonly { value: string; label: string }[] = [
  { value: "es", label: "Español" },
  { value: "en", label: "English" },
];
export const importKinds = ["medal", "shadowplay", "gamebar"] as const;

export function resolutionLabel(height: number): string {
  if (height === 1440) return "1440p (2K)";
  if (height === 2160) return "2160p (4K)";
  return `${height}p`;
}

export function storageLimitLabel(limit: number | null, t: T): string {
  if (limit === null) return t("settings.storage.noLimit");
  if (limit === 1000) return "1 TB";
  return `${limit} GB`;
}

/** Buffer lengths a clip of `clipSeconds` can be cut from. */
export function bufferChoices(clipSeconds: number): number[] {
  return bufferLengths.filter((s) => s >= clipSeconds);
}

// Video at the chosen bitrate plus a fixed allowance for the audio tracks.
export function recordingBytesPerSecond(bitrateMbps: number): number {
  return (bitrateMbps * 1_000_000) / 8 + 60_000;
}

export function sessionBytesPerHour(bitrateMbps: number): number {
  return recordingBytesPerSecond(bitrateMbps) * 3600;
}

export function clipSizeBytes(bitrateMbps: number, clipSeconds: number): number {
  return recordingBytesPerSecond(bitrateMbps) * clipSeconds;
}

/** Memory the in-memory buffer takes, in MB. */
export function bufferMemoryMb(bitrateMbps: number, bufferSeconds: number): number {
  return Math.round((bitrateMbps * bufferSeconds) / 8);
}

/** The encoder the recorder uses, as shown on the quality page. */
export function encoderLine(status: RecorderStatus | null, t: T): string {
  const state = status?.state ?? null;
  if (state?.softwareEncoder) return t("settings.quality.cpu");
  const name = state?.encoder || status?.capabilities?.gpus?.[0]?.encoders?.[0];
  if (name) return encoderLabel(name);
  return t("settings.quality.encoderAuto");
}

export function isSoftwareEncoder(status: RecorderStatus | null): boolean {
  return status?.state?.softwareEncoder === true;
}

/** Widths, in percent, of the clips' share and of everything else on the disk. */
export function diskShares(storage: StorageInfo | null): { clips: number; other: number } {
  const total = storage?.totalBytes ?? 0;
  if (!storage || !(total > 0)) return { clips: 0, other: 0 };
  const other = Math.max(0, total - storage.freeBytes - storage.usedBytes);
  return { clips: (storage.usedBytes / total) * 100, other: (other / total) * 100 };
}

export function updateStateText(update: UpdateState, t: T): string {
  switch (update.state) {
    case "checking":
      return t("update.checking");
    case "upToDate":
      return t("update.upToDate");
    case "downloading":
      return update.progress >= 0
        ? t("update.downloading", { version: update.version, percent: Math.round(update.progress * 100) })
        : t("update.downloadingNoSize", { version: update.version });
    case "ready":
      return t("update.ready", { version: update.version });
    case "installing":
      return t("update.installing", { version: update.version });
    case "error":
      // The failure's own text is the transport's or the verifier's, often in
      // English: the page says what happened in the user's language and keeps
      // the detail for the tooltip (updateDetail).
      return t("update.error");
    default:
      return t("update.idle");
  }
}

/** The failure behind the error state, shown on hover; none otherwise. */
export function updateDetail(update: UpdateState): string | undefined {
  return update.state === "error" && update.message !== "" ? update.message : undefined;
}

/** States in which a new check makes no sense. */
export function updateBusy(update: UpdateState): boolean {
  return update.state === "checking" || update.state === "downloading" || update.state === "installing";
}

export function recorderLine(status: RecorderStatus | null, t: T): string {
  if (!status?.connected) return t("status.offline");
  const state = status.state?.state ?? "starting";
  return `${status.recorderVersion ?? ""} · ${t(`status.${state}`)}`;
}

function distinct(list: string[]): string[] {
  return list.filter((x, i) => list.indexOf(x) === i);
}

export function gpuNames(capabilities: Capabilities | null): string {
  return distinct((capabilities?.gpus ?? []).map((g) => g.name)).join(" · ");
}

export function encoderList(capabilities: Capabilities | null): string {
  const labels = distinct((capabilities?.gpus ?? []).flatMap((g) => g.encoders ?? []).map(encoderLabel));
  return labels.length > 0 ? labels.join(", ") : "—";
}

/** Games the user has recorded, without imported folders and the desktop. */
export function recordedGames(games: readonly GameSummary[]): GameSummary[] {
  return games.filter((g) => !g.gameId.startsWith("import:") && g.gameId !== "desktop");
}

/** The file name of an executable as typed or pasted (quotes and folders dropped), lower case. */
export function executableName(input: string): string {
  const text = input.trim().replace(/"/g, "").toLowerCase();
  const pieces = text.split(/[\\/]/);
  return pieces[pieces.length - 1].trim();
}

/**
 * The custom-game list after adding `name` with `exeInput`, or null when either
 * is empty. A game with the same executable is replaced and moves to the end.
 */
export function addCustomGame(list: readonly CustomGame[], name: string, exeInput: string): CustomGame[] | null {
  const trimmedName = name.trim();
  const exe = executableName(exeInput);
  if (trimmedName === "" || exe === "") return null;
  const hasExt = exe.endsWith(".exe");
  const id = hasExt ? exe.slice(0, -".exe".length) : exe;
  const entry: CustomGame = { id, name: trimmedName, exe: hasExt ? exe : `${exe}.exe` };
  return [...list.filter((g) => g.id !== id), entry];
}
