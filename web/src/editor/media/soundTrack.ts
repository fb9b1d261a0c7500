// The sound track of exports and share copies: 48 kHz stereo, encoded by the
// web view and placed in the file so that it plays in step with the picture.
//
// An AAC encoder gives back its input late: its first packets hold the
// encoder's start-up ("priming") and every later sound comes out that many
// samples after it went in. The delay is not reported, and this web view
// stamps each packet with the time of the piece of sound fed before it, not
// of the sound it holds, so those stamps cannot be trusted either. The
// toolkit's own measure of the delay decodes with negative times, which this
// web view's decoder scrambles: files came out with their sound 85 ms late.
// Here the delay is measured once (an impulse encoded and decoded again, on
// times from zero), and every packet is placed by its count: packet n holds
// the sound from n × 1024 − delay. The file's edit list then hides the
// priming, and the last packet ends where the sound ends. The encoder also
// keeps the end of the sound when it is flushed, so silence follows it in
// until the packet holding the last real sample is out.
import { AudioSampleSource, EncodedAudioPacketSource, EncodedPacket, type Output } from "mediabunny";
import { framePcm } from "./audio";
import { kCodecFrames, kSampleRate, StereoFeed } from "./codecs";

/** Sound on its way into a file's track. */
export interface SoundTrack {
  /** Adds the next stretch of sound, of any length. */
  add(left: Float32Array, right: Float32Array): Promise<void>;
  /** Ends the track: all the sound added is in the file, and nothing after it. */
  finish(): Promise<void>;
  /** Lets go of the encoder; for a track that will not be finished. */
  close(): void;
}

const kAacFrame = kCodecFrames.aac;
const kChannels = 2;
const kAacCodec = "mp4a.40.2";
/** Where the measuring impulse sits, and how much sound carries it. */
const kImpulseAt = 4096 + 301;
const kProbeFrames = 16 * kAacFrame;

/** Where packet `index` of an encoder `delay` samples late belongs, in samples. */
export function aacPacketSpan(index: number, delay: number, total: number | null): { start: number; frames: number } | null {
  const start = index * kAacFrame - delay;
  if (total === null) return { start, frames: kAacFrame };
  if (start >= total) return null;
  return { start, frames: Math.min(kAacFrame, total - start) };
}

/** Whether the packets placed so far reach the last real sample. */
export function aacReachesEnd(packets: number, delay: number, total: number): boolean {
  return packets * kAacFrame - delay >= total;
}

/** The encoder's delay from the decoded probe: where its impulse came out, minus where it went in. */
export function delayFromProbe(decoded: Float32Array, impulseAt = kImpulseAt): number {
  let peak = -1;
  let best = 0;
  for (let i = 0; i < decoded.length; i++) {
    const v = Math.abs(decoded[i]);
    if (v > best) {
      best = v;
      peak = i;
    }
  }
  const delay = peak - impulseAt;
  if (best < 0.25 || delay < 0 || delay >= decoded.length - impulseAt) throw new Error(`no usable impulse in the probe (${peak}, ${best.toFixed(3)})`);
  return delay;
}

const kAacRates = [96000, 88200, 64000, 48000, 44100, 32000, 24000, 22050, 16000, 12000, 11025, 8000, 7350];

/** The two-byte AudioSpecificConfig of AAC-LC at a standard rate. */
export function aacLcConfig(sampleRate: number, channels: number): Uint8Array {
  const rate = kAacRates.indexOf(sampleRate);
  if (rate < 0 || channels < 1 || channels > 7) throw new Error(`no AAC config for ${sampleRate} Hz, ${channels} channels`);
  return new Uint8Array([(2 << 3) | (rate >> 1), ((rate & 1) << 7) | (channels << 3)]);
}

function bytesOf(source: AllowSharedBufferSource | undefined): Uint8Array | null {
  if (!source) return null;
  if (source instanceof ArrayBuffer) return new Uint8Array(source);
  if (ArrayBuffer.isView(source)) return new Uint8Array(source.buffer, source.byteOffset, source.byteLength);
  return null;
}

/**
 * The description a file needs: the encoder's own when it is an
 * AudioSpecificConfig; some web views hand out a whole ES descriptor (it
 * starts with tag 3) or nothing, and then the config is written here.
 */
export function aacDescription(given: AllowSharedBufferSource | undefined): Uint8Array {
  const bytes = bytesOf(given);
  if (bytes && bytes.length >= 2 && bytes[0] !== 0x03 && bytes[0] >> 3 !== 0) return bytes.slice();
  return aacLcConfig(kSampleRate, kChannels);
}

function encoderConfig(bitrate: number): AudioEncoderConfig {
  return { codec: kAacCodec, numberOfChannels: kChannels, sampleRate: kSampleRate, bitrate };
}

function stereoData(left: Float32Array, right: Float32Array, frames: number, at: number): AudioData {
  const data = new Float32Array(frames * kChannels);
  data.set(left.subarray(0, frames), 0);
  data.set(right.subarray(0, frames), frames);
  return new AudioData({ data, format: "f32-planar", numberOfChannels: kChannels, numberOfFrames: frames, sampleRate: kSampleRate, timestamp: Math.round((at / kSampleRate) * 1e6) });
}

async function measureAacDelay(bitrate: number): Promise<number> {
  const chunks: EncodedAudioChunk[] = [];
  let description: AllowSharedBufferSource | undefined;
  let failure: unknown = null;
  const encoder = new AudioEncoder({
    output: (chunk, meta) => {
      description ??= meta?.decoderConfig?.description;
      chunks.push(chunk);
    },
    error: (e) => (failure ??= e),
  });
  const pieces: Float32Array[] = [];
  const decoder = new AudioDecoder({
    output: (frame) => {
      try {
        pieces.push(framePcm(frame).left);
      } finally {
        frame.close();
      }
    },
    error: (e) => (failure ??= e),
  });
  try {
    encoder.configure(encoderConfig(bitrate));
    for (let at = 0; at < kProbeFrames; at += kAacFrame) {
      const piece = new Float32Array(kAacFrame);
      if (kImpulseAt >= at && kImpulseAt < at + kAacFrame) piece[kImpulseAt - at] = 0.9;
      const data = stereoData(piece, piece, kAacFrame, at);
      encoder.encode(data);
      data.close();
    }
    await encoder.flush();
    if (failure) throw failure;
    decoder.configure({ codec: kAacCodec, sampleRate: kSampleRate, numberOfChannels: kChannels, description: aacDescription(description) });
    // Times from zero up: this web view's decoder scrambles its output when
    // the first packets have negative times.
    chunks.forEach((chunk, n) => {
      const data = new Uint8Array(chunk.byteLength);
      chunk.copyTo(data);
      decoder.decode(new EncodedAudioChunk({ type: "key", timestamp: Math.round(((n * kAacFrame) / kSampleRate) * 1e6), data }));
    });
    await decoder.flush();
    if (failure) throw failure;
  } finally {
    if (encoder.state !== "closed") encoder.close();
    if (decoder.state !== "closed") decoder.close();
  }
  const decoded = new Float32Array(pieces.reduce((n, p) => n + p.length, 0));
  let at = 0;
  for (const p of pieces) {
    decoded.set(p, at);
    at += p.length;
  }
  return delayFromProbe(decoded);
}

const delays = new Map<number, Promise<number>>();

/** The AAC encoder's delay in samples at this bit rate, measured once per page. */
export function aacDelay(bitrate: number): Promise<number> {
  let known = delays.get(bitrate);
  if (!known) {
    known = measureAacDelay(bitrate);
    delays.set(bitrate, known);
    // A failure is not kept: the next export asks again.
    known.catch(() => delays.delete(bitrate));
  }
  return known;
}

/** AAC through the web view's encoder, each packet placed by its count. */
class AacTrack implements SoundTrack {
  private readonly source = new EncodedAudioPacketSource("aac");
  private encoder: AudioEncoder | null = null;
  private readonly left = new Float32Array(kAacFrame);
  private readonly right = new Float32Array(kAacFrame);
  private held = 0;
  /** Samples given to the encoder, silence after the end included. */
  private sent = 0;
  /** Real samples, known once the track is finished. */
  private total: number | null = null;
  private packets = 0;
  private described = false;
  private muxing: Promise<void> = Promise.resolve();
  private failure: unknown = null;
  private failed = false;

  constructor(
    output: Output,
    private readonly bitrate: number,
    private readonly delay: number,
    maximumPacketCount?: number,
  ) {
    output.addAudioTrack(this.source, maximumPacketCount ? { maximumPacketCount } : {});
  }

  private fail(error: unknown): void {
    if (this.failed) return;
    this.failed = true;
    this.failure = error;
  }

  private check(): void {
    if (this.failed) throw this.failure;
  }

  private open(): AudioEncoder {
    if (this.encoder) return this.encoder;
    const encoder = new AudioEncoder({ output: (chunk, meta) => this.place(chunk, meta), error: (e) => this.fail(e) });
    encoder.configure(encoderConfig(this.bitrate));
    this.encoder = encoder;
    return encoder;
  }

  private place(chunk: EncodedAudioChunk, meta: EncodedAudioChunkMetadata | undefined): void {
    const span = aacPacketSpan(this.packets++, this.delay, this.total);
    if (!span || this.failed) return;
    const data = new Uint8Array(chunk.byteLength);
    chunk.copyTo(data);
    const packet = new EncodedPacket(data, "key", span.start / kSampleRate, span.frames / kSampleRate);
    let first: EncodedAudioChunkMetadata | undefined;
    if (!this.described) {
      this.described = true;
      first = {
        decoderConfig: { codec: kAacCodec, sampleRate: kSampleRate, numberOfChannels: kChannels, description: aacDescription(meta?.decoderConfig?.description) },
      };
    }
    this.muxing = this.muxing.then(() => (this.failed ? undefined : this.source.add(packet, first))).catch((e) => this.fail(e));
  }

  private async send(frames: number): Promise<void> {
    const encoder = this.open();
    this.left.fill(0, frames);
    this.right.fill(0, frames);
    const data = stereoData(this.left, this.right, kAacFrame, this.sent);
    this.held = 0;
    this.sent += kAacFrame;
    try {
      encoder.encode(data);
    } finally {
      data.close();
    }
    if (encoder.encodeQueueSize >= 4) await new Promise((resolve) => encoder.addEventListener("dequeue", resolve, { once: true }));
    // The writer's pace holds the encoder back, as a sample source's would.
    await this.muxing;
    this.check();
  }

  async add(left: Float32Array, right: Float32Array): Promise<void> {
    this.check();
    if (this.total !== null) throw new Error("sound added after the track was finished");
    for (let at = 0; at < left.length; ) {
      const n = Math.min(kAacFrame - this.held, left.length - at);
      this.left.set(left.subarray(at, at + n), this.held);
      this.right.set(right.subarray(at, at + n), this.held);
      this.held += n;
      at += n;
      if (this.held === kAacFrame) await this.send(kAacFrame);
    }
  }

  async finish(): Promise<void> {
    this.check();
    const total = this.sent + this.held;
    this.total = total;
    if (total === 0) {
      this.close();
      this.source.close();
      return;
    }
    if (this.held > 0) await this.send(this.held);
    // The encoder keeps back what it has not yet had to give out when it is
    // flushed: silence goes in until the packet holding the last real sample
    // has come out.
    for (let round = 0; !aacReachesEnd(this.packets, this.delay, total); round++) {
      if (round === 8) throw new Error("the sound encoder did not give out the end of the sound");
      while (this.sent < total + this.delay + 2 * kAacFrame * (round + 1)) await this.send(0);
      await this.encoder!.flush();
      await this.muxing;
      this.check();
    }
    await this.muxing;
    this.check();
    this.close();
    this.source.close();
  }

  close(): void {
    if (this.encoder && this.encoder.state !== "closed") this.encoder.close();
  }
}

/** An AAC track whose encoder gives its input back `delay` samples late. */
export function addAacTrack(output: Output, bitrate: number, delay: number, maximumPacketCount?: number): SoundTrack {
  return new AacTrack(output, bitrate, delay, maximumPacketCount);
}

/**
 * Adds a 48 kHz stereo sound track to an output that has not started yet.
 * AAC is placed by its measured delay; Opus, and AAC where the delay cannot
 * be measured, go through the toolkit's own sample source.
 */
export async function addSoundTrack(output: Output, codec: "aac" | "opus", bitrate: number, maximumPacketCount?: number): Promise<SoundTrack> {
  if (codec === "aac" && typeof AudioEncoder === "function" && typeof AudioDecoder === "function") {
    const delay = await aacDelay(bitrate).catch(() => null);
    if (delay !== null) return addAacTrack(output, bitrate, delay, maximumPacketCount);
  }
  const source = new AudioSampleSource({ codec, bitrate });
  output.addAudioTrack(source, maximumPacketCount ? { maximumPacketCount } : {});
  const feed = new StereoFeed(source, codec);
  return { add: (l, r) => feed.add(l, r), finish: () => feed.finish(), close: () => undefined };
}
