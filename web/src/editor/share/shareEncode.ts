// Re-encoding a clip into a size-limited share copy, streamed to the native
// side. Loaded on first use: it carries the media toolkit's converter.
//
// The toolkit's conversion drives the picture only; the sound is decoded,
// resampled to 48 kHz stereo and fed to its own track here, through the one
// audio reader every editor path uses (the toolkit's own audio path would
// copy decoded frames in a way the desktop web view does not survive).
import {
  Conversion,
  ConversionCanceledError,
  Mp4OutputFormat,
  Output,
  Quality,
  StreamTarget,
  canEncodeVideo,
  type InputAudioTrack,
  type StreamTargetChunk,
} from "mediabunny";
import { api } from "../../api/client";
import { AudioSampleCursor } from "../media/audio";
import { kSampleRate, pickAudioCodec } from "../media/codecs";
import { addSoundTrack, type SoundTrack } from "../media/soundTrack";
import { firstAudioTrack, openMediaInput, warmMediaStack } from "../media/source";
import { canvasFrameSeconds, paintedBitrate, plainSize } from "../media/frameTiming";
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
const kAudioBlock = 24_000;
/** The picture is converted in steps of this many seconds, the sound kept one step ahead. */
const kStep = 1;
let running: Conversion | null = null;
let cancelRequested = false;

export function isCanceled(error: unknown): boolean {
  return error instanceof ConversionCanceledError;
}

export function cancelEncode(): void {
  cancelRequested = true;
  running?.cancel().catch(() => undefined);
}

async function decodableAudio(track: InputAudioTrack | null): Promise<InputAudioTrack | null> {
  if (!track) return null;
  try {
    return (await track.canDecode()) ? track : null;
  } catch {
    return null;
  }
}

/** Feeds the source's sound from `start` on, resampled to 48 kHz stereo, up to output times it is asked for. */
function soundFeeder(out: SoundTrack, track: InputAudioTrack, start: number, length: number) {
  const cursor = new AudioSampleCursor(track, start - 0.05, start + length + 0.5);
  const total = Math.round(length * kSampleRate);
  let fed = 0;
  const feeder = {
    feed: async (upTo: number) => {
      while (fed < Math.min(Math.round(upTo * kSampleRate), total)) {
        const k = Math.min(kAudioBlock, total - fed);
        await cursor.ensure(start + (fed + k) / kSampleRate + 0.05);
        const left = new Float32Array(k);
        const right = new Float32Array(k);
        for (let j = 0; j < k; j++) {
          const at = start + (fed + j) / kSampleRate;
          left[j] = cursor.sample(at, 0);
          right[j] = cursor.sample(at, 1);
        }
        cursor.drop(start + (fed + k) / kSampleRate - 0.1);
        await out.add(left, right);
        fed += k;
      }
    },
    /** Feeds what is left and ends the track. */
    finish: async () => {
      await feeder.feed(length);
      await out.finish();
    },
    close: () => {
      cursor.close();
      out.close();
    },
  };
  return feeder;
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
  let ok = false;
  try {
    ok = await canEncodeVideo("avc", { width: plan.width, height: plan.height, frameRate: plan.fps, quality: new Quality({ bitrate: plan.videoBitrate }) });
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
  let sound: ReturnType<typeof soundFeeder> | null = null;
  try {
    // A copy of another size is drawn frame by frame on a canvas, and the
    // encoder times such frames its own way: the rate asked is scaled to it.
    const source = await input.getPrimaryVideoTrack().catch(() => null);
    const size = source ? await plainSize(source).catch(() => null) : null;
    const drawn = !size || size.width !== plan.width || size.height !== plan.height;
    const quality = new Quality({ bitrate: drawn ? paintedBitrate(plan.videoBitrate, plan.fps, await canvasFrameSeconds()) : plan.videoBitrate });
    const output = new Output({
      format: new Mp4OutputFormat({ fastStart: limitMb <= 50 ? "in-memory" : false }),
      target: new StreamTarget(sink, { chunked: true, chunkSize: kShareChunk }),
    });
    let finished = false;
    try {
      const conversion = await Conversion.init({
        input,
        output,
        composable: true,
        video: { width: plan.width, height: plan.height, fit: "contain", frameRate: plan.fps, codec: "avc", quality, keyFrameInterval: 2, forceTranscode: true },
        audio: { discard: true },
        trim: range ? { start: range.start, end: range.end } : undefined,
        showWarnings: false,
      });
      if (!conversion.utilizedTracks.some((t) => t.type === "video")) throw new ShareEncodeError("share.unsupported");
      const start = range ? range.start : 0;
      const length = range ? range.end - range.start : await input.computeDuration();
      const track = audioCodec ? await decodableAudio(await firstAudioTrack(input)) : null;
      if (audioCodec && track) {
        sound = soundFeeder(await addSoundTrack(output, audioCodec, plan.audioBitrate), track, start, length);
      }
      running = conversion;
      if (cancelRequested) await conversion.cancel().catch(() => undefined);
      conversion.onProgress = (p) => onProgress(Math.min(1, p));
      await output.start();
      // Picture and sound reach the writer interleaved: the sound one step ahead.
      for (let t = 0; t < length; t += kStep) {
        await sound?.feed(t + kStep);
        await conversion.execute({ until: t + kStep });
      }
      await conversion.execute();
      await sound?.finish();
      await output.finalize();
      finished = true;
      return furthest;
    } catch (error) {
      if (!finished) await output.cancel().catch(() => undefined);
      await api.exportAbort(id).catch(() => undefined);
      throw error;
    }
  } finally {
    running = null;
    sound?.close();
    input.dispose();
  }
}
