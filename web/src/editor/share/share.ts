// Sharing a clip as a chat-sized copy. A screenshot, or a whole clip whose
// file already fits under the limit, goes to the clipboard as it is; anything
// else is re-encoded in the page by a module of its own, loaded on first use.
// Every copy is measured before it is handed out: one over the limit is made
// again lighter, down the planner's ladder, and refused when even the
// lightest rung does not fit.
import { api } from "../../api/client";
import type { Clip, ShareFile } from "../../api/types";
import { localeOf, translateUi } from "../../i18n/translate";
import { checkClipFile } from "../../lib/clipFile";
import { copyClipsToClipboard } from "../../lib/clipActions";
import { clipDisplayName, formatBytes, formatDuration } from "../../lib/format";
import { beginWork } from "../../lib/lostWork";
import { useAppStore } from "../../store/appStore";
import {
  fitsLimit,
  kFitFactor,
  kWholeTolerance,
  maxShareSeconds,
  nextShareStep,
  planShare,
  shareKey,
  type ShareAttempt,
  type SharePlan,
  type ShareSource,
} from "./sharePlan";

let busy = false;

/** Progress figures are shown at most this often. */
const kProgressEveryMs = 250;

function errorText(error: unknown): string {
  return error instanceof Error ? error.message : String(error);
}

function language(): string {
  return useAppStore.getState().settings?.language ?? "es";
}

export function shareSource(clip: Clip): ShareSource {
  return { width: clip.width ?? 1920, height: clip.height ?? 1080, fps: clip.fps ?? 60 };
}

export function shareClip(clip: Clip, range?: [number, number]): void {
  void runShare(clip, range);
}

/** Estimated time left, once enough is done to tell; as the export dialog reckons it. */
export function etaMs(fraction: number, elapsedMs: number): number | null {
  return fraction > 0.02 ? (elapsedMs / fraction) * (1 - fraction) : null;
}

/** The progress notice's body: the format, then the percentage and the time left once known. */
export function shareProgressBody(lang: string, plan: SharePlan, limitMb: number, fraction: number, elapsedMs: number): string {
  const parts = [`${plan.height}p${plan.fps}`, `${limitMb} MB`];
  if (fraction > 0) {
    parts.push(translateUi(lang, "share.percent", { percent: Math.floor(Math.min(1, fraction) * 100) }));
    const eta = etaMs(fraction, elapsedMs);
    if (eta !== null) parts.push(translateUi(lang, "editor.export.eta", { time: formatDuration(eta) }));
  }
  return parts.join(" · ");
}

/**
 * Each encode as a User Timing mark "share.attempt" whose detail holds the
 * plan, the bytes measured and the milliseconds it took: what a benchmark or
 * a profiler reads of the ladder.
 */
function markAttempt(plan: SharePlan, bytes: number, ms: number): void {
  try {
    performance.mark("share.attempt", { detail: { ...plan, bytes, ms } });
  } catch {
    // Without marks the figures are simply not kept.
  }
}

class ShareStopped extends Error {
  constructor() {
    super("stopped");
  }
}

/** The whole flow; resolves when its last notice is shown. */
export async function runShare(clip: Clip, range?: [number, number]): Promise<void> {
  const store = useAppStore.getState();
  if (clip.kind !== "clip") {
    await copyClipsToClipboard([clip.id], true);
    return;
  }
  if (busy) {
    store.toast({ kind: "info", title: "share.busy" }, 3500);
    return;
  }
  const lang = language();
  const locale = localeOf(lang);
  const limitMb = store.settings?.discordLimitMb ?? 10;
  const limitBytes = limitMb * 1_000_000;
  const duration = clip.durationMs / 1000;
  const [start, end] = range ?? [0, duration];
  const whole = start <= kWholeTolerance && end >= duration - kWholeTolerance;
  busy = true;
  try {
    // A clip whose file went away is said so before anything is copied or encoded.
    try {
      await checkClipFile(clip.path);
    } catch (error) {
      store.toast({ kind: "error", title: "share.failed", body: errorText(error) }, 7000);
      return;
    }
    if (whole && clip.sizeBytes > 0 && clip.sizeBytes <= limitBytes * kFitFactor) {
      try {
        await api.copyClips([clip.id]);
        store.toast({ kind: "success", title: "share.fits", vars: { size: formatBytes(clip.sizeBytes, locale) } }, 4500);
      } catch (error) {
        store.toast({ kind: "error", title: "toast.error", body: errorText(error) }, 6000);
      }
      return;
    }
    const source = shareSource(clip);
    const plan = planShare(end - start, source, limitBytes);
    if (!plan) {
      store.toast({ kind: "error", title: "share.tooLong", vars: { limit: limitMb, seconds: maxShareSeconds(source, limitBytes) } }, 8000);
      return;
    }
    await encodeToFit(clip, { start, end, whole }, plan, source, { lang, locale, limitMb, limitBytes });
  } finally {
    busy = false;
  }
}

interface Limits {
  lang: string;
  locale: string;
  limitMb: number;
  limitBytes: number;
}

async function encodeToFit(
  clip: Clip,
  span: { start: number; end: number; whole: boolean },
  first: SharePlan,
  source: ShareSource,
  { lang, locale, limitMb, limitBytes }: Limits,
): Promise<void> {
  const key = shareKey(clip.id, span.start, span.end, limitMb);
  const name = clipDisplayName(clip, (k, vars) => translateUi(lang, k, vars));
  const maxBytes = Math.floor(limitBytes * kFitFactor);
  const encoder = import("../Editor");
  encoder.catch(() => undefined);
  let stopped = false;
  const notice = useAppStore.getState().toast(
    {
      kind: "info",
      title: "share.preparing",
      body: shareProgressBody(lang, first, limitMb, 0, 0),
      progress: 0,
      action: {
        label: translateUi(lang, "share.cancel"),
        run: () => {
          // Also between two encodes, when no conversion runs to be cancelled.
          stopped = true;
          void encoder.then((m) => m.cancelEncode(), () => undefined);
        },
      },
    },
    0,
  );
  const endWork = beginWork("share");
  let plan = first;
  const attempts: ShareAttempt[] = [];
  try {
    let copy: ShareFile | null = null;
    while (!copy) {
      if (stopped) throw new ShareStopped();
      const answer = await api.shareBegin(key, name, maxBytes);
      if (answer.id === null || answer.id === undefined) {
        copy = answer; // an earlier copy, within the limit (the native side made sure)
        break;
      }
      const id = answer.id;
      const { encodeShare } = await encoder;
      if (stopped) {
        await api.exportAbort(id).catch(() => undefined);
        throw new ShareStopped();
      }
      const began = performance.now();
      let shown = 0;
      const written = await encodeShare(clip.path, id, plan, span.whole ? null : { start: span.start, end: span.end }, limitMb, (fraction) => {
        const now = performance.now();
        if (now - shown < kProgressEveryMs && fraction < 1) return;
        shown = now;
        useAppStore.getState().updateToast(notice, { progress: fraction, body: shareProgressBody(lang, plan, limitMb, fraction, now - began) });
      });
      let measured = written;
      if (fitsLimit(written, limitBytes)) {
        const done = await api.shareFinish(id);
        // The file as it lies on the disk is what counts.
        if (fitsLimit(done.sizeBytes, limitBytes)) copy = done;
        measured = done.sizeBytes;
      } else {
        await api.exportAbort(id).catch(() => undefined);
      }
      markAttempt(plan, measured, performance.now() - began);
      if (copy) break;
      attempts.push({ plan, bytes: measured });
      const step = nextShareStep(source, limitBytes, attempts);
      if (step.kind !== "retry") {
        useAppStore.getState().dismissToast(notice);
        useAppStore.getState().toast({ kind: "error", title: "share.tooBig", vars: { limit: limitMb } }, 9000);
        return;
      }
      plan = step.plan;
      useAppStore.getState().updateToast(notice, {
        title: "share.refitting",
        vars: { limit: limitMb },
        progress: 0,
        body: shareProgressBody(lang, plan, limitMb, 0, 0),
      });
    }
    useAppStore.getState().dismissToast(notice);
    await api.shareCopy(copy.path);
    const path = copy.path;
    useAppStore.getState().toast(
      {
        kind: "success",
        title: "share.ready",
        body: `${formatBytes(copy.sizeBytes, locale)} · ${plan.height}p${plan.fps}`,
        action: { label: translateUi(lang, "share.reveal"), run: () => void api.shareReveal(path).catch(() => undefined) },
      },
      7000,
    );
  } catch (error) {
    useAppStore.getState().dismissToast(notice);
    const module = await encoder.catch(() => null);
    if (error instanceof ShareStopped || module?.isCanceled(error)) {
      useAppStore.getState().toast({ kind: "info", title: "share.canceled" }, 3000);
    } else {
      const key = module && error instanceof module.ShareEncodeError ? error.key : null;
      useAppStore.getState().toast({ kind: "error", title: "share.failed", body: key ? translateUi(lang, key) : errorText(error) }, 7000);
    }
  } finally {
    endWork();
  }
}
