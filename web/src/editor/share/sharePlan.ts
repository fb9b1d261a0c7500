// Choosing resolution, frame rate and bitrates so that a copy of a clip fits
// a chat service's upload limit.
export interface SharePlan {
  width: number;
  height: number;
  fps: number;
  videoBitrate: number;
  audioBitrate: number;
}

export interface ShareSource {
  width: number;
  height: number;
  fps: number;
}

export const kOverhead = 0.92;
export const kFitFactor = 0.985;
const kTargetBpp = 0.06;
const kMinBpp = 0.025;
const kCapBpp = 0.12;
const kShortest = 0.5;
export const kRetryMargin = 0.95;
export const kAttempts = 3;
export const kWholeTolerance = 0.05;

const kLadder: readonly [number, number][] = [
  [1080, 60],
  [720, 60],
  [1080, 30],
  [720, 30],
  [540, 30],
  [480, 30],
  [360, 30],
];

export function evenSize(x: number): number {
  return Math.max(2, 2 * Math.floor(x / 2 + 0.5));
}

function aspectOf(source: ShareSource): number {
  return source.width > 0 && source.height > 0 ? source.width / source.height : 16 / 9;
}

export function planShare(duration: number, source: ShareSource, limitBytes: number): SharePlan | null {
  const budget = (limitBytes * 8 * kOverhead) / Math.max(kShortest, duration);
  const audioBitrate = budget >= 1_500_000 ? 128_000 : budget >= 600_000 ? 96_000 : 64_000;
  const video = budget - audioBitrate;
  if (video <= 0) return null;
  const aspect = aspectOf(source);
  const sourceFps = source.fps > 0 ? Math.round(source.fps) : 60;
  const candidates = kLadder
    .filter(([h, f]) => h <= Math.max(source.height, 360) && f <= Math.max(sourceFps, 30))
    .map(([h, f]) => {
      const height = evenSize(source.height > 0 ? Math.min(h, source.height) : h);
      const width = evenSize(height * aspect);
      const fps = Math.min(f, sourceFps);
      return { width, height, fps, bpp: video / (width * height * fps) };
    });
  const chosen = candidates.find((c) => c.bpp >= kTargetBpp) ?? [...candidates].reverse().find((c) => c.bpp >= kMinBpp);
  if (!chosen) return null;
  return {
    width: chosen.width,
    height: chosen.height,
    fps: chosen.fps,
    videoBitrate: Math.floor(Math.min(video, chosen.width * chosen.height * chosen.fps * kCapBpp)),
    audioBitrate,
  };
}

export function maxShareSeconds(source: ShareSource, limitBytes: number): number {
  const pixels = evenSize(360 * aspectOf(source)) * 360 * 30;
  return Math.floor((limitBytes * 8 * kOverhead) / (pixels * kMinBpp + 64_000));
}

/** Folder name of a share copy: the same clip, range and limit always give the same key. */
export function shareKey(clipId: string, start: number, end: number, limitMb: number): string {
  return `${clipId}-${Math.round(start * 10)}-${Math.round(end * 10)}-${limitMb}`;
}
