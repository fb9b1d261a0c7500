import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { RafNotifier } from "../src/editor/media/notifier";
import { kPieceBytes, mediaSourceCallbacks } from "../src/editor/media/source";
import { thumbnailSlot } from "../src/editor/media/thumbnails";
import { peakBins } from "../src/editor/media/waveforms";
import { bridge } from "./fakeBridge";

const MiB = 1024 * 1024;

beforeEach(() => {
  bridge.reset();
  bridge.on("media_open", () => ({ handle: 7, size: 64 * MiB }));
  bridge.on("media_read", (args) => {
    const { offset, length } = args as { offset: number; length: number };
    const bytes = new Uint8Array(length);
    bytes[0] = (offset / MiB) & 255;
    return bytes.buffer;
  });
});

afterEach(() => {
  vi.useRealTimers();
});

describe("media byte source", () => {
  it("splits a 20 MiB read into 8, 8 and 4 MiB pieces in order", async () => {
    const source = mediaSourceCallbacks("/v.mp4");
    const bytes = await source.read(MiB, 21 * MiB);
    expect(bridge.callsOf("media_read").map((c) => c.args)).toEqual([
      { handle: 7, offset: MiB, length: kPieceBytes },
      { handle: 7, offset: 9 * MiB, length: kPieceBytes },
      { handle: 7, offset: 17 * MiB, length: 4 * MiB },
    ]);
    expect(bytes.length).toBe(20 * MiB);
    expect([bytes[0], bytes[8 * MiB], bytes[16 * MiB]]).toEqual([1, 9, 17]);
  });

  it.each([
    ["a middle piece", 9 * MiB, 3 * MiB, 11 * MiB, 2],
    ["the last piece", 17 * MiB, MiB, 17 * MiB, 3],
    ["an empty piece", 9 * MiB, 0, 8 * MiB, 2],
  ])("stops at a short answer for %s and invents no bytes", async (_name, shortAt, shortLength, total, reads) => {
    bridge.on("media_read", (args) => {
      const { offset, length } = args as { offset: number; length: number };
      return new Uint8Array(offset === shortAt ? shortLength : length).fill(7).buffer;
    });
    const bytes = await mediaSourceCallbacks("/v.mp4").read(MiB, 21 * MiB);
    expect(bytes.length).toBe(total);
    expect(bytes.every((b) => b === 7)).toBe(true);
    expect(bridge.callsOf("media_read")).toHaveLength(reads);
  });

  it("opens once for size and reads and closes once", async () => {
    const source = mediaSourceCallbacks("/v.mp4");
    expect(await source.getSize()).toBe(64 * MiB);
    await source.read(0, 10);
    source.dispose();
    source.dispose();
    await new Promise((r) => setTimeout(r, 0));
    expect(bridge.callsOf("media_open")).toHaveLength(1);
    expect(bridge.callsOf("media_close").map((c) => c.args)).toEqual([{ handle: 7 }]);
  });

  it("sends no close for a source that never read", async () => {
    mediaSourceCallbacks("/v.mp4").dispose();
    await new Promise((r) => setTimeout(r, 0));
    expect(bridge.callsOf("media_close")).toHaveLength(0);
  });

  it("fails every call after a refused open", async () => {
    bridge.on("media_open", () => Promise.reject("error.mediaDenied"));
    const source = mediaSourceCallbacks("/etc/passwd");
    await expect(source.getSize()).rejects.toBe("error.mediaDenied");
    await expect(source.read(0, 1)).rejects.toBe("error.mediaDenied");
    expect(bridge.callsOf("media_open")).toHaveLength(1);
  });
});

describe("cache helpers", () => {
  it.each([
    [12.3, 0.25, 12.5],
    [12.6, 0.25, 12.5],
    [12.2, 0.25, 12],
    [-3, 1, 0],
    [7.4, 2, 8],
  ])("thumbnail time %d with step %d is %d", (time, step, slot) => {
    expect(thumbnailSlot(time, step)).toBe(slot);
  });

  it("gives a 10 s file 501 peak bins", () => {
    expect(peakBins(10)).toBe(501);
  });

  it("calls listeners once per frame however often notified", () => {
    vi.useFakeTimers();
    const n = new RafNotifier();
    const seen: number[] = [];
    const off = n.subscribe(() => seen.push(1));
    n.notify();
    n.notify();
    vi.advanceTimersByTime(20);
    expect(seen).toEqual([1]);
    off();
    n.notify();
    vi.advanceTimersByTime(20);
    expect(seen).toEqual([1]);
  });
});
