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
const kRetryMargin = 0.95;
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

interface Rung {
  width: number;
  height: number;
  fps: number;
}

/** The ladder's rungs this source can take, in ladder order, sized to its shape. */
function rungsFor(source: ShareSource): Rung[] {
  const aspect = aspectOf(source);
  const sourceFps = source.fps > 0 ? Math.round(source.fps) : 60;
  return kLadder
    .filter(([h, f]) => h <= Math.max(source.height, 360) && f <= Math.max(sourceFps, 30))
    .map(([h, f]) => {
      const height = evenSize(source.height > 0 ? Math.min(h, source.height) : h);
      return { width: evenSize(height * aspect), height, fps: Math.min(f, sourceFps) };
    });
}

/** Audio and video bits per second that a duration may spend under the limit. */
function budgetFor(duration: number, limitBytes: number): { audio: number; video: number } {
  const budget = (limitBytes * 8 * kOverhead) / Math.max(kShortest, duration);
  const audio = budget >= 1_500_000 ? 128_000 : budget >= 600_000 ? 96_000 : 64_000;
  return { audio, video: budget - audio };
}

const pixelRate = (r: Rung) => r.width * r.height * r.fps;

export function planShare(duration: number, source: ShareSource, limitBytes: number): SharePlan | null {
  const { audio: audioBitrate, video } = budgetFor(duration, limitBytes);
  if (video <= 0) return null;
  const candidates = rungsFor(source).map((r) => ({ ...r, bpp: video / pixelRate(r) }));
  const chosen = candidates.find((c) => c.bpp >= kTargetBpp) ?? [...candidates].reverse().find((c) => c.bpp >= kMinBpp);
  if (!chosen) return null;
  return {
    width: chosen.width,
    height: chosen.height,
    fps: chosen.fps,
    videoBitrate: Math.floor(Math.min(video, pixelRate(chosen) * kCapBpp)),
    audioBitrate,
  };
}

/** A file of this many bytes may be handed out as fitting the limit. */
export function fitsLimit(bytes: number, limitBytes: number): boolean {
  return bytes > 0 && bytes <= limitBytes * kFitFactor;
}

/** One encode of a share copy: what it asked for and what the file measured. */
export interface ShareAttempt {
  plan: SharePlan;
  bytes: number;
}

export type ShareStep = { kind: "accept" } | { kind: "retry"; plan: SharePlan } | { kind: "refuse" };

/**
 * Whether the encoder has followed the lower bitrates asked of it so far: a
 * file that shrank by less than half of what was asked, after a correction
 * on one rung, shows an encoder that does not hold a rate, and correcting it
 * again would only cost another encode.
 */
function followsRate(attempts: readonly ShareAttempt[]): boolean {
  for (let i = 1; i < attempts.length; i++) {
    const [a, b] = [attempts[i - 1], attempts[i]];
    if (a.plan.height !== b.plan.height || a.plan.fps !== b.plan.fps || b.plan.videoBitrate >= a.plan.videoBitrate) continue;
    const asked = b.plan.videoBitrate / a.plan.videoBitrate;
    if (b.bytes / a.bytes > 1 - (1 - asked) / 2) return false;
  }
  return true;
}

/**
 * What to do after an encode, from every attempt so far (the last one being
 * the encode just measured). A file that fits is taken. One that does not is
 * encoded again on the same rung with the video bitrate scaled by how far the
 * file overshot; when that was already tried, would fall below the least bits
 * per pixel, or the encoder did not follow such a correction before, the next
 * rung down is taken (a lower frame rate first, then
 * a smaller frame), asking the same corrected bitrate within that rung's
 * bounds. Below the last rung there is nothing left to try: the copy is
 * refused, never handed out over its limit.
 */
export function nextShareStep(source: ShareSource, limitBytes: number, attempts: readonly ShareAttempt[]): ShareStep {
  const last = attempts.at(-1);
  if (!last) return { kind: "refuse" };
  if (fitsLimit(last.bytes, limitBytes)) return { kind: "accept" };
  if (!(last.bytes > 0)) return { kind: "refuse" };
  const { plan } = last;
  const corrected = Math.floor(plan.videoBitrate * ((limitBytes * kOverhead) / last.bytes) * kRetryMargin);
  const sameRung = attempts.filter((a) => a.plan.height === plan.height && a.plan.fps === plan.fps).length;
  if (sameRung === 1 && corrected >= pixelRate(plan) * kMinBpp && followsRate(attempts)) {
    return { kind: "retry", plan: { ...plan, videoBitrate: corrected } };
  }
  const seen = new Set<string>();
  const lower = rungsFor(source)
    .filter((r) => (r.height === plan.height && r.fps < plan.fps) || (r.height < plan.height && r.fps <= Math.min(plan.fps, 30)))
    .filter((r) => {
      const key = `${r.height}/${r.fps}`;
      if (seen.has(key)) return false;
      seen.add(key);
      return true;
    })
    .sort((a, b) => b.height - a.height || b.fps - a.fps);
  const next = lower[0];
  if (!next) return { kind: "refuse" };
  const videoBitrate = Math.floor(Math.max(pixelRate(next) * kMinBpp, Math.min(pixelRate(next) * kCapBpp, corrected)));
  return { kind: "retry", plan: { ...next, videoBitrate, audioBitrate: plan.audioBitrate } };
}

export function maxShareSeconds(source: ShareSource, limitBytes: number): number {
  const pixels = evenSize(360 * aspectOf(source)) * 360 * 30;
  return Math.floor((limitBytes * 8 * kOverhead) / (pixels * kMinBpp + 64_000));
}

/** Folder name of a share copy: the same clip, range and limit always give the same key. */
export function shareKey(clipId: string, start: number, end: number, limitMb: number): string {
  return `${clipId}-${Math.round(start * 10)}-${Math.round(end * 10)}-${limitMb}`;
}
