import { describe, expect, it } from "vitest";
import { reuseClips } from "../src/store/reuseClips";
import {
  bandAround,
  columnCount,
  flinging,
  growBand,
  kDefaultMetrics,
  layoutGrid,
  rowMeets,
  sameBand,
  windowOf,
  type Band,
  type DayShape,
  type GridMetrics,
} from "../src/views/library/gridLayout";
import type { Clip } from "../src/api/types";
import { makeClip } from "./fixtures";

const m: GridMetrics = { ...kDefaultMetrics, width: 900, gap: 16, row: 200, dayGap: 20, dayPad: 12, dayHead: 50, blockGap: 20, sessionHead: 40 };

describe("grid layout", () => {
  it("fits as many columns of the minimum width as the width allows, at least one", () => {
    for (const [width, columns] of [
      [100, 1],
      [259, 1],
      [536, 2],
      [535, 1],
      [1087, 3],
      [1088, 4],
    ] as const) {
      expect(columnCount(width, 260, 16), `width ${width}`).toBe(columns);
    }
  });

  it("stacks days, headings, session heads and card rows with their gaps", () => {
    const days: DayShape[] = [
      { labelled: true, blocks: [{ session: true, count: 7 }, { session: false, count: 1 }] },
      { labelled: false, blocks: [{ session: false, count: 3 }] },
    ];
    const layout = layoutGrid(days, m);
    expect(layout.columns).toBe(3);
    expect(layout.stride).toBe(216);
    const [a, b] = layout.days;
    expect(a.top).toBe(0);
    expect(a.contentTop).toBe(50);
    // A session of 7 in three columns: its head and three rows.
    expect(a.blocks[0]).toEqual({ top: 0, height: 40 + 3 * 216 - 16, gridTop: 40, rows: 3 });
    expect(a.blocks[1]).toEqual({ top: 40 + 3 * 216 - 16 + 20, height: 200, gridTop: 0, rows: 1 });
    expect(a.height).toBe(50 + a.blocks[1].top + 200 + 12);
    expect(b.top).toBe(20 + a.height);
    expect(layout.height).toBe(b.top + 20 + 200 + 12);
  });

  it("builds only the rows that meet the band, and the heading of every day it touches", () => {
    const days: DayShape[] = Array.from({ length: 5 }, () => ({ labelled: true, blocks: [{ session: false, count: 30 }] }));
    const layout = layoutGrid(days, m);
    // Day 1 starts at 20 + 50 + 10 rows of 216 - 16 + 12 = 2226; its rows from 2226 + 20 + 50.
    const rowsStart = layout.days[1].top + 20 + 50;
    expect(windowOf(layout, rowsStart + 216 * 2 + 5, rowsStart + 216 * 4 - 5)).toEqual([
      { day: 1, firstBlock: 0, lastBlock: 0, rows: [[2, 4]] },
    ]);
    // Across a day boundary: the end of one day and the start of the next.
    const edge = layout.days[2].top;
    expect(windowOf(layout, edge - 100, edge + 60)).toEqual([
      { day: 1, firstBlock: 0, lastBlock: 0, rows: [[9, 10]] },
      { day: 2, firstBlock: 0, lastBlock: -1, rows: [] },
    ]);
    // Bands before the start and past the end.
    expect(windowOf(layout, -5000, -10)).toEqual([]);
    expect(windowOf(layout, layout.height + 10, layout.height + 900)).toEqual([]);
    expect(windowOf(layout, -100, 10).map((w) => w.day)).toEqual([0]);
    expect(windowOf(layout, 0, layout.height).flatMap((w) => w.rows)).toEqual(Array.from({ length: 5 }, () => [0, 10]));
  });

  it("handles an empty day list", () => {
    const layout = layoutGrid([], m);
    expect(layout.height).toBe(0);
    expect(windowOf(layout, 0, 1000)).toEqual([]);
  });
});

describe("building cards near the viewport", () => {
  it("widens the band to whole steps around the viewport", () => {
    expect(bandAround(0, 800, 0, 250)).toEqual([0, 1000]);
    expect(bandAround(1000, 800, 900, 250)).toEqual([0, 2750]);
    // Within one step the band stays the same.
    expect(bandAround(1010, 800, 900, 250)).toEqual(bandAround(1000, 800, 900, 250));
    expect(rowMeets([0, 1000], 990, 246)).toBe(true);
    expect(rowMeets([0, 1000], 1000, 246)).toBe(false);
    expect(rowMeets([500, 1000], 260, 246)).toBe(true);
    expect(rowMeets([500, 1000], 250, 246)).toBe(false);
  });

  it("turns stand-ins into cards a step at a time: the view first, then around it", () => {
    const target: Band = [0, 4000];
    const walk = (start: Band, top: number, bottom: number) => {
      const steps: Band[] = [];
      let at = start;
      for (let i = 0; i < 40; i++) {
        const next = growBand(at, target, top, bottom, 500);
        if (sameBand(next, at)) break;
        steps.push(next);
        at = next;
      }
      return steps;
    };
    // Nothing built: the view from its top, then both sides until the target.
    const fromNothing = walk([5000, 5000], 1500, 2600);
    expect(fromNothing.slice(0, 3)).toEqual([
      [1500, 2000],
      [1500, 2500],
      [1500, 2600],
    ]);
    expect(fromNothing[3]).toEqual([1250, 2850]);
    expect(fromNothing[fromNothing.length - 1]).toEqual(target);
    // Scrolled up into what is built: the missing top grows upwards from it, and what is built stays.
    expect(growBand([2000, 3500], target, 1500, 2600, 500)).toEqual([1500, 3500]);
    // Scrolled past everything built: the view from its top again.
    expect(growBand([2000, 3500], target, 700, 1800, 500)).toEqual([700, 1200]);
    // Scrolled down: the missing bottom grows downwards.
    expect(growBand([1000, 2000], target, 1500, 2600, 500)).toEqual([1000, 2500]);
    // Rows outside the target are dropped.
    expect(growBand([0, 9000], [1000, 3000], 1500, 2600, 500)).toEqual([1000, 3000]);
  });

  it("builds no cards while the view leaps half a screen or more a frame, either way", () => {
    for (const [moved, height, flung] of [
      [0, 900, false],
      [120, 900, false],
      [449, 900, false],
      [450, 900, true],
      [-450, 900, true],
      [900, 900, true],
      [-5000, 900, true],
      // No height read yet: any move at all counts, none does not.
      [0, 0, false],
      [1, 0, true],
    ] as const) {
      expect(flinging(moved, height), `moved ${moved} of ${height}`).toBe(flung);
    }
  });
});

describe("reuseClips", () => {
  it("keeps the previous objects of unchanged clips, and the previous list when nothing changed", () => {
    const before = [makeClip("a"), makeClip("b", { markers: [{ atMs: 5, kind: "kill" } as never] }), makeClip("c")];
    const same = reuseClips(before, before.map((c) => structuredClone(c)));
    expect(same).toBe(before);

    const next = before.map((c) => structuredClone(c));
    next[1] = { ...next[1], favorite: !next[1].favorite };
    const out = reuseClips(before, next);
    expect(out).not.toBe(before);
    expect(out[0]).toBe(before[0]);
    expect(out[1]).toBe(next[1]);
    expect(out[2]).toBe(before[2]);

    // A changed marker, a removed clip, a new one and a new order.
    const markers = structuredClone(before[1]);
    markers.markers = [{ atMs: 6, kind: "kill" } as never];
    const moved = reuseClips(before, [structuredClone(before[2]), markers, makeClip("d")]);
    expect(moved[0]).toBe(before[2]);
    expect(moved[1]).toBe(markers);
    expect(moved.map((c) => c.id)).toEqual(["c", "b", "d"]);
    expect(reuseClips([], next)).toBe(next);
  });

  it("tells a change in any field, and follows clips that moved", () => {
    const before = ["a", "b", "c"].map((id) => makeClip(id, { markers: [{ kind: "kill", label: "Baja", offsetMs: 5 }] }));
    const changes: Partial<Clip>[] = [
      { kind: "screenshot" },
      { path: "/other.mp4" },
      { thumbnailPath: "/t.jpg" },
      { createdAt: 1 },
      { durationMs: 1 },
      { width: 1 },
      { height: 1 },
      { fps: 30 },
      { sizeBytes: 1 },
      { audioTracks: 1 },
      { gameId: null },
      { gameName: "Otro" },
      { trigger: "auto" },
      { title: "t" },
      { favorite: true },
      { deletedAt: 1 },
      { markers: [] },
      { markers: [{ kind: "kill", label: "Baja", offsetMs: 6 }] },
    ];
    for (const change of changes) {
      const next = before.map((c) => structuredClone(c));
      next[1] = { ...next[1], ...change };
      const out = reuseClips(before, next);
      expect(out[1], JSON.stringify(change)).toBe(next[1]);
      expect(out[0]).toBe(before[0]);
    }
    // A clip with a field this page does not know is never taken for an unchanged one.
    const extra = before.map((c) => ({ ...structuredClone(c), rating: 5 }));
    expect(reuseClips(before, extra)[0]).toBe(extra[0]);
    // Removed at the front: every later clip found by its id.
    const shifted = reuseClips(before, before.slice(1).map((c) => structuredClone(c)));
    expect(shifted[0]).toBe(before[1]);
    expect(shifted[1]).toBe(before[2]);
  });
});
