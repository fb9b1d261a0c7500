import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { collectNeeds, desiredTime, formatClock, previewFrameSize } from "../src/editor/preview/preview";
import type { VideoItem } from "../src/editor/model/project";
import { splitAt } from "../src/editor/model/operations";
import { doc, media, video } from "./editorModel.fixtures";

describe("preview helpers", () => {
  it.each([
    [65.678, "1:05.67"],
    [0, "0:00.00"],
    [9.999, "0:09.99"],
    [600.5, "10:00.50"],
  ])("formatClock(%d) is %s", (t, text) => {
    expect(formatClock(t)).toBe(text);
  });

  it("sizes the frame to the stage and keeps the canvas within 1920 px", () => {
    expect(previewFrameSize(1000, 500, "16:9", 1)).toEqual({ cssW: 888, cssH: 500, width: 888, height: 500 });
    expect(previewFrameSize(1000, 500, "9:16", 2)).toMatchObject({ cssW: 281, cssH: 500, width: 562, height: 1000 });
    expect(previewFrameSize(1900, 1200, "16:9", 2)).toMatchObject({ cssW: 1900, width: 1920, height: 1079 });
  });

  it("lets a split clip play on into its right part with one element", () => {
    const m = media();
    const v = video(m, 0, 4);
    const { project } = splitAt(doc([m], [["main", [v]]]), 2, [v.id]);
    expect(collectNeeds(project, 1.5, true).map((n) => n.item.id)).toEqual([v.id]);
    expect(collectNeeds(project, 1.5, false)).toHaveLength(1);
  });

  it("pre-rolls a different clip starting within 1.2 s while running only", () => {
    const m = media();
    const other = media();
    const p = doc([m, other], [["main", [video(m, 0, 4), video(other, 0, 4)]]]);
    expect(collectNeeds(p, 3, true)).toHaveLength(2);
    expect(collectNeeds(p, 3, false)).toHaveLength(1);
    expect(collectNeeds(p, 2.5, true)).toHaveLength(1);
    const starting = collectNeeds(p, 3, true)[1];
    expect(desiredTime(starting, 3)).toBe(0);
  });

  it("skips a muted video on a hidden track but keeps a sounding one", () => {
    const m = media();
    const p = doc([m], [["overlay", [video(m, 0, 4, { muted: true } as Partial<VideoItem>)]], ["main", []]]);
    p.tracks[0].hidden = true;
    expect(collectNeeds(p, 1, false)).toHaveLength(0);
    (p.tracks[0].items[0] as VideoItem).muted = false;
    expect(collectNeeds(p, 1, false)).toHaveLength(1);
  });
});

describe("repainting a paused clip once its frame can be drawn", async () => {
  const { watchFrame, kSettleLimitMs } = await import("../src/editor/preview/preview");
  beforeEach(() => void vi.useFakeTimers());
  afterEach(() => void vi.useRealTimers());

  it.each([500, 9_000, 25_000])("paints again when the frame turns drawable after %i ms, however late", async (after) => {
    const start = performance.now();
    const paints: number[] = [];
    watchFrame(
      () => performance.now() - start >= after,
      () => paints.push(performance.now() - start),
      () => true,
    );
    await vi.advanceTimersByTimeAsync(kSettleLimitMs + 1000);
    expect(paints).toHaveLength(1);
    expect(paints[0]).toBeGreaterThanOrEqual(after);
    expect(paints[0]).toBeLessThan(after + 500);
  });

  it("gives up with one last repaint at the limit, and stops at once when the slot is no longer wanted", async () => {
    const paints: number[] = [];
    const start = performance.now();
    watchFrame(() => false, () => paints.push(performance.now() - start), () => true);
    let live = true;
    const other: number[] = [];
    watchFrame(() => false, () => other.push(1), () => live);
    await vi.advanceTimersByTimeAsync(1000);
    live = false;
    await vi.advanceTimersByTimeAsync(kSettleLimitMs * 2);
    expect(paints).toHaveLength(1);
    expect(paints[0]).toBeGreaterThanOrEqual(kSettleLimitMs);
    expect(other).toEqual([]);
  });

  it("falls back to a few repaints over some seconds where the frame cannot be read", async () => {
    const paints: number[] = [];
    const start = performance.now();
    watchFrame(() => null, () => paints.push(performance.now() - start), () => true);
    await vi.advanceTimersByTimeAsync(10_000);
    expect(paints.length).toBeGreaterThanOrEqual(4);
    expect(Math.max(...paints)).toBeGreaterThanOrEqual(5_000);
  });
});
