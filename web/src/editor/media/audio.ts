// Every read of decoded sound in the editor goes through here: waveforms,
// the export's mix and share copies. The toolkit demuxes and decodes with the
// web view's decoder; the samples leave the decoder's frames in `readPcm`.
//
// Why copies ask for a sample type other than the frame's own: the desktop
// web view (WebKitGTK 2.50 with GStreamer) kills its page process
// ("free(): invalid pointer") on `AudioData.copyTo` whenever the requested
// format equals the frame's own, e.g. planar float from the AAC decoder's
// planar float output, interleaved float from its mono output or from the
// Opus decoder's interleaved float. Every copy that converts the sample type
// (float to 32-bit integer, integer to float) worked, planar or
// interleaved, for mono, stereo and 5.1 AAC and for Opus. The toolkit copies
// frames of its own too (its encoders' start-up check decodes a mono test
// sound and copies it as planar float), so `guardAudioCopies` routes every
// copy in the frame's own sample type through a converting one. The real
// program's end-to-end suite keeps a probe of both facts (audio_probe in
// native/tests/e2e).
import { AudioSampleSink, type AudioSample, type InputAudioTrack } from "mediabunny";

/** Decoded sound between two times: the first two channels, as floats. */
export interface PcmChunk {
  /** Start time in seconds, on the track's timeline. */
  t0: number;
  rate: number;
  frames: number;
  left: Float32Array;
  /** The same array as `left` for a mono source. */
  right: Float32Array;
}

type EngineFormat = AudioSampleFormat | null;

const kInt32Scale = 1 / 2147483648;
let scratch = new ArrayBuffer(0);

function scratchOf(bytes: number): ArrayBuffer {
  if (scratch.byteLength < bytes) scratch = new ArrayBuffer(Math.max(bytes, scratch.byteLength * 2));
  return scratch;
}

type SampleType = "u8" | "s16" | "s32" | "f32";

const sampleType = (format: AudioSampleFormat): SampleType => format.replace("-planar", "") as SampleType;

/** Writes sample `i` of the asked type into `view` from a value of -1 to 1. */
function writer(type: SampleType, view: DataView): (i: number, v: number) => void {
  const clamp = (v: number, lo: number, hi: number) => Math.max(lo, Math.min(hi, v));
  switch (type) {
    case "f32":
      return (i, v) => view.setFloat32(i * 4, v, true);
    case "s32":
      return (i, v) => view.setInt32(i * 4, clamp(Math.round(v * 2147483648), -2147483648, 2147483647), true);
    case "s16":
      return (i, v) => view.setInt16(i * 2, clamp(Math.round(v * 32768), -32768, 32767), true);
    case "u8":
      return (i, v) => view.setUint8(i, clamp(Math.round(v * 128 + 128), 0, 255));
  }
}

const kBytes: Readonly<Record<SampleType, number>> = { u8: 1, s16: 2, s32: 4, f32: 4 };

let guarded = false;

/**
 * Makes every `AudioData.copyTo` in the page safe on this web view: a copy in
 * the frame's own sample type is taken as a converting copy of the whole
 * frame and brought to the asked format, plane and range here. Other copies
 * pass through untouched.
 */
export function guardAudioCopies(): void {
  if (guarded || typeof AudioData !== "function") return;
  guarded = true;
  const copy = AudioData.prototype.copyTo;
  AudioData.prototype.copyTo = function copyTo(this: AudioData, destination: AllowSharedBufferSource, options: AudioDataCopyToOptions): void {
    const source = this.format;
    const asked = options.format ?? source;
    if (source === null || asked === null || sampleType(asked) !== sampleType(source)) return copy.call(this, destination, options);
    const channels = this.numberOfChannels;
    const frames = this.numberOfFrames;
    const planar = asked.endsWith("-planar");
    const plane = options.planeIndex;
    const offset = options.frameOffset ?? 0;
    const count = options.frameCount ?? frames - offset;
    if (!Number.isInteger(plane) || plane < 0 || plane >= (planar ? channels : 1)) throw new RangeError("planeIndex out of range");
    if (offset > frames || (offset > 0 && offset >= frames)) throw new RangeError("frameOffset out of range");
    if (count > frames - offset) throw new RangeError("frameCount out of range");
    const type = sampleType(asked);
    const elements = planar ? count : count * channels;
    const view = ArrayBuffer.isView(destination)
      ? new DataView(destination.buffer, destination.byteOffset, destination.byteLength)
      : new DataView(destination as ArrayBuffer);
    if (view.byteLength < elements * kBytes[type]) throw new RangeError("destination is too small");
    const via = copyFormatFor(source);
    const all = via === "s32" ? new Int32Array(frames * channels) : new Float32Array(frames * channels);
    copy.call(this, all, { planeIndex: 0, format: via });
    const scale = via === "s32" ? kInt32Scale : 1;
    const write = writer(type, view);
    if (planar) {
      for (let i = 0; i < count; i++) write(i, all[(offset + i) * channels + plane] * scale);
      return;
    }
    for (let i = 0; i < elements; i++) write(i, all[offset * channels + i] * scale);
  };
}

/** The sample type a copy asks for: never the frame's own. */
export function copyFormatFor(source: EngineFormat): "s32" | "f32" {
  return source === "f32" || source === "f32-planar" || source === null ? "s32" : "f32";
}

/** The web view's own decoded frame behind a toolkit sample, when there is one. */
function engineFrame(sample: AudioSample): AudioData | null {
  const data = (sample as unknown as { _data?: unknown })._data;
  return typeof AudioData === "function" && data instanceof AudioData ? data : null;
}

function splitInterleaved(values: Int32Array | Float32Array, frames: number, channels: number, scale: number): [Float32Array, Float32Array] {
  const left = new Float32Array(frames);
  const right = channels > 1 ? new Float32Array(frames) : left;
  for (let i = 0, at = 0; i < frames; i++, at += channels) {
    left[i] = values[at] * scale;
    if (channels > 1) right[i] = values[at + 1] * scale;
  }
  return [left, right];
}

/** The samples of one decoded piece; the piece stays open. */
export function readPcm(sample: AudioSample): PcmChunk {
  const frames = sample.numberOfFrames;
  const channels = sample.numberOfChannels;
  const base = { t0: sample.timestamp, rate: sample.sampleRate, frames };
  const frame = engineFrame(sample);
  if (!frame) {
    // A piece the page built itself holds plain memory; the toolkit copies it in script.
    const left = new Float32Array(frames);
    sample.copyTo(left, { planeIndex: 0, format: "f32-planar" });
    let right = left;
    if (channels > 1) {
      right = new Float32Array(frames);
      sample.copyTo(right, { planeIndex: 1, format: "f32-planar" });
    }
    return { ...base, left, right };
  }
  const { left, right } = framePcm(frame, frames);
  return { ...base, frames: left.length, left, right };
}

/**
 * The first two channels of one of the web view's decoded frames, as
 * floats, copied in a sample type other than the frame's own (see above);
 * at most `limit` frames. The frame stays open.
 */
export function framePcm(frame: AudioData, limit = frame.numberOfFrames): { left: Float32Array; right: Float32Array } {
  const format = copyFormatFor(frame.format);
  const count = frame.numberOfFrames * frame.numberOfChannels;
  const buffer = scratchOf(count * 4);
  frame.copyTo(buffer, { planeIndex: 0, format });
  const values = format === "s32" ? new Int32Array(buffer, 0, count) : new Float32Array(buffer, 0, count);
  const [left, right] = splitInterleaved(values, Math.min(limit, frame.numberOfFrames), frame.numberOfChannels, format === "s32" ? kInt32Scale : 1);
  return { left, right };
}

/** Decoded sound of a track from `from` (default its start) to `to` (default its end), in order. */
export async function* decodeAudio(track: InputAudioTrack, from?: number, to?: number): AsyncGenerator<PcmChunk, void, unknown> {
  const samples = new AudioSampleSink(track).samples(from === undefined ? undefined : Math.max(0, from), to);
  try {
    for await (const sample of samples) {
      try {
        yield readPcm(sample);
      } finally {
        sample.close();
      }
    }
  } finally {
    await samples.return?.(undefined);
  }
}

/** What a reader of decoded sound offers the mixers. */
export interface AudioCursorLike {
  ensure: (time: number) => Promise<void>;
  sample: (time: number, channel: 0 | 1) => number;
  drop: (time: number) => void;
  close: () => void;
}

/** Decoded sound of one track between two source times, read forward, sampled at any time. */
export class AudioSampleCursor implements AudioCursorLike {
  chunks: PcmChunk[] = [];
  private at = 0;
  private done = false;
  private iterator: AsyncGenerator<PcmChunk, void, unknown> | null;

  constructor(track: InputAudioTrack | null, from: number, to: number) {
    this.iterator = track ? decodeAudio(track, from, to) : null;
    if (!track) this.done = true;
  }

  /** For tests and callers that already hold decoded chunks. */
  static fromChunks(chunks: PcmChunk[]): AudioSampleCursor {
    const c = new AudioSampleCursor(null, 0, 0);
    c.chunks = chunks;
    return c;
  }

  private lastEnd(): number {
    const last = this.chunks[this.chunks.length - 1];
    return last ? last.t0 + last.frames / last.rate : -Infinity;
  }

  async ensure(time: number): Promise<void> {
    while (!this.done && this.lastEnd() < time) {
      const next = await this.iterator!.next();
      if (next.done) {
        this.done = true;
        break;
      }
      this.chunks.push(next.value);
    }
  }

  drop(time: number): void {
    let removed = 0;
    while (this.chunks.length > 1) {
      const c = this.chunks[0];
      if (c.t0 + c.frames / c.rate >= time) break;
      this.chunks.shift();
      removed++;
    }
    this.at = Math.max(0, this.at - removed);
  }

  sample(time: number, channel: 0 | 1): number {
    const chunks = this.chunks;
    if (chunks.length === 0) return 0;
    let i = Math.min(this.at, chunks.length - 1);
    while (i > 0 && chunks[i].t0 > time) i--;
    while (i < chunks.length - 1 && chunks[i].t0 + chunks[i].frames / chunks[i].rate <= time) i++;
    this.at = i;
    const c = chunks[i];
    const p = (time - c.t0) * c.rate;
    if (p < 0) return 0;
    const n = Math.floor(p);
    if (n >= c.frames) return 0;
    const data = channel === 0 ? c.left : c.right;
    const a = data[n];
    let b: number;
    if (n + 1 < c.frames) b = data[n + 1];
    else if (i + 1 < chunks.length) b = (channel === 0 ? chunks[i + 1].left : chunks[i + 1].right)[0];
    else b = a;
    return a + (b - a) * (p - n);
  }

  close(): void {
    this.chunks = [];
    this.done = true;
    void this.iterator?.return?.(undefined);
  }
}
