// Library clips as project media, with the display name the library shows.
import { assetUrl } from "../../api/client";
import type { Clip } from "../../api/types";
import { translateUi } from "../../i18n/translate";
import { clipDisplayName } from "../../lib/format";
import { useAppStore } from "../../store/appStore";
import { mediaFromClip, type ProjectMedia } from "../model/project";

export function currentLanguage(): string {
  return useAppStore.getState().settings?.language ?? "es";
}

/** The text of a failure as the user should read it. */
export function errorText(error: unknown): string {
  if (error instanceof Error) return error.message;
  return String(error);
}

/** Natural size of a local image, loaded through its asset URL. */
export function imageSize(path: string): Promise<{ width: number; height: number }> {
  return new Promise((resolve, reject) => {
    const img = new Image();
    img.onload = () => resolve({ width: img.naturalWidth, height: img.naturalHeight });
    img.onerror = () => reject(new Error("image"));
    img.src = assetUrl(path) ?? "";
  });
}

export async function loadClipMedia(clip: Clip): Promise<ProjectMedia> {
  const media = mediaFromClip(clip);
  const lang = currentLanguage();
  media.name = clipDisplayName(clip, (key, vars) => translateUi(lang, key, vars));
  if (media.kind === "image" && (media.width <= 0 || media.height <= 0)) {
    try {
      const size = await imageSize(media.path);
      media.width = size.width;
      media.height = size.height;
    } catch {
      // The picture still works; boxes fall back to the frame's shape.
    }
  }
  return media;
}
