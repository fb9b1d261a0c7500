// The export dialog: destination, options and estimate, then the running
// export with its progress and cancel button.
import { AlertCircle } from "lucide-react";
import { useEffect, useMemo, useRef, useState } from "react";
import { api, inDesktopShell } from "../../api/client";
import type { Clip } from "../../api/types";
import { Segmented } from "../../components/controls";
import { useDialogFocus } from "../../components/dialogFocus";
import { translateUi } from "../../i18n/translate";
import { useT } from "../../i18n/useT";
import { copyClipsToClipboard } from "../../lib/clipActions";
import { beginWork } from "../../lib/lostWork";
import { formatBytes, formatDuration } from "../../lib/format";
import { useAppStore } from "../../store/appStore";
import { errorText } from "../media/clipMedia";
import { pickAudioCodec } from "../media/codecs";
import {
  ExportCanceled,
  ExportError,
  ExportTooBig,
  estimateExportBytes,
  hasAudibleItems,
  runExport,
  type ExportOptions,
  type ExportProgress,
  type Quality,
} from "./export";
import { exportSize, largestSourceSide } from "../model/history";
import { reframe, updateProject } from "../model/operations";
import { coverScale, findMedia, projectDuration } from "../model/timing";
import { childPath } from "../model/project";
import { fitsLimit, kFitFactor, maxShareSeconds, nextShareStep, planShare, type ShareAttempt, type SharePlan } from "../share/sharePlan";
import { flushSave, pause, useEditorStore } from "../store/editorStore";

export const kExportPrefsKey = "talvo.export";
export const kResolutions = [720, 1080, 1440, 2160] as const;
export const kDestinations = ["custom", "youtube", "shorts", "discord"] as const;
export type Destination = (typeof kDestinations)[number];

export interface ExportPrefs {
  shortSide?: number;
  fps?: number;
  quality?: Quality;
  dest?: Destination;
}

export function loadExportPrefs(): ExportPrefs {
  try {
    const text = globalThis.localStorage?.getItem(kExportPrefsKey);
    if (!text) return {};
    const value = JSON.parse(text) as unknown;
    return typeof value === "object" && value !== null && !Array.isArray(value) ? (value as ExportPrefs) : {};
  } catch {
    return {};
  }
}

export function saveExportPrefs(prefs: ExportPrefs): void {
  try {
    globalThis.localStorage?.setItem(kExportPrefsKey, JSON.stringify(prefs));
  } catch {
    // The dialog still works; it just forgets the choice.
  }
}

/** Highest resolution worth offering for the project's sources. */
export function exportCap(largest: number): number {
  return Math.max(720, largest || 1080);
}

export function bestResolution(cap: number): number {
  return cap >= 1440 ? 1440 : cap >= 1080 ? 1080 : 720;
}

export function initialShortSide(saved: number | undefined, cap: number): number {
  if (saved !== undefined && (kResolutions as readonly number[]).includes(saved) && saved <= cap) return saved;
  return cap >= 1080 ? 1080 : 720;
}

/**
 * The frame the summary names. Shorts are vertical: a project in another
 * format is shown as it will be once "make vertical" is pressed, since the
 * export cannot start before.
 */
export function summarySize(dest: Destination, aspect: string, shortSide: number): { width: number; height: number } {
  return exportSize(dest === "shorts" ? "9:16" : aspect, shortSide);
}

type AudioAnswer = "checking" | "aac" | "opus" | null;

/** The Discord destination's options for one plan of the share planner. */
export function discordOptions(plan: SharePlan): ExportOptions {
  return { shortSide: plan.height, fps: plan.fps, quality: "balanced", videoBitrate: Math.floor(plan.videoBitrate * 0.95), audioBitrate: plan.audioBitrate };
}

export function ExportDialog({ onClose }: { onClose: () => void }) {
  const t = useT();
  const project = useEditorStore((s) => s.history.present);
  const settings = useAppStore((s) => s.settings);
  const cap = exportCap(largestSourceSide(project));
  const best = bestResolution(cap);
  const limit = settings?.discordLimitMb ?? 10;
  const limitBytes = limit * 1_000_000;
  const audible = hasAudibleItems(project);
  const duration = projectDuration(project);
  const [prefs] = useState(loadExportPrefs);
  const [custom, setCustom] = useState(() => ({
    shortSide: initialShortSide(prefs.shortSide, cap),
    fps: project.fps as number,
    quality: (prefs.quality ?? "balanced") as Quality,
  }));
  const [dest, setDest] = useState<Destination>(() => (kDestinations.includes(prefs.dest as Destination) ? (prefs.dest as Destination) : "custom"));
  const [picked, setPicked] = useState(false);
  const [audio, setAudio] = useState<AudioAnswer>(inDesktopShell ? "checking" : null);
  const [phase, setPhase] = useState<"setup" | "running">("setup");
  const [progress, setProgress] = useState<ExportProgress>({ fraction: 0, elapsedMs: 0, etaMs: null });
  const [error, setError] = useState<string | null>(null);
  // The format of a Discord export made again because the last one did not fit.
  const [refit, setRefit] = useState<SharePlan | null>(null);
  const abort = useRef<AbortController | null>(null);
  const box = useRef<HTMLDivElement>(null);
  useDialogFocus(box);
  const phaseRef = useRef(phase);
  phaseRef.current = phase;

  useEffect(() => {
    if (!inDesktopShell) return;
    let live = true;
    pickAudioCodec().then(
      (codec) => live && setAudio(codec),
      () => live && setAudio(null),
    );
    return () => {
      live = false;
    };
  }, []);

  useEffect(() => {
    const onKey = (e: KeyboardEvent) => {
      const target = e.target as HTMLElement | null;
      const inField = target?.tagName === "INPUT" || target?.tagName === "TEXTAREA";
      if (!inField) e.stopPropagation();
      if (e.key === "Escape" && phaseRef.current === "setup") {
        e.preventDefault();
        onClose();
      }
    };
    const swallow = (e: MouseEvent) => {
      if (e.button === 3 || e.button === 4) {
        e.preventDefault();
        e.stopPropagation();
      }
    };
    window.addEventListener("keydown", onKey, true);
    window.addEventListener("mousedown", swallow, true);
    window.addEventListener("mouseup", swallow, true);
    return () => {
      window.removeEventListener("keydown", onKey, true);
      window.removeEventListener("mousedown", swallow, true);
      window.removeEventListener("mouseup", swallow, true);
    };
  }, [onClose]);

  // The planner reads the frame as landscape (its rungs are heights of the
  // short side); the "too long" hint must read it the same way to name the
  // point where the plan runs out.
  const shareSource = useMemo(() => {
    const s = exportSize(project.aspect, Math.min(1080, cap));
    return { width: Math.max(s.width, s.height), height: Math.min(s.width, s.height), fps: project.fps };
  }, [project.aspect, project.fps, cap]);
  const plan = useMemo(() => planShare(duration, shareSource, limitBytes), [shareSource, duration, limitBytes]);

  const vertical = project.aspect === "9:16";
  let options: ExportOptions | null;
  switch (dest) {
    case "custom":
      options = { ...custom };
      break;
    case "youtube":
      options = { shortSide: best, fps: project.fps, quality: "high" };
      break;
    case "shorts":
      options = { shortSide: Math.min(1080, best), fps: project.fps, quality: "high" };
      break;
    case "discord":
      options = plan ? discordOptions(plan) : null;
      break;
  }
  const blocked = (dest === "shorts" && !vertical) || !options;
  const shown = summarySize(dest, project.aspect, options?.shortSide ?? custom.shortSide);
  const folder = settings?.recorder?.clipFolder ? childPath(settings.recorder.clipFolder, "Ediciones") : "Ediciones";

  const makeVertical = () =>
    useEditorStore.getState().commit((p) =>
      reframe(updateProject(p, { aspect: "9:16" }), "fill", (item) => {
        const m = "mediaId" in item ? findMedia(p, item.mediaId) : undefined;
        return m ? coverScale(m.width, m.height, "9:16") : 1;
      }),
    );

  const start = async () => {
    if (!inDesktopShell) {
      setError(t("editor.export.demo"));
      return;
    }
    if (!options || blocked) return;
    saveExportPrefs({ ...custom, dest, shortSide: picked ? custom.shortSide : (prefs.shortSide ?? custom.shortSide) });
    const store = useEditorStore.getState();
    const snapshot = store.history.present;
    if (dest === "custom" && (custom.fps === 30 || custom.fps === 60) && custom.fps !== snapshot.fps) {
      store.commit((p) => updateProject(p, { fps: custom.fps as 30 | 60 }));
    }
    pause();
    setError(null);
    await flushSave();
    const controller = new AbortController();
    abort.current = controller;
    setProgress({ fraction: 0, elapsedMs: 0, etaMs: null });
    setRefit(null);
    setPhase("running");
    const toast = useAppStore.getState().toast;
    const locale = t.locale;
    const endWork = beginWork("export");
    try {
      // The Discord copy is measured before it becomes a clip, made again
      // lighter while it does not fit, and refused when nothing fits.
      const exportToFit = async (first: SharePlan): Promise<Clip> => {
        const attempts: ShareAttempt[] = [];
        for (let current = first; ; ) {
          try {
            const run = { ...discordOptions(current), maxBytes: Math.floor(limitBytes * kFitFactor) };
            return (await runExport(snapshot, store.name, run, setProgress, controller.signal)).clip;
          } catch (failure) {
            if (!(failure instanceof ExportTooBig)) throw failure;
            attempts.push({ plan: current, bytes: failure.bytes });
            const step = nextShareStep(shareSource, limitBytes, attempts);
            if (step.kind !== "retry") throw new ExportError("editor.export.discordTooBig");
            current = step.plan;
            setRefit(current);
            setProgress({ fraction: 0, elapsedMs: 0, etaMs: null });
          }
        }
      };
      const clip =
        dest === "discord" && plan
          ? await exportToFit(plan)
          : (await runExport(snapshot, store.name, options, setProgress, controller.signal)).clip;
      if (dest === "discord") {
        const fits = fitsLimit(clip.sizeBytes, limitBytes);
        const copied = fits && (await api.copyClips([clip.id]).then(() => true, () => false));
        toast(
          copied
            ? { kind: "saved", title: "editor.export.discordReady", clip, vars: { size: formatBytes(clip.sizeBytes, locale), limit } }
            : fits
              ? { kind: "saved", title: "editor.export.done", clip }
              : { kind: "info", title: "editor.export.discordOver", clip, vars: { size: formatBytes(clip.sizeBytes, locale), limit } },
          9000,
        );
      } else {
        const lang = useAppStore.getState().settings?.language ?? "es";
        toast({ kind: "saved", title: "editor.export.done", clip, action: { label: translateUi(lang, "editor.export.copy"), run: () => void copyClipsToClipboard([clip.id]) } }, 9000);
      }
      onClose();
    } catch (failure) {
      if (failure instanceof ExportCanceled) {
        toast({ kind: "info", title: "editor.export.canceled" });
        onClose();
        return;
      }
      setPhase("setup");
      setError(failure instanceof ExportError ? t(failure.key, { name: failure.detail ?? "", limit }) : errorText(failure));
    } finally {
      endWork();
    }
  };

  const percent = Math.floor(progress.fraction * 100);
  return (
    <div className="dialog-backdrop" onMouseDown={(e) => e.target === e.currentTarget && phase === "setup" && onClose()}>
      <div ref={box} className="dialog export" role="dialog" aria-modal="true" aria-label={t("editor.export.title")}>
        <h2>{t("editor.export.title")}</h2>
        {phase === "setup" ? (
          <>
            <div className="export__dests" role="radiogroup" aria-label={t("editor.export.destination")}>
              {kDestinations.map((d) => (
                <button key={d} type="button" role="radio" className="export-dest" aria-checked={d === dest} onClick={() => setDest(d)}>
                  <strong>{t(`editor.export.dest.${d}`)}</strong>
                  <span>{t(`editor.export.dest.${d}Hint`, d === "discord" ? { limit } : undefined)}</span>
                </button>
              ))}
            </div>
            {dest === "shorts" && !vertical && (
              <div className="export__fix">
                <p className="export__note export__note--warn">{t("editor.export.needsVertical")}</p>
                <button type="button" className="btn" onClick={makeVertical}>
                  {t("editor.export.makeVertical")}
                </button>
              </div>
            )}
            {dest === "discord" && !plan && (
              <p className="export__note export__note--warn">
                {t("editor.export.tooLong", { limit, seconds: maxShareSeconds(shareSource, limitBytes) })}
              </p>
            )}
            {dest === "custom" && (
              <div className="export__rows">
                <div className="export__row">
                  <span>{t("editor.export.resolution")}</span>
                  <div className="segmented" role="radiogroup" aria-label={t("editor.export.resolution")}>
                    {kResolutions.map((r) => (
                      <button
                        key={r}
                        type="button"
                        role="radio"
                        aria-checked={custom.shortSide === r}
                        disabled={r > cap}
                        onClick={() => {
                          setCustom((c) => ({ ...c, shortSide: r }));
                          setPicked(true);
                        }}
                      >
                        {r}p
                      </button>
                    ))}
                  </div>
                </div>
                {cap < 1440 && <p className="export__note">{t("editor.export.capped", { p: cap >= 1080 ? 1080 : 720 })}</p>}
                {custom.shortSide === 2160 && <p className="export__note">{t("editor.export.slow4k")}</p>}
                <div className="export__row">
                  <span>{t("editor.export.fps")}</span>
                  <Segmented<number>
                    label={t("editor.export.fps")}
                    value={custom.fps}
                    options={[
                      { value: 30, label: "30 fps" },
                      { value: 60, label: "60 fps" },
                    ]}
                    onChange={(fps) => setCustom((c) => ({ ...c, fps }))}
                  />
                </div>
                <div className="export__row">
                  <span>{t("editor.export.quality")}</span>
                  <Segmented<Quality>
                    label={t("editor.export.quality")}
                    value={custom.quality}
                    options={(["light", "balanced", "high"] as const).map((q) => ({ value: q, label: t(`editor.export.quality.${q}`) }))}
                    onChange={(quality) => setCustom((c) => ({ ...c, quality }))}
                  />
                </div>
              </div>
            )}
            {options && (
              <div className="export__summary">
                {t("editor.export.estimate", {
                  w: shown.width,
                  h: shown.height,
                  duration: formatDuration(duration * 1000),
                  size: formatBytes(estimateExportBytes(project, options), t.locale),
                })}
                {dest !== "custom" && ` · ${options.fps} fps`}
              </div>
            )}
            <p className="export__note">{t("editor.export.dest", { folder })}</p>
            {audible && audio === "opus" && <p className="export__note export__note--warn">{t("editor.export.opus")}</p>}
            {error && (
              <div className="export__error" role="alert">
                <AlertCircle />
                <span>{error}</span>
              </div>
            )}
            <div className="rename__actions">
              <button type="button" className="btn btn--ghost" onClick={onClose}>
                {t("common.cancel")}
              </button>
              <button
                type="button"
                className="btn btn--primary"
                disabled={duration <= 0 || blocked || (audible && audio === "checking")}
                onClick={() => void start()}
              >
                {t("editor.export.start")}
              </button>
            </div>
          </>
        ) : (
          <>
            <div className="export__progress" role="progressbar" aria-valuenow={percent} aria-label={t("editor.export.progress", { percent })}>
              <span style={{ width: `${percent}%` }} />
            </div>
            <div className="export__status">
              <span>{progress.fraction > 0 ? t("editor.export.progress", { percent }) : t("editor.export.preparing")}</span>
              <span>
                {progress.etaMs === null
                  ? t("editor.export.elapsed", { time: formatDuration(progress.elapsedMs) })
                  : t("editor.export.eta", { time: formatDuration(progress.etaMs) })}
              </span>
            </div>
            {refit && <p className="export__note export__note--warn">{t("editor.export.refit", { limit, p: refit.height, fps: refit.fps })}</p>}
            <p className="export__note">{t("editor.export.keepOpen")}</p>
            <div className="rename__actions">
              <button type="button" className="btn" onClick={() => abort.current?.abort()}>
                {t("editor.export.cancel")}
              </button>
            </div>
          </>
        )}
      </div>
    </div>
  );
}
