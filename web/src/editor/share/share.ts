// Sharing a clip as a chat-sized copy. A screenshot, or a whole clip whose
// file already fits under the limit, goes to the clipboard as it is; anything
// else is re-encoded in the page by a module of its own, loaded on first use.
import { api } from "../../api/client";
import type { Clip } from "../../api/types";
import { localeOf, translateUi } from "../../i18n/translate";
import { copyClipsToClipboard } from "../../lib/clipActions";
import { clipDisplayName, formatBytes } from "../../lib/format";
import { useAppStore } from "../../store/appStore";
import { kAttempts, kFitFactor, kOverhead, kRetryMargin, kWholeTolerance, maxShareSeconds, planShare, shareKey, type ShareSource } from "./sharePlan";

let busy = false;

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
  busy = true;
  const key = shareKey(clip.id, start, end, limitMb);
  const name = clipDisplayName(clip, (k, vars) => translateUi(lang, k, vars));
  const encoder = import("../Editor");
  encoder.catch(() => undefined);
  const notice = store.toast(
    {
      kind: "info",
      title: "share.preparing",
      body: `${plan.height}p${plan.fps} · ${limitMb} MB`,
      progress: 0,
      action: {
        label: translateUi(lang, "share.cancel"),
        run: () => void encoder.then((m) => m.cancelEncode(), () => undefined),
      },
    },
    0,
  );
  try {
    let answer = await api.shareBegin(key, name);
    for (let attempt = 0; answer.id !== null && answer.id !== undefined; attempt++) {
      const id = answer.id;
      const { encodeShare } = await encoder;
      const written = await encodeShare(clip.path, id, plan, whole ? null : { start, end }, limitMb, (fraction) =>
        useAppStore.getState().updateToast(notice, { progress: fraction }),
      );
      if (written <= limitBytes * kFitFactor || attempt >= kAttempts - 1) {
        answer = await api.shareFinish(id);
        break;
      }
      await api.exportAbort(id).catch(() => undefined);
      plan.videoBitrate = Math.round(plan.videoBitrate * ((limitBytes * kOverhead) / written) * kRetryMargin);
      useAppStore.getState().updateToast(notice, { progress: 0 });
      answer = await api.shareBegin(key, name);
    }
    useAppStore.getState().dismissToast(notice);
    await api.shareCopy(answer.path);
    const path = answer.path;
    useAppStore.getState().toast(
      {
        kind: "success",
        title: "share.ready",
        body: `${formatBytes(answer.sizeBytes, locale)} · ${plan.height}p${plan.fps}`,
        action: { label: translateUi(lang, "share.reveal"), run: () => void api.shareReveal(path).catch(() => undefined) },
      },
      7000,
    );
  } catch (error) {
    useAppStore.getState().dismissToast(notice);
    const module = await encoder.catch(() => null);
    if (module?.isCanceled(error)) {
      useAppStore.getState().toast({ kind: "info", title: "share.canceled" }, 3000);
    } else {
      const key = module && error instanceof module.ShareEncodeError ? error.key : null;
      useAppStore.getState().toast({ kind: "error", title: "share.failed", body: key ? translateUi(lang, key) : errorText(error) }, 7000);
    }
  } finally {
    busy = false;
  }
}
