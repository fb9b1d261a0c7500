// What the web view can encode for exports and share copies.
import { AudioSample, canEncodeAudio, type AudioSampleSource } from "mediabunny";
import { warmMediaStack } from "./source";

/** Sound is mixed and encoded at 48 kHz stereo. */
export const kSampleRate = 48_000;
export const kAudioBitrate = 192_000;

/** AAC when the web view encodes it, else Opus, else none. */
export async function pickAudioCodec(): Promise<"aac" | "opus" | null> {
  warmMediaStack();
  for (const codec of ["aac", "opus"] as const) {
    try {
      if (await canEncodeAudio(codec, { numberOfChannels: 2, sampleRate: kSampleRate, bitrate: kAudioBitrate })) return codec;
    } catch {
      // A failing question counts as "cannot".
    }
  }
  return null;
}

/** Frames in one packet of each codec at 48 kHz. */
export const kCodecFrames: Readonly<Record<"aac" | "opus", number>> = { aac: 1024, opus: 960 };

/**
 * Feeds 48 kHz stereo to an audio source in pieces of exactly one packet of
 * its codec. This web view's encoders stamp every packet with the time and
 * length of the piece of sound it came from, so a larger piece would give
 * many packets one time; a piece per packet keeps every packet's own time.
 */
export class StereoFeed {
  private left: Float32Array;
  private right: Float32Array;
  private held = 0;
  private sent = 0;

  constructor(
    private readonly source: AudioSampleSource,
    codec: "aac" | "opus",
  ) {
    this.left = new Float32Array(kCodecFrames[codec]);
    this.right = new Float32Array(kCodecFrames[codec]);
  }

  /** Adds the next stretch of sound, of any length. */
  async add(left: Float32Array, right: Float32Array): Promise<void> {
    const size = this.left.length;
    for (let at = 0; at < left.length; ) {
      const n = Math.min(size - this.held, left.length - at);
      this.left.set(left.subarray(at, at + n), this.held);
      this.right.set(right.subarray(at, at + n), this.held);
      this.held += n;
      at += n;
      if (this.held === size) await this.send(size);
    }
  }

  /** Sends what is held, a shorter last piece, and ends the track. */
  async finish(): Promise<void> {
    if (this.held > 0) await this.send(this.held);
    this.source.close();
  }

  private async send(frames: number): Promise<void> {
    const sample = stereoSample(this.left.subarray(0, frames), this.right.subarray(0, frames), this.sent / kSampleRate);
    this.held = 0;
    this.sent += frames;
    try {
      await this.source.add(sample);
    } finally {
      sample.close();
    }
  }
}

/** One block of 48 kHz stereo for an audio encoder; the caller closes it. */
export function stereoSample(left: Float32Array, right: Float32Array, timestamp: number): AudioSample {
  const frames = left.length;
  const data = new Float32Array(frames * 2);
  data.set(left, 0);
  data.set(right, frames);
  return new AudioSample({ data, format: "f32-planar", numberOfChannels: 2, sampleRate: kSampleRate, timestamp });
}
