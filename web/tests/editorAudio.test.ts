// The audio reader's copies on a stand-in for the desktop web view's
// decoded frames: one that refuses (here: throws) a copy in its own sample
// type, as the real one dies on it, and converts every other copy.
import { afterAll, beforeAll, describe, expect, it } from "vitest";

type Format = "u8" | "s16" | "s32" | "f32" | "u8-planar" | "s16-planar" | "s32-planar" | "f32-planar";
const type = (f: string) => f.replace("-planar", "");

class FakeAudioData {
  copies: string[] = [];
  constructor(
    readonly format: Format,
    readonly numberOfChannels: number,
    readonly numberOfFrames: number,
    readonly sampleRate: number,
    private readonly values: (frame: number, channel: number) => number,
  ) {}
  copyTo(destination: ArrayBufferView | ArrayBuffer, options: { planeIndex: number; format?: Format; frameOffset?: number; frameCount?: number }) {
    const asked = options.format ?? this.format;
    this.copies.push(asked);
    if (type(asked) === type(this.format)) throw new Error("copy in the frame's own sample type");
    if (asked !== "s32" && asked !== "f32") throw new Error("the stand-in converts to interleaved s32 or f32 only");
    const out = asked === "s32" ? new Int32Array(destination instanceof ArrayBuffer ? destination : destination.buffer) : new Float32Array(destination instanceof ArrayBuffer ? destination : destination.buffer);
    for (let f = 0; f < this.numberOfFrames; f++)
      for (let c = 0; c < this.numberOfChannels; c++) {
        const v = this.values(f, c);
        out[f * this.numberOfChannels + c] = asked === "s32" ? Math.round(v * 2147483647) : v;
      }
  }
}

const saved = (globalThis as { AudioData?: unknown }).AudioData;
beforeAll(() => {
  (globalThis as { AudioData?: unknown }).AudioData = FakeAudioData;
});
afterAll(() => {
  (globalThis as { AudioData?: unknown }).AudioData = saved;
});

const tone = (f: number, c: number) => Math.round(Math.sin(f / 3 + c) * 1000) / 2000;

describe("audio copies", async () => {
  const { guardAudioCopies, copyFormatFor, readPcm } = await import("../src/editor/media/audio");

  it("asks for a sample type other than the frame's own", () => {
    expect([copyFormatFor("f32-planar"), copyFormatFor("f32"), copyFormatFor("s16"), copyFormatFor("s32-planar"), copyFormatFor(null)]).toEqual(["s32", "s32", "f32", "f32", "s32"]);
  });

  it.each<[Format, number, Format, number, number | undefined, number | undefined]>([
    ["f32-planar", 2, "f32-planar", 0, undefined, undefined],
    ["f32-planar", 2, "f32-planar", 1, 3, 4],
    ["f32-planar", 1, "f32", 0, undefined, undefined],
    ["f32", 2, "f32", 0, 2, undefined],
    ["f32-planar", 6, "f32-planar", 5, undefined, undefined],
    ["s16", 2, "s16-planar", 1, undefined, 5],
  ])("a %s frame of %d channels copied as %s plane %d from %s for %s frames", (format, channels, asked, plane, offset, count) => {
    guardAudioCopies();
    const frames = 10;
    const data = new (globalThis as unknown as { AudioData: typeof FakeAudioData }).AudioData(format, channels, frames, 48000, tone);
    const planar = asked.endsWith("-planar");
    const n = count ?? frames - (offset ?? 0);
    const out = new Float64Array(planar ? n : n * channels);
    const bytes = asked.startsWith("s16") ? 2 : 4;
    const buffer = new ArrayBuffer(out.length * bytes + 8);
    const view = new DataView(buffer, 8);
    (data as unknown as AudioData).copyTo(new Uint8Array(buffer, 8), { planeIndex: plane, format: asked, frameOffset: offset, frameCount: count });
    for (let i = 0; i < out.length; i++) out[i] = bytes === 2 ? view.getInt16(i * 2, true) / 32768 : view.getFloat32(i * 4, true);
    const expected = Array.from({ length: out.length }, (_, i) => {
      const f = (offset ?? 0) + (planar ? i : Math.floor(i / channels));
      const c = planar ? plane : i % channels;
      return tone(f, c);
    });
    out.forEach((v, i) => expect(v).toBeCloseTo(expected[i], bytes === 2 ? 3 : 6));
    expect(data.copies.every((c) => type(c) !== type(format))).toBe(true);
  });

  it("refuses copies outside the frame as the engine would, without touching it", () => {
    guardAudioCopies();
    const data = new (globalThis as unknown as { AudioData: typeof FakeAudioData }).AudioData("f32-planar", 2, 10, 48000, tone) as unknown as AudioData;
    expect(() => data.copyTo(new Float32Array(10), { planeIndex: 2, format: "f32-planar" })).toThrow(RangeError);
    expect(() => data.copyTo(new Float32Array(10), { planeIndex: 0, format: "f32-planar", frameOffset: 4, frameCount: 7 })).toThrow(RangeError);
    expect(() => data.copyTo(new Float32Array(4), { planeIndex: 0, format: "f32-planar" })).toThrow(RangeError);
    expect((data as unknown as FakeAudioData).copies).toEqual([]);
  });

  it("reads a toolkit sample's two first channels through a converting copy", () => {
    const frame = new (globalThis as unknown as { AudioData: typeof FakeAudioData }).AudioData("f32-planar", 6, 8, 44100, tone);
    const sample = { _data: frame, numberOfFrames: 8, numberOfChannels: 6, sampleRate: 44100, timestamp: 1.5 };
    const pcm = readPcm(sample as never);
    expect(pcm).toMatchObject({ t0: 1.5, rate: 44100, frames: 8 });
    for (let f = 0; f < 8; f++) {
      expect(pcm.left[f]).toBeCloseTo(tone(f, 0), 6);
      expect(pcm.right[f]).toBeCloseTo(tone(f, 1), 6);
    }
    expect(frame.copies).toEqual(["s32"]);
  });
});

describe("feeding an audio encoder", async () => {
  const { StereoFeed } = await import("../src/editor/media/codecs");

  it.each([
    ["aac", 1024],
    ["opus", 960],
  ] as const)("sends %s one packet's worth at a time, each at its own time, the rest last", async (codec, size) => {
    const sent: { frames: number; timestamp: number; first: number; last: number }[] = [];
    let closed = false;
    const source = {
      add: async (s: { numberOfFrames: number; timestamp: number; copyTo: (d: Float32Array, o: object) => void }) => {
        const left = new Float32Array(s.numberOfFrames);
        s.copyTo(left, { planeIndex: 0, format: "f32-planar" });
        sent.push({ frames: s.numberOfFrames, timestamp: s.timestamp, first: left[0], last: left[left.length - 1] });
      },
      close: () => void (closed = true),
    };
    const feed = new StereoFeed(source as never, codec);
    const ramp = (from: number, n: number) => Float32Array.from({ length: n }, (_, i) => (from + i) / 100_000);
    await feed.add(ramp(0, 24_000), ramp(0, 24_000));
    await feed.add(ramp(24_000, 24_000), ramp(24_000, 24_000));
    await feed.add(ramp(48_000, 100), ramp(48_000, 100));
    expect(closed).toBe(false);
    await feed.finish();
    expect(closed).toBe(true);
    const total = 48_100;
    expect(sent.map((s) => s.frames)).toEqual([...Array(Math.floor(total / size)).fill(size), total % size]);
    sent.forEach((s, i) => {
      expect(s.timestamp).toBeCloseTo((i * size) / 48_000, 9);
      expect(s.first).toBeCloseTo((i * size) / 100_000, 6);
    });
    expect(sent.at(-1)!.last).toBeCloseTo((total - 1) / 100_000, 6);
  });
});
