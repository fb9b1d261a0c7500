// What the title bar and the record popover say about the recorder, as pure
// functions of the last status and settings.
import type { AppSettings, RecorderStatus, SessionStatus, StateEvent } from "../../api/types";
import { encoderLabel, formatBytes } from "../../lib/format";

type T = (key: string, vars?: Record<string, string | number>) => string;

export interface StatusFace {
  /** "rec-dot" for the breathing dot, else the status dot's classes. */
  dot: string;
  label: string;
  value: string;
}

export function statusFace(status: RecorderStatus | null, t: T, folderProblem: string | null = null): StatusFace {
  if (!status || !status.connected) return { dot: "rec-status__dot rec-status__dot--error", label: t("status.offline"), value: "TALVO" };
  // Whatever the recorder does, nothing it records can be kept: say so first.
  if (folderProblem) return { dot: "rec-status__dot rec-status__dot--error", label: t("status.folderProblem"), value: t("status.folderUnusable") };
  const state = status.state;
  // The recorder's own state decides, a full recording or not: the REC
  // button beside it shows the full recording.
  switch (state?.state) {
    case "recording": {
      const game = state.game;
      const value = !game ? t("status.recording") : game.id === "desktop" ? t("status.desktop") : game.name;
      return { dot: "rec-dot", label: t("status.recording"), value };
    }
    case "paused":
      return { dot: "rec-status__dot rec-status__dot--paused", label: t("rec.title"), value: t("status.paused") };
    case "error":
      return { dot: "rec-status__dot rec-status__dot--error", label: t("status.error"), value: state.message ?? "" };
    case "idle":
      return { dot: "rec-status__dot", label: t("rec.title"), value: t("status.idle") };
    default:
      return { dot: "rec-status__dot", label: t("rec.title"), value: t("status.starting") };
  }
}

/**
 * The target card's hint when nothing is being recorded: it promises that
 * recording starts by itself only while background recording is on (the
 * switch, and the recorder's own state).
 */
export function targetHint(status: RecorderStatus | null, settings: AppSettings, t: T): string {
  const paused = !settings.recorder.recordingEnabled || (status?.connected === true && status.state?.state === "paused");
  return t(paused ? "rec.pausedHint" : "rec.noTarget");
}

/** The state record while the recorder records; paused does not count. */
export function liveState(status: RecorderStatus | null): StateEvent | null {
  return status?.state?.state === "recording" ? status.state : null;
}

/**
 * Whether the full-recording button can act: stopping always can; starting
 * needs a connected recorder that is not paused (it would record while every
 * control says recording is paused).
 */
export function sessionAction(status: RecorderStatus | null): { enabled: boolean; paused: boolean } {
  if (!status?.connected) return { enabled: false, paused: false };
  if (status.state?.session) return { enabled: true, paused: false };
  const paused = status.state?.state === "paused";
  return { enabled: !paused, paused };
}

export function currentSession(status: RecorderStatus | null): SessionStatus | null {
  return status?.connected ? (status.state?.session ?? null) : null;
}

export function qualityValue(settings: AppSettings): string {
  const r = settings.recorder;
  return `${r.maxHeight}p ${r.fps} fps · ${r.bitrateMbps} Mbps`;
}

export function micValue(settings: AppSettings, status: RecorderStatus | null, t: T): string {
  const audio = settings.recorder.audio;
  if (!audio.micEnabled) return t("rec.micOff");
  const device = status?.capabilities?.audioInputs.find((d) => d.id === audio.micDevice);
  return device?.name ?? t("settings.audio.default");
}

export function encoderValue(status: RecorderStatus | null): string {
  const name = status?.state?.encoder ?? status?.capabilities?.gpus[0]?.encoders[0];
  return name ? encoderLabel(name) : "—";
}

export function perfLine(status: RecorderStatus | null, t: T): string | null {
  const perf = status?.perf;
  if (!liveState(status) || !perf) return null;
  return t("rec.perf", {
    fps: perf.captureFps.toFixed(0),
    latency: perf.encodeLatencyMs.toFixed(1),
    buffer: perf.bufferSeconds.toFixed(0),
  });
}

export function fileName(path: string): string {
  const parts = path.split(/[\\/]/);
  return parts[parts.length - 1];
}

export function sessionMeta(session: SessionStatus, locale: string, t: T): string {
  const parts = [formatBytes(session.bytes, locale)];
  if (session.part > 1) parts.push(t("session.part", { n: session.part }));
  parts.push(session.path ? fileName(session.path) : t("session.waiting"));
  return parts.filter((p) => p !== "").join(" · ");
}
