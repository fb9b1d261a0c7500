import { describe, expect, it } from "vitest";
import {
  dragStep,
  filmstripTimes,
  loopTarget,
  markerSeek,
  markIn,
  markOut,
  rangeActive,
  rulerStep,
  rulerTicks,
  viewerKeyAction,
  type KeyLike,
  type ViewerKeyState,
} from "../src/views/viewer/rules";

describe("trim range", () => {
  it("counts as active only when an end moves off the clip's ends", () => {
    expect(rangeActive(null, 30)).toBe(false);
    expect(rangeActive([0.03, 29.97], 30)).toBe(false);
    expect(rangeActive([0.06, 30], 30)).toBe(true);
    expect(rangeActive([0, 29.9], 30)).toBe(true);
  });

  it("marks in and out at the playhead, half a second apart at least", () => {
    const range = markIn(12.0, null, 30);
    expect(range).toEqual([12.0, 30]);
    expect(markOut(12.2, range, 30)).toEqual([12.0, 12.5]);
    expect(markIn(29.9, null, 30)).toEqual([29.5, 30]);
    expect(markOut(20, null, 30)).toEqual([0, 20]);
  });

  it("loops back to the in point at the out point or well before the in point", () => {
    const range: [number, number] = [5, 10];
    const cases: [number, number | null][] = [[9.96, null], [9.97, 5], [12, 5], [4.8, null], [4.74, 5], [2, 5], [7, null]];
    for (const [time, target] of cases) expect(loopTarget(time, range), String(time)).toBe(target);
    expect(loopTarget(50, null)).toBe(null);
  });

  it("drags the handles without crossing and shows the last second before the out point", () => {
    expect(dragStep("seek", 7, [0, 30])).toEqual({ seek: 7 });
    expect(dragStep("in", 29, [0, 20])).toEqual({ range: [19.5, 20], seek: 19.5 });
    expect(dragStep("in", 3, [0, 20])).toEqual({ range: [3, 20], seek: 3 });
    expect(dragStep("out", 0, [4, 20])).toEqual({ range: [4, 4.5], seek: 4 });
    expect(dragStep("out", 15, [4, 20])).toEqual({ range: [4, 15], seek: 14 });
  });

  it("seeks two seconds before a moment, never before the start", () => {
    expect(markerSeek(1200)).toBe(0);
    expect(markerSeek(10_000)).toBe(8);
  });
});

describe("ruler and filmstrip", () => {
  it("picks at most ten steps from the fixed list", () => {
    const cases: [number, number][] = [[8, 1], [25, 5], [95, 10], [45 * 60, 300], [2 * 3600, 600], [20, 2], [150, 15]];
    for (const [duration, step] of cases) expect(rulerStep(duration), String(duration)).toBe(step);
    expect(rulerTicks(0)).toEqual([]);
    expect(rulerTicks(8)).toEqual([0, 1, 2, 3, 4, 5, 6, 7, 8]);
    expect(rulerTicks(25)).toEqual([0, 5, 10, 15, 20, 25]);
  });

  it("takes one frame from the middle of each slice, none on narrow tracks", () => {
    expect(filmstripTimes(600, 30)).toEqual([2.5, 7.5, 12.5, 17.5, 22.5, 27.5]);
    expect(filmstripTimes(40, 30)).toEqual([]);
    expect(filmstripTimes(600, 0)).toEqual([]);
    expect(filmstripTimes(60, 0.04)[0]).toBeLessThanOrEqual(0.04);
  });
});

describe("viewer keys", () => {
  const base: ViewerKeyState = { typing: false, overlay: false, fullscreen: false, hasVideo: true, isClip: true, inTrash: false, textSelected: false };
  const k = (key: string, mods: Partial<KeyLike> = {}): KeyLike => ({ key, ctrlKey: false, shiftKey: false, altKey: false, metaKey: false, ...mods });

  it("maps keys to actions, leaving modified and guarded keys alone", () => {
    const cases: [KeyLike, Partial<ViewerKeyState>, string | null][] = [
      [k("Escape"), {}, "close"],
      [k("Escape"), { fullscreen: true }, null],
      [k("ArrowLeft"), {}, "prev"],
      [k("ArrowLeft", { shiftKey: true }), {}, "back5"],
      [k("ArrowRight", { shiftKey: true }), { hasVideo: false }, "next"],
      [k(" "), {}, "togglePlay"],
      [k(" "), { onButton: true }, null], // the focused button takes its own Space
      [k("k"), { onButton: true }, "togglePlay"],
      [k("m"), {}, "toggleMute"],
      [k("f"), {}, "fullscreen"],
      [k("i"), {}, "markIn"],
      [k("i"), { isClip: false }, null],
      [k("o"), { hasVideo: false }, null],
      [k("Delete"), {}, "delete"],
      [k("c", { ctrlKey: true }), {}, "copy"],
      [k("C", { ctrlKey: true, shiftKey: true }), {}, "share"],
      [k("C", { ctrlKey: true, shiftKey: true }), { isClip: false }, "copy"],
      [k("c", { ctrlKey: true }), { textSelected: true }, null],
      [k("c", { ctrlKey: true }), { inTrash: true }, null],
      [k("m", { ctrlKey: true }), {}, null],
      [k("ArrowLeft", { altKey: true }), {}, null],
      [k("Escape"), { typing: true }, null],
      [k("Escape"), { overlay: true }, null],
      [k("x"), {}, null],
    ];
    for (const [key, patch, expected] of cases) expect(viewerKeyAction(key, { ...base, ...patch }), `${JSON.stringify(key)} ${JSON.stringify(patch)}`).toBe(expected);
  });
});
