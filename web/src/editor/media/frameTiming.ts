// How long this web view's video encoder believes a frame drawn on a canvas
// lasts.
//
// The encoder takes the time of a frame from where the frame came from, not
// from the time the page gives it: a frame from a decoder keeps the decoder's
// times, but a frame made from a canvas reaches it as lasting a whole second.
// Its rate control then spends a second's worth of bits on every painted
// frame: an export at 60 fps came out at 40 to 60 times the bit rate asked.
// The rate asked for painted frames is scaled by what the encoder believes,
// found once by encoding a few frames of fine noise from a small canvas at a
// low rate: the size of each frame shows how long it was taken to last.

import type { InputVideoTrack } from "mediabunny";

/** What the encoder believes a canvas frame lasts, in seconds; 0 when it takes the page's times. */
let asked: Promise<number> | null = null;

const kWidth = 320;
const kHeight = 240;
const kFps = 30;
const kFrames = 10;
const kBitrate = 120_000;
// A frame the encoder takes to last a second may hold up to 15 KB at this rate;
// one it takes to last 1/30 s, about 500 bytes. The line between them:
const kSecondBytes = 3_000;
const kTimeoutMs = 8_000;

export function canvasFrameSeconds(): Promise<number> {
  asked ??= measure().catch(() => 0);
  return asked;
}

/** The bit rate to ask for frames drawn on a canvas, so that `bitrate` is what the file gets. */
export function paintedBitrate(bitrate: number, fps: number, frameSeconds: number): number {
  if (frameSeconds <= 0) return bitrate;
  return Math.max(2_000, Math.round(bitrate / (fps * frameSeconds)));
}

/** Decides from the sizes of the frames after the first whether they were taken to last a second. */
export function frameSecondsFromSizes(sizes: readonly number[]): number {
  const later = sizes.slice(1);
  if (later.length < 3) return 0;
  const sorted = [...later].sort((a, b) => a - b);
  const median = sorted[Math.floor(sorted.length / 2)];
  return median >= kSecondBytes ? 1 : 0;
}

async function measure(): Promise<number> {
  if (typeof VideoEncoder === "undefined" || typeof OffscreenCanvas === "undefined") return 0;
  const config: VideoEncoderConfig = {
    codec: "avc1.42001f",
    width: kWidth,
    height: kHeight,
    bitrate: kBitrate,
    framerate: kFps,
    latencyMode: "quality",
    avc: { format: "avc" },
  };
  const support = await VideoEncoder.isConfigSupported(config).catch(() => null);
  if (!support?.supported) return 0;
  const sizes: number[] = [];
  let failed = false;
  const encoder = new VideoEncoder({
    output: (chunk) => void sizes.push(chunk.byteLength),
    error: () => void (failed = true),
  });
  const work = (async () => {
    encoder.configure(config);
    const canvas = new OffscreenCanvas(kWidth, kHeight);
    const ctx = canvas.getContext("2d", { alpha: false, willReadFrequently: true })!;
    const image = ctx.createImageData(kWidth, kHeight);
    let seed = 12345;
    for (let i = 0; i < kFrames && !failed; i++) {
      const d = image.data;
      for (let k = 0; k < d.length; k += 4) {
        seed = (seed * 1103515245 + 12345) >>> 0;
        const v = 116 + (seed >>> 27);
        d[k] = v;
        d[k + 1] = v;
        d[k + 2] = v;
        d[k + 3] = 255;
      }
      ctx.putImageData(image, 0, 0);
      const frame = new VideoFrame(canvas, { timestamp: Math.round((i * 1e6) / kFps), duration: Math.round(1e6 / kFps) });
      encoder.encode(frame, { keyFrame: i === 0 });
      frame.close();
    }
    await encoder.flush();
  })();
  let timer: ReturnType<typeof setTimeout> | undefined;
  const timedOut = new Promise<"late">((resolve) => (timer = setTimeout(() => resolve("late"), kTimeoutMs)));
  try {
    if ((await Promise.race([work.then(() => "done" as const), timedOut])) === "late" || failed) return 0;
  } finally {
    clearTimeout(timer);
    if (encoder.state !== "closed") encoder.close();
  }
  return frameSecondsFromSizes(sizes);
}

/** A track's picture size when its frames are upright with square pixels, coded as shown. */
export async function plainSize(track: InputVideoTrack): Promise<{ width: number; height: number } | null> {
  const [codedWidth, codedHeight, displayWidth, displayHeight, squareWidth, squareHeight, rotation, flip] = await Promise.all([
    track.getCodedWidth(),
    track.getCodedHeight(),
    track.getDisplayWidth(),
    track.getDisplayHeight(),
    track.getSquarePixelWidth(),
    track.getSquarePixelHeight(),
    track.getRotation(),
    track.getFlip(),
  ]);
  const plain = rotation === 0 && !flip && codedWidth === displayWidth && codedHeight === displayHeight && squareWidth === codedWidth && squareHeight === codedHeight;
  return plain ? { width: codedWidth, height: codedHeight } : null;
}
