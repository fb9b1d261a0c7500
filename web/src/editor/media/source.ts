// Reading media in the page. Every byte comes through the native media
// handles; the toolkit demuxes and decodes on top of them.
import { ALL_FORMATS, CustomSource, Input, type InputAudioTrack } from "mediabunny";
import { api, assetUrl } from "../../api/client";
import type { PickedMedia } from "../../api/types";
import { guardAudioCopies } from "./audio";
import { imageSize } from "./clipMedia";
import { baseName, makeId, type MediaKind, type ProjectMedia } from "../model/project";

export const kPieceBytes = 8 * 1024 * 1024;
const kCacheBytes = { fileSystem: 16 * 1024 * 1024, network: 48 * 1024 * 1024 } as const;
export type Profile = keyof typeof kCacheBytes;

let warmed = false;

/**
 * Touches the media stack once before the first encoder or decoder question:
 * some web views start their codec registry lazily and fail hard when
 * the codec API reaches it first.
 */
export function warmMediaStack(): void {
  guardAudioCopies();
  if (warmed || typeof document === "undefined") return;
  warmed = true;
  try {
    document.createElement("video").canPlayType('video/mp4; codecs="avc1.42E01E"');
  } catch {
    // Nothing to warm here.
  }
}

export class MediaUnsupported extends Error {
  constructor(name: string) {
    super(name);
    this.name = "MediaUnsupported";
  }
}

/** The byte-source callbacks over one native media handle, opened on first use. */
export function mediaSourceCallbacks(path: string) {
  let opened: Promise<{ handle: number; size: number }> | null = null;
  let disposed = false;
  const open = () => (opened ??= api.mediaOpen(path));
  const readPiece = async (handle: number, offset: number, length: number) => new Uint8Array(await api.mediaRead(handle, offset, length));
  return {
    getSize: async () => (await open()).size,
    read: async (start: number, end: number): Promise<Uint8Array> => {
      const { handle } = await open();
      const n = end - start;
      if (n <= kPieceBytes) return readPiece(handle, start, n);
      const out = new Uint8Array(n);
      let filled = 0;
      while (filled < n) {
        const want = Math.min(kPieceBytes, n - filled);
        const piece = await readPiece(handle, start + filled, want);
        out.set(piece.subarray(0, want), filled);
        filled += Math.min(piece.length, want);
        // The file ends (or shrank) here: what follows is not known, so the
        // answer stops, as a single short read does.
        if (piece.length < want) return out.subarray(0, filled);
      }
      return out;
    },
    dispose: () => {
      if (disposed) return;
      disposed = true;
      if (!opened) return;
      opened.then(
        ({ handle }) => api.mediaClose(handle).catch(() => undefined),
        () => undefined,
      );
    },
  };
}

export function mediaSource(path: string, profile: Profile = "fileSystem"): CustomSource {
  return new CustomSource({ ...mediaSourceCallbacks(path), prefetchProfile: profile, maxCacheSize: kCacheBytes[profile] });
}

export function openMediaInput(path: string, profile: Profile = "fileSystem"): Input {
  // Every decoding path starts with an input: the media stack is warm and
  // sound copies are safe before the codec API is first reached.
  warmMediaStack();
  return new Input({ formats: ALL_FORMATS, source: mediaSource(path, profile) });
}

export async function firstAudioTrack(input: Input): Promise<InputAudioTrack | null> {
  const tracks = await input.getAudioTracks();
  return tracks[0] ?? null;
}

export function canPlayMedia(path: string, kind: "video" | "audio"): Promise<boolean> {
  return new Promise((resolve) => {
    const el = document.createElement(kind);
    el.muted = true;
    el.preload = "auto";
    let settled = false;
    const finish = (answer: boolean) => {
      if (settled) return;
      settled = true;
      clearTimeout(timer);
      el.removeAttribute("src");
      el.load();
      resolve(answer);
    };
    const timer = setTimeout(() => finish(false), 10_000);
    el.addEventListener("loadeddata", () => finish(true), { once: true });
    el.addEventListener("error", () => finish(false), { once: true });
    el.src = assetUrl(path) ?? "";
  });
}

export async function probeMedia(picked: PickedMedia): Promise<ProjectMedia> {
  const kind = (picked.kind === "audio" || picked.kind === "image" ? picked.kind : "video") as MediaKind;
  const name = baseName(picked.path);
  const media: ProjectMedia = {
    id: makeId("m"),
    kind,
    path: picked.path,
    name,
    clipId: null,
    duration: 0,
    width: 0,
    height: 0,
    fps: 0,
    hasAudio: false,
    thumbnail: kind === "image" ? picked.path : null,
    markers: [],
    gameId: null,
    gameName: null,
  };
  if (kind === "image") {
    try {
      const size = await imageSize(picked.path);
      media.width = size.width;
      media.height = size.height;
    } catch {
      throw new MediaUnsupported(name);
    }
    return media;
  }
  warmMediaStack();
  const input = openMediaInput(picked.path);
  try {
    const video = kind === "video" ? await input.getPrimaryVideoTrack() : null;
    const audio = await firstAudioTrack(input);
    if (kind === "video" && (!video || !(await video.canDecode()))) throw new MediaUnsupported(name);
    const audioOk = audio !== null && (await audio.canDecode());
    if (kind === "audio" && !audioOk) throw new MediaUnsupported(name);
    const track = video ?? audio!;
    const duration = await track.computeDuration();
    if (!(duration > 0) || !(await canPlayMedia(picked.path, kind))) throw new MediaUnsupported(name);
    media.duration = duration;
    media.hasAudio = audioOk;
    if (video) {
      media.width = video.displayWidth;
      media.height = video.displayHeight;
      let fps = 30;
      try {
        const stats = await video.computePacketStats(120);
        if (Number.isFinite(stats.averagePacketRate) && stats.averagePacketRate > 0) fps = stats.averagePacketRate;
      } catch {
        // Keep the common rate.
      }
      media.fps = fps;
    }
    return media;
  } finally {
    input.dispose();
  }
}

export async function loadImageBitmap(path: string): Promise<ImageBitmap> {
  const { handle, size } = await api.mediaOpen(path);
  try {
    const bytes = await api.mediaRead(handle, 0, size);
    return await createImageBitmap(new Blob([bytes]));
  } finally {
    api.mediaClose(handle).catch(() => undefined);
  }
}
