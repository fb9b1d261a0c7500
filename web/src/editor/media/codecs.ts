// What the web view can encode for exports and share copies.
import { AudioSample, canEncodeAudio } from "mediabunny";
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

/** One block of 48 kHz stereo for an audio encoder; the caller closes it. */
export function stereoSample(left: Float32Array, right: Float32Array, timestamp: number): AudioSample {
  const frames = left.length;
  const data = new Float32Array(frames * 2);
  data.set(left, 0);
  data.set(right, frames);
  return new AudioSample({ data, format: "f32-planar", numberOfChannels: 2, sampleRate: kSampleRate, timestamp });
}
