// Re-encoding a clip into a size-limited share copy, streamed to the native
// side. Loaded on first use: it carries the media toolkit's converter.
import { Conversion, ConversionCanceledError, Mp4OutputFormat, Output, Quality, StreamTarget, canEncodeVideo, type StreamTargetChunk } from "mediabunny";
import { api } from "../../api/client";
import { pickAudioCodec } from "../export/export";
import { openMediaInput, warmMediaStack } from "../media/source";
import type { SharePlan } from "./sharePlan";

export class ShareEncodeError extends Error {
  key: string;
  constructor(key: string) {
    super(key);
    this.name = "ShareEncodeError";
    this.key = key;
  }
}

const kShareChunk = 4 * 1024 * 1024;
let running: Conversion | null = null;
let cancelRequested = false;

export function isCanceled(error: unknown): boolean {
  return error instanceof ConversionCanceledError;
}

export function cancelEncode(): void {
  cancelRequested = true;
  running?.cancel().catch(() => undefined);
}

export async function encodeShare(
  path: string,
  id: number,
  plan: SharePlan,
  range: { start: number; end: number } | null,
  limitMb: number,
  onProgress: (fraction: number) => void,
): Promise<number> {
  cancelRequested = false;
  warmMediaStack();
  const quality = new Quality({ bitrate: plan.videoBitrate });
  let ok = false;
  try {
    ok = await canEncodeVideo("avc", { width: plan.width, height: plan.height, frameRate: plan.fps, quality });
  } catch {
    ok = false;
  }
  if (!ok) {
    await api.exportAbort(id).catch(() => undefined);
    throw new ShareEncodeError("editor.export.noH264");
  }
  const audioCodec = await pickAudioCodec();
  let furthest = 0;
  const sink = new WritableStream<StreamTargetChunk>(
    {
      write: async (chunk) => {
        furthest = Math.max(furthest, chunk.position + chunk.data.length);
        await api.exportWrite(id, chunk.position, chunk.data);
      },
    },
    new CountQueuingStrategy({ highWaterMark: 2 }),
  );
  const input = openMediaInput(path, "network");
  try {
    const output = new Output({
      format: new Mp4OutputFormat({ fastStart: limitMb <= 50 ? "in-memory" : false }),
      target: new StreamTarget(sink, { chunked: true, chunkSize: kShareChunk }),
    });
    try {
      const conversion = await Conversion.init({
        input,
        output,
        video: { width: plan.width, height: plan.height, fit: "contain", frameRate: plan.fps, codec: "avc", quality, keyFrameInterval: 2, forceTranscode: true },
        audio: (_track, n) =>
          n === 1 && audioCodec
            ? { codec: audioCodec, bitrate: plan.audioBitrate, numberOfChannels: 2, sampleRate: 48_000, forceTranscode: true }
            : { discard: true },
        trim: range ? { start: range.start, end: range.end } : undefined,
        showWarnings: false,
      });
      if (!conversion.isValid) throw new ShareEncodeError("share.unsupported");
      running = conversion;
      if (cancelRequested) await conversion.cancel().catch(() => undefined);
      conversion.onProgress = (p) => onProgress(Math.min(1, p));
      await conversion.execute();
      return furthest;
    } catch (error) {
      await api.exportAbort(id).catch(() => undefined);
      throw error;
    }
  } finally {
    running = null;
    input.dispose();
  }
}
