import { afterEach, describe, expect, it } from "vitest";
import { fitZoom, rulerMajorStep, rulerMinorStep, rulerTicks, sliderToZoom, trackRows, zoomToSlider } from "../src/editor/timeline/geometry";
import { dragTimelineHeight, keyCaps, placePosition, readTimelineHeight, shortcutAction } from "../src/editor/workspace/layout";
import { doc, media, text, video } from "./editorModel.fixtures";

const key = (k: string, mods: Partial<{ ctrlKey: boolean; shiftKey: boolean; altKey: boolean; metaKey: boolean }> = {}) => ({
  key: k,
  ctrlKey: false,
  shiftKey: false,
  altKey: false,
  metaKey: false,
  ...mods,
});

afterEach(() => {
  delete (globalThis as { localStorage?: unknown }).localStorage;
});

describe("timeline geometry", () => {
  it.each([
    [1200, 45, 22.31],
    [1200, 4, 100.4],
  ])("fits a %d px wide timeline to a %d s project", (width, length, zoom) => {
    expect(fitZoom(width, length)).toBeCloseTo(zoom, 2);
  });

  it("picks 5 s major and 1 s minor ruler steps at 40 px/s", () => {
    expect(rulerMajorStep(40)).toBe(5);
    expect(rulerMinorStep(5)).toBe(1);
    expect(rulerMinorStep(0.5)).toBe(0.125);
    expect(rulerMajorStep(0.01)).toBe(3600);
  });

  it.each([
    // zoom, visible pixels, first tick, ticks, majors, last major label (s)
    [40, 32_000, 33_000, 32_000, 26, 6, 825],
    [40, 39_990, 40_010, 40_000, 1, 1, 1000],
    [480, 1_000_000, 1_000_500, 1_000_020, 17, 4, 2084.25],
    [1.5, 0, 5_400, 0, 301, 61, 3600],
  ])("ticks the ruler at zoom %d from %d px to %d px, however far along", (zoom, from, to, first, count, majors, last) => {
    const ticks = rulerTicks(zoom, from, to);
    expect(ticks[0].x).toBeCloseTo(first, 6);
    expect(ticks).toHaveLength(count);
    expect(ticks.every((t) => t.x >= from - 1e-6 && t.x <= to + 1e-6)).toBe(true);
    const major = ticks.filter((t) => t.major);
    expect(major).toHaveLength(majors);
    expect(major.at(-1)!.seconds).toBeCloseTo(last, 6);
  });

  it("maps the zoom slider logarithmically both ways", () => {
    expect(sliderToZoom(0)).toBeCloseTo(1.5);
    expect(sliderToZoom(100)).toBeCloseTo(480);
    expect(zoomToSlider(sliderToZoom(37.5))).toBeCloseTo(37.5);
  });

  it("stacks the rows between the two new-track zones", () => {
    const m = media();
    const rows = trackRows(doc([m], [["text", [text(2)]], ["main", [video(m, 0, 4)]]]));
    expect(rows.map((r) => [r.kind, r.top, r.height])).toEqual([
      ["new-top", 0, 22],
      ["text", 22, 36],
      ["main", 58, 70],
      ["new-bottom", 128, 22],
    ]);
  });

  it("keeps the timeline panel at least 180 px and restores a stored height", () => {
    expect(dragTimelineHeight(300, 200, 900)).toBe(180);
    expect(dragTimelineHeight(300, -1000, 900)).toBe(585);
    expect(readTimelineHeight(1000)).toBe(340);
    expect(readTimelineHeight(400)).toBe(200);
    const store = new Map([["talvo.timelineHeight", "256.5"]]);
    (globalThis as { localStorage?: unknown }).localStorage = { getItem: (k: string) => store.get(k) ?? null };
    expect(readTimelineHeight(1000)).toBe(256.5);
  });
});

describe("shortcuts", () => {
  it.each([
    [key("z", { ctrlKey: true }), "undo"],
    [key("Z", { ctrlKey: true, shiftKey: true }), "redo"],
    [key("y", { ctrlKey: true }), "redo"],
    [key("+", { ctrlKey: true }), "zoomIn"],
    [key("f", { ctrlKey: true }), null],
    [key("s"), "split"],
    [key("S", { shiftKey: true }), "split"],
    [key("ArrowLeft", { shiftKey: true }), "secondBack"],
    [key("Delete"), "delete"],
    [key(" "), "play"],
    [key("s", { altKey: true }), null],
    [key("x", { metaKey: true }), null],
    [key("j"), null],
  ])("%j gives %s", (event, action) => {
    expect(shortcutAction(event)).toBe(action);
  });

  it.each([
    ["Ctrl++", "es", ["Ctrl", "+"]],
    ["Mayús+←", "en", ["Shift", "←"]],
    ["Ctrl+rueda", "en", ["Ctrl", "wheel"]],
    ["Espacio", "es", ["Espacio"]],
  ])("splits %s into key caps (%s)", (combo, lang, caps) => {
    expect(keyCaps(combo, lang)).toEqual(caps);
  });
});

describe("placement grid", () => {
  it("puts a box in the bottom-left corner with a 0.04 margin", () => {
    const p = placePosition({ w: 400, h: 200 }, { width: 1000, height: 1000 }, 0, 2);
    expect(p.x).toBeCloseTo(0.24);
    expect(p.y).toBeCloseTo(0.86);
    const q = placePosition(undefined, { width: 1, height: 1 }, 2, 1);
    expect(q.x).toBeCloseTo(0.81);
    expect(q.y).toBe(0.5);
  });
});
