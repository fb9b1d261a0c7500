// Sharing a clip as a chat-sized copy. A screenshot, or a whole clip whose
// file already fits under the limit, goes to the clipboard as it is; anything
// else needs the page's encoder, which lives in a chunk of its own.
import { api } from "../api/client";
import type { Clip } from "../api/types";
import { copyClipsToClipboard, showErrorToast } from "../lib/clipActions";
import { formatBytes } from "../lib/format";
import { localeOf } from "../i18n/translate";
import { useAppStore } from "../store/appStore";

/** A copy that fills the limit to the byte risks being refused; keep a margin. */
const kFitShare = 0.985;
let busy = false;

function limitMb(): number {
  return useAppStore.getState().settings?.discordLimitMb ?? 10;
}

export function shareClip(clip: Clip, range?: [number, number]): void {
  void runShare(clip, range);
}

async function runShare(clip: Clip, range?: [number, number]): Promise<void> {
  const store = useAppStore.getState();
  if (clip.kind === "screenshot") {
    await copyClipsToClipboard([clip.id], true);
    return;
  }
  if (busy) {
    store.toast({ kind: "info", title: "share.busy" });
    return;
  }
  const limitBytes = limitMb() * 1024 * 1024;
  if (!range && clip.sizeBytes <= limitBytes * kFitShare) {
    try {
      await api.copyClips([clip.id]);
      const locale = localeOf(store.settings?.language ?? "es");
      store.toast({ kind: "success", title: "share.fits", vars: { size: formatBytes(clip.sizeBytes, locale) } }, 3500);
    } catch (error) {
      showErrorToast(error);
    }
    return;
  }
  busy = true;
  try {
    const { encodeShare } = await import("./shareEncode");
    await encodeShare(clip, range);
  } catch {
    store.toast({ kind: "error", title: "share.unsupported" }, 6000);
  } finally {
    busy = false;
  }
}
