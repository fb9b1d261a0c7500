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

describe("placing AAC packets by the encoder's delay", async () => {
  const { aacDescription, aacLcConfig, aacPacketSpan, aacReachesEnd, delayFromProbe } = await import("../src/editor/media/soundTrack");

  it.each([
    [1600, 288_000],
    [1600, 240_001],
    [1024, 48_000],
    [2112, 1000],
    [0, 5000],
  ])("tiles the sound from the priming to the last real sample: delay %i, %i samples", (delay, total) => {
    const spans: { start: number; frames: number }[] = [];
    for (let n = 0; ; n++) {
      const span = aacPacketSpan(n, delay, total);
      if (!span) break;
      spans.push(span);
    }
    expect(spans[0].start + delay).toBe(0);
    spans.forEach((s, i) => {
      if (i > 0) expect(s.start).toBe(spans[i - 1].start + spans[i - 1].frames);
      expect(s.frames).toBeGreaterThan(0);
      expect(s.frames).toBeLessThanOrEqual(1024);
    });
    const last = spans.at(-1)!;
    expect(last.start + last.frames).toBe(total);
    expect(aacReachesEnd(spans.length, delay, total)).toBe(true);
    expect(aacReachesEnd(spans.length - 1, delay, total)).toBe(false);
    // Before the length is known every packet is whole.
    expect(aacPacketSpan(spans.length + 3, delay, null)).toEqual({ start: (spans.length + 3) * 1024 - delay, frames: 1024 });
  });

  it("reads the delay where the probe's impulse came out, and refuses a probe without one", () => {
    const decoded = new Float32Array(16 * 1024);
    const at = 4096 + 301 + 1600;
    decoded[at - 1] = -0.4; // the codec smears an impulse: the peak counts
    decoded[at] = 0.85;
    decoded[at + 1] = 0.3;
    expect(delayFromProbe(decoded)).toBe(1600);
    expect(() => delayFromProbe(new Float32Array(16 * 1024))).toThrow(/no usable impulse/);
    const early = new Float32Array(16 * 1024);
    early[100] = 0.9;
    expect(() => delayFromProbe(early)).toThrow(/no usable impulse/);
  });

  it("keeps the encoder's AudioSpecificConfig and writes one where it gave an ES descriptor or nothing", () => {
    expect(Array.from(aacDescription(new Uint8Array([0x11, 0x90])))).toEqual([0x11, 0x90]);
    expect(Array.from(aacDescription(new Uint8Array([0x03, 0x19, 0x00, 0x00])))).toEqual([0x11, 0x90]);
    expect(Array.from(aacDescription(undefined))).toEqual([0x11, 0x90]);
    expect(Array.from(aacLcConfig(44_100, 1))).toEqual([0x12, 0x08]);
    expect(() => aacLcConfig(47_000, 2)).toThrow();
  });
});

describe("an AAC track in a file", async () => {
  const { BufferSource, BufferTarget, Input, Mp4OutputFormat, Output, ALL_FORMATS, EncodedPacketSink } = await import("mediabunny");
  const { addAacTrack } = await import("../src/editor/media/soundTrack");

  // Stand-ins for the web view's codec objects. The encoder gives each packet
  // out `delay` samples late, holds one packet back until it has the next
  // one, and drops what it holds when flushed, as the desktop web view's
  // does. Each packet's bytes name the first input sample it holds.
  const delay = 1600;
  class FakeData {
    frames: number;
    planes: Float32Array;
    constructor(init: { data: Float32Array; numberOfFrames: number; timestamp: number }) {
      this.frames = init.numberOfFrames;
      this.planes = init.data.slice();
    }
    close() {}
  }
  class FakeChunk {
    constructor(readonly bytes: Uint8Array) {}
    get byteLength() {
      return this.bytes.length;
    }
    copyTo(d: Uint8Array) {
      d.set(this.bytes);
    }
  }
  class FakeEncoder {
    state = "unconfigured";
    encodeQueueSize = 0;
    private input: number[] = [];
    private emitted = 0;
    constructor(private readonly init: { output: (c: FakeChunk, m?: object) => void }) {}
    configure() {
      this.state = "configured";
    }
    addEventListener() {}
    encode(data: FakeData) {
      for (let i = 0; i < data.frames; i++) this.input.push(data.planes[i]);
      // Packet k holds input samples from k × 1024 − delay on.
      while ((this.emitted + 2) * 1024 - delay <= this.input.length) {
        const first = this.emitted * 1024 - delay;
        const bytes = new Uint8Array(new Float32Array([first, first >= 0 ? this.input[first] : 0]).buffer);
        const meta = this.emitted === 0 ? { decoderConfig: { description: new Uint8Array([0x11, 0x90]) } } : undefined;
        this.emitted++;
        this.init.output(new FakeChunk(bytes), meta);
      }
    }
    async flush() {}
    close() {
      this.state = "closed";
    }
  }
  const g = globalThis as Record<string, unknown>;
  const saved = { AudioEncoder: g.AudioEncoder, AudioData: g.AudioData };

  it("places every packet at the time of the sound it holds, from the priming to the sound's last sample", async () => {
    g.AudioEncoder = FakeEncoder;
    g.AudioData = FakeData;
    try {
      const output = new Output({ format: new Mp4OutputFormat({ fastStart: "in-memory" }), target: new BufferTarget() });
      const sound = addAacTrack(output, 192_000, delay);
      await output.start();
      const total = 3 * 48_000 + 500;
      // The sound's value names its own sample, so a packet's content tells where it belongs.
      const ramp = Float32Array.from({ length: total }, (_, i) => i);
      for (let at = 0; at < total; at += 24_000) await sound.add(ramp.subarray(at, Math.min(total, at + 24_000)), ramp.subarray(at, Math.min(total, at + 24_000)));
      await sound.finish();
      await output.finalize();

      const input = new Input({ source: new BufferSource((output.target as InstanceType<typeof BufferTarget>).buffer!), formats: ALL_FORMATS });
      const audio = (await input.getAudioTracks())[0];
      const packets = [];
      const sink = new EncodedPacketSink(audio);
      for await (const p of sink.packets()) packets.push(p);
      const placed = packets.map((p) => {
        const [first, value] = new Float32Array(p.data.slice().buffer);
        return { at: Math.round(p.timestamp * 48_000), first, value, frames: Math.round(p.duration * 48_000) };
      });
      placed.forEach((p) => {
        expect(p.at).toBe(p.first);
        if (p.first >= 0 && p.first < total) expect(p.value).toBe(p.first);
      });
      expect(placed[0].at).toBe(-delay);
      const last = placed.at(-1)!;
      expect(last.at + last.frames).toBe(total);
      expect(await audio.computeDuration()).toBeCloseTo(total / 48_000, 6);
    } finally {
      Object.assign(g, saved);
    }
  });
});
