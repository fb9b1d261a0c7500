import { describe, expect, it } from "vitest";
import { audibleItems, exportBitrate, exportMeta, estimateExportBytes, mixAudio } from "../src/editor/export/export";
import type { AudioCursorLike } from "../src/editor/media/audio";
import { maxShareSeconds, planShare, shareKey } from "../src/editor/share/sharePlan";
import { childPath, type AudioItem, type VideoItem } from "../src/editor/model/project";
import { audio, doc, media, video } from "./editorModel.fixtures";

const MB = 1_000_000;

describe("export figures", () => {
  it.each([
    [1920, 1080, 60, "light", 5_971_968],
    [1920, 1080, 60, "balanced", 9_953_280],
    [1920, 1080, 60, "high", 14_929_920],
    [1280, 720, 30, "light", 2_000_000],
    [3840, 2160, 60, "high", 59_719_680],
  ] as const)("bitrate of %dx%d at %d fps %s is %d", (w, h, fps, q, bits) => {
    expect(exportBitrate(w, h, fps, q)).toBe(bits);
  });

  it("estimates video plus audio over the length, audio only when something sounds", () => {
    const m = media();
    const p = doc([m], [["main", [video(m, 0, 10)]]]);
    expect(estimateExportBytes(p, { shortSide: 1080, fps: 30, quality: "balanced", videoBitrate: 8_000_000 })).toBe(((8_000_000 + 192_000) * 10) / 8);
    const q = media({ hasAudio: false });
    const silent = doc([q], [["main", [video(q, 0, 10)]]]);
    expect(estimateExportBytes(silent, { shortSide: 1080, fps: 30, quality: "balanced", videoBitrate: 8_000_000 })).toBe((8_000_000 * 10) / 8);
  });

  it("counts only sounding items", () => {
    const m = media();
    const quiet = media({ hasAudio: false });
    const p = doc(
      [m, quiet],
      [
        ["main", [video(m, 0, 2), video(quiet, 0, 2), video(m, 0, 2, { muted: true } as Partial<VideoItem>), video(m, 0, 2, { volume: 0 } as Partial<VideoItem>)]],
        ["audio", [audio(media({ kind: "audio", clipId: null }))]],
      ],
    );
    expect(audibleItems(p).map((a) => a.index)).toEqual([0]);
  });

  it("names the single game, sorts and rounds markers", () => {
    const a = media({ gameId: "cs2", gameName: "CS2", markers: [{ kind: "kill", label: "K", at: 3.4567 }] });
    const b = media({ gameId: "cs2", gameName: "CS2", markers: [{ kind: "ace", label: "A", at: 1 }] });
    const imported = media({ clipId: null, gameId: null });
    const p = doc([a, b, imported], [["main", [video(a, 0, 5), video(b, 0, 5), video(imported, 0, 1)]]]);
    const meta = exportMeta(p, "T", 1920, 1080, 60, true);
    expect(meta).toMatchObject({ title: "T", durationMs: 11000, gameId: "cs2", gameName: "CS2", audioTracks: 1 });
    expect(meta.markers.map((m) => m.offsetMs)).toEqual([3457, 6000]);
    const other = media({ gameId: "dota", gameName: "Dota" });
    const mixed = doc([a, other], [["main", [video(a, 0, 5), video(other, 0, 5)]]]);
    expect(exportMeta(mixed, "T", 2, 2, 30, false)).toMatchObject({ gameId: null, gameName: null, audioTracks: 0 });
  });
});

function constantCursor(value: number): AudioCursorLike {
  return { ensure: async () => undefined, sample: () => value, drop: () => undefined, close: () => undefined };
}

describe("mixAudio", () => {
  it("sums overlapping items and clamps at full scale", async () => {
    const m = media({ kind: "audio", clipId: null });
    const loud = audio(m, { volume: 2 } as Partial<AudioItem>);
    const p = doc([m], [["audio", [loud, audio(m)]]]);
    const items = audibleItems(p);
    const cursors = new Map<string, AudioCursorLike | null>();
    const block = await mixAudio(items, cursors, async () => constantCursor(0.4), 48_000, 100);
    expect(block.timestamp).toBe(1);
    expect(block.left[50]).toBe(1);
    const single = await mixAudio(items.slice(1), new Map(), async () => constantCursor(0.4), 48_000, 100);
    expect(single.right[50]).toBeCloseTo(0.4);
  });

  it("leaves silence outside an item and ramps a fade in", async () => {
    const m = media({ kind: "audio", clipId: null, duration: 30 });
    const a = audio(m, { start: 1, fadeIn: 1 } as Partial<AudioItem>);
    const p = doc([m], [["audio", [a]]]);
    const block = await mixAudio(audibleItems(p), new Map(), async () => constantCursor(1), 0, 96_000);
    expect(block.left[24_000]).toBe(0);
    expect(block.left[48_000 + 24_000]).toBeCloseTo(0.5, 2);
  });
});

describe("share planner", () => {
  const hd = { width: 1920, height: 1080, fps: 60 };
  it.each([
    [30, hd, 10, { width: 1280, height: 720, fps: 30, videoBitrate: 2_325_333, audioBitrate: 128_000 }],
    [60, hd, 10, { width: 960, height: 540, fps: 30, videoBitrate: 1_130_666, audioBitrate: 96_000 }],
    [310, hd, 10, { width: 640, height: 360, fps: 30, videoBitrate: 173_419, audioBitrate: 64_000 }],
    [20, { width: 1080, height: 1920, fps: 60 }, 10, { width: 608, height: 1080, fps: 60, videoBitrate: 3_552_000, audioBitrate: 128_000 }],
    [20, { width: 0, height: 0, fps: 0 }, 10, { width: 640, height: 360, fps: 30, videoBitrate: 829_440, audioBitrate: 128_000 }],
  ])("plans %d s at %j under %d MB", (d, source, mb, plan) => {
    expect(planShare(d, source, mb * MB)).toEqual(plan);
  });

  it("finds no plan past the longest length and says how long that is", () => {
    expect(planShare(311, hd, 10 * MB)).toBeNull();
    expect(maxShareSeconds(hd, 10 * MB)).toBe(310);
    expect(maxShareSeconds(hd, 50 * MB)).toBe(1554);
    expect(maxShareSeconds(hd, 500 * MB)).toBe(15540);
  });

  it("keeps a 23.976 fps source at 24 fps without the 60 fps rungs", () => {
    expect(planShare(30, { width: 1920, height: 1080, fps: 23.976 }, 10 * MB)?.fps).toBe(24);
  });

  it("budgets a very short range as half a second", () => {
    expect(planShare(0.4, hd, 10 * MB)).toEqual(planShare(0.5, hd, 10 * MB));
  });

  it("builds the share key from the range in tenths", () => {
    expect(shareKey("c1", 12.34, 40, 10)).toBe("c1-123-400-10");
  });
});

describe("export dialog choices", async () => {
  const { bestResolution, exportCap, initialShortSide, summarySize } = await import("../src/editor/export/ExportDialog");
  it.each([
    [720, 720, 720, 2160, 720],
    [0, 1080, 1080, 2160, 1080],
    [1080, 1080, 1080, 720, 720],
    [2160, 2160, 1440, 2160, 2160],
    [1440, 1440, 1440, 1000, 1080],
  ])("sources of %d: cap %d, best %d, saved %d gives %d", (largest, cap, best, saved, side) => {
    expect(exportCap(largest)).toBe(cap);
    expect(bestResolution(cap)).toBe(best);
    expect(initialShortSide(saved, cap)).toBe(side);
  });

  it.each([
    ["shorts", "16:9", 720, 720, 1280],
    ["shorts", "9:16", 1080, 1080, 1920],
    ["shorts", "1:1", 1080, 1080, 1920],
    ["youtube", "16:9", 720, 1280, 720],
    ["custom", "4:5", 1080, 1080, 1350],
  ] as const)("%s on a %s project at %dp names %d×%d", (dest, aspect, side, w, h) => {
    expect(summarySize(dest, aspect, side)).toEqual({ width: w, height: h });
  });
});

describe("audio cursor", async () => {
  const { AudioSampleCursor } = await import("../src/editor/media/audio");
  const chunk = (t0: number, values: number[]) => ({ t0, rate: 10, frames: values.length, left: Float32Array.from(values), right: Float32Array.from(values.map((v) => -v)) });

  it("interpolates inside a chunk and across the next chunk's first sample", () => {
    const c = AudioSampleCursor.fromChunks([chunk(0, [0, 1, 0.5]), chunk(0.3, [0.25, 0])]);
    expect(c.sample(0.05, 0)).toBeCloseTo(0.5);
    expect(c.sample(0.25, 0)).toBeCloseTo(0.375);
    expect(c.sample(0.05, 1)).toBeCloseTo(-0.5);
    expect(c.sample(0.45, 0)).toBe(0);
    expect(c.sample(-1, 0)).toBe(0);
    expect(c.sample(9, 0)).toBe(0);
  });

  it("drops chunks that ended but always keeps one", () => {
    const c = AudioSampleCursor.fromChunks([chunk(0, [1, 1]), chunk(0.2, [2, 2]), chunk(0.4, [3, 3])]);
    c.drop(0.45);
    expect(c.chunks.map((x) => x.t0)).toEqual([0.4]);
    c.drop(100);
    expect(c.chunks).toHaveLength(1);
    expect(c.sample(0.4, 0)).toBe(3);
  });
});

describe("export dialog", () => {
  it.each([
    ["/home/ana/Videos/TALVO Clips", "/home/ana/Videos/TALVO Clips/Ediciones"],
    ["/home/ana/clips//", "/home/ana/clips/Ediciones"],
    ["/", "/Ediciones"],
    ["C:\\Users\\Ana\\Videos\\TALVO Clips\\", "C:\\Users\\Ana\\Videos\\TALVO Clips\\Ediciones"],
    ["D:/Clips", "D:/Clips\\Ediciones"],
    ["\\\\nas\\clips", "\\\\nas\\clips\\Ediciones"],
  ])("names the exports folder inside %s with its own separator", (folder, shown) => {
    expect(childPath(folder, "Ediciones")).toBe(shown);
  });
});

describe("sound made beside the frames", async () => {
  const { SoundAhead } = await import("../src/editor/export/soundAhead");

  /** A sound maker whose blocks finish when the test says; records them and how many ran at once. */
  function maker(total: number, blockFrames: number, fail?: number) {
    const blocks: [number, number][] = [];
    const pending: (() => void)[] = [];
    let running = 0;
    let most = 0;
    const sound = new SoundAhead(total, blockFrames, async (from, frames) => {
      running++;
      most = Math.max(most, running);
      blocks.push([from, frames]);
      await new Promise<void>((resolve) => pending.push(resolve));
      running--;
      if (from === fail) throw new Error("encoder gone");
    });
    const finishOne = async () => {
      pending.shift()?.();
      for (let n = 0; n < 5; n++) await Promise.resolve();
    };
    return { sound, blocks, finishOne, most: () => most };
  }

  it("makes the blocks one at a time, in order, up to what was asked and no further, without the caller waiting", async () => {
    const m = maker(2500, 1000);
    m.sound.want(1500);
    m.sound.want(1800);
    expect(m.blocks).toEqual([[0, 1000]]);
    await m.finishOne();
    expect(m.sound.fed).toBe(1000);
    await m.finishOne();
    expect(m.sound.fed).toBe(2000);
    expect(m.blocks).toEqual([[0, 1000], [1000, 1000]]);
    m.sound.want(99_999);
    await m.finishOne();
    await m.finishOne();
    expect(m.blocks).toEqual([[0, 1000], [1000, 1000], [2000, 500]]);
    expect(m.sound.fed).toBe(2500);
    expect(m.most()).toBe(1);
    await m.sound.reach(2500);
  });

  it("lets the picture wait only until the sound reaches it, not for all the sound asked ahead", async () => {
    const m = maker(10_000, 1000);
    m.sound.want(5000);
    expect(m.sound.behind(0)).toBe(false);
    expect(m.sound.behind(1500)).toBe(true);
    let reached = false;
    const waiting = m.sound.reach(1500).then(() => (reached = true));
    await m.finishOne();
    expect(reached).toBe(false);
    await m.finishOne();
    await waiting;
    expect(reached).toBe(true);
    expect(m.sound.fed).toBe(2000);
    expect(m.sound.behind(1500)).toBe(false);
  });

  it("says a failed block at the picture's next step and makes no more sound", async () => {
    const m = maker(10_000, 1000, 1000);
    m.sound.want(4000);
    const waiting = m.sound.reach(4000);
    await m.finishOne();
    await m.finishOne();
    await expect(waiting).rejects.toThrow("encoder gone");
    expect(() => m.sound.want(5000)).toThrow("encoder gone");
    expect(m.blocks).toEqual([[0, 1000], [1000, 1000]]);
  });

  it("stops after the block under way when the export ends early", async () => {
    const m = maker(10_000, 1000);
    m.sound.want(8000);
    const stopped = m.sound.stop();
    await m.finishOne();
    await stopped;
    m.sound.want(9000);
    await m.finishOne();
    expect(m.blocks).toEqual([[0, 1000]]);
    await expect(m.sound.reach(5000)).rejects.toThrow("before its end");
  });
});
