import { describe, expect, it } from "vitest";
import { makeId, type ImageItem, type TextItem, type VideoItem } from "../src/editor/model/project";
import { normalizeKeyframes, normalizeProject } from "../src/editor/model/normalize";
import { coverScale, poseAt, projectDuration } from "../src/editor/model/timing";
import { doc, image, kinds, media, starts, text, video, audio } from "./editorModel.fixtures";

describe("normalizeProject", () => {
  it.each([null, 3, "x", [1, 2]])("turns the stored value %j into an empty 16:9 project", (value) => {
    const p = normalizeProject(value);
    expect(p.aspect).toBe("16:9");
    expect(p.fps).toBe(60);
    expect(p.version).toBe(1);
    expect(kinds(p)).toEqual(["main"]);
    expect(p.tracks[0].items).toEqual([]);
  });

  it.each([
    [{ fps: 24 }, 60],
    [{ fps: 30 }, 30],
    [{ fps: "30" }, 60],
  ])("reads fps of %j as %d", (value, fps) => {
    expect(normalizeProject(value).fps).toBe(fps);
  });

  it.each([
    ["21:9", "16:9"],
    ["4:5", "4:5"],
    [7, "16:9"],
  ])("reads aspect %j as %s", (aspect, out) => {
    expect(normalizeProject({ aspect }).aspect).toBe(out);
  });

  it("turns a second main track into an overlay track above the main one", () => {
    const m = media();
    const p = normalizeProject({
      media: [m],
      tracks: [
        { id: "a", kind: "main", items: [video(m, 0, 4)] },
        { id: "b", kind: "main", items: [video(m, 0, 2)] },
      ],
    });
    expect(kinds(p)).toEqual(["overlay", "main"]);
    expect(p.tracks[0].id).toBe("b");
  });

  it("moves a text item off the main track and an audio item off an overlay track", () => {
    const m = media();
    const p = normalizeProject({
      media: [m],
      tracks: [
        { kind: "overlay", items: [audio(m)] },
        { kind: "main", items: [video(m, 0, 4), text(2)] },
      ],
    });
    expect(kinds(p)).toEqual(["text", "main", "audio"]);
  });

  it("moves the later of two overlapping overlay items to a new overlay track directly above", () => {
    const m = media({ kind: "image", duration: 0 });
    const first = image(m, 4, { start: 0 });
    const second = image(m, 4, { start: 2 });
    const p = normalizeProject({ media: [m], tracks: [{ id: "own", kind: "overlay", items: [second, first] }, { kind: "main", items: [] }] });
    expect(kinds(p)).toEqual(["overlay", "overlay", "main"]);
    expect(p.tracks[0].items.map((i) => i.id)).toEqual([second.id]);
    expect(p.tracks[1].id).toBe("own");
  });

  it("places an overlapping item on another overlay track where it is free", () => {
    const m = media({ kind: "image", duration: 0 });
    const a = image(m, 4, { start: 0 });
    const b = image(m, 4, { start: 2 });
    const c = image(m, 1, { start: 8 });
    const p = normalizeProject({
      media: [m],
      tracks: [
        { id: "free", kind: "overlay", items: [c] },
        { id: "busy", kind: "overlay", items: [a, b] },
        { kind: "main", items: [] },
      ],
    });
    expect(p.tracks.find((t) => t.id === "free")!.items.map((i) => i.id)).toEqual([b.id, c.id]);
  });

  it("lays the main track out magnetically with the crossfade overlap", () => {
    const m = media();
    const first = video(m, 0, 4, { transition: { kind: "crossfade", duration: 1 } } as Partial<VideoItem>);
    const p = doc([m], [["main", [first, video(m, 4, 8), video(m, 8, 12)]]]);
    expect(starts(p, "main")).toEqual([0, 3, 7]);
    expect(projectDuration(p)).toBe(11);
  });

  it.each([
    ["a long transition shrinks to half the shorter neighbour", 2, 1],
    ["a transition into a too short item is removed", 0.15, null],
  ])("%s", (_name, nextLength, expected) => {
    const m = media();
    const first = video(m, 0, 4, { transition: { kind: "flash", duration: 5 } } as Partial<VideoItem>);
    const p = doc([m], [["main", [first, video(m, 10, 10 + nextLength)]]]);
    const tr = (p.tracks[0].items[0] as VideoItem).transition;
    expect(tr ? tr.duration : null).toBe(expected);
  });

  it("removes the last main item's transition and transitions off the main track", () => {
    const m = media();
    const withTr = { transition: { kind: "wipe", duration: 0.5 } } as Partial<VideoItem>;
    const p = doc([m], [["overlay", [video(m, 0, 4, withTr)]], ["main", [video(m, 0, 4, withTr)]]]);
    for (const t of p.tracks) expect((t.items[0] as VideoItem).transition).toBeNull();
  });

  it("merges keyframes closer than 0.0001 keeping the later and wraps rotation", () => {
    const keys = normalizeKeyframes([
      { at: 1.00005, x: 0.9 },
      { at: 1, x: 0.1 },
      { at: "2" },
      { at: 3, scale: 50, rotation: 9000, opacity: -1, ease: "linear" },
    ]);
    expect(keys.map((k) => [k.at, k.x])).toEqual([
      [1.00005, 0.9],
      [3, 0.5],
    ]);
    expect(keys[1]).toMatchObject({ scale: 20, rotation: 3600, opacity: 0, ease: "linear" });
    const m = media({ kind: "image", duration: 0 });
    const p = doc([m], [["main", [image(m, 2, { transform: { x: 0.5, y: 0.5, scale: 1, rotation: 270 } } as Partial<ImageItem>)]]]);
    expect((p.tracks[0].items[0] as ImageItem).transform.rotation).toBe(-90);
  });

  it.each([
    ["speed above the limit", { speed: 10 }, { speed: 4 }],
    ["speed that is not a number", { speed: Number.NaN }, { speed: 1 }],
    ["out before in", { in: 5, out: 2, speed: 2 }, { in: 5, out: 5.2 }],
    ["in past the source", { in: 40, out: 50 }, { in: 29.9, out: 30 }],
    ["volume above 2 and fades beyond the length", { in: 0, out: 2, volume: 3, fadeIn: 1.5, fadeOut: 1.5 }, { volume: 2, fadeIn: 1.5, fadeOut: 0.5 }],
  ])("repairs a video with %s", (_name, over, expected) => {
    const m = media();
    const p = doc([m], [["main", [video(m, 0, 4, over as Partial<VideoItem>)]]]);
    const item = p.tracks[0].items[0] as VideoItem;
    for (const [key, value] of Object.entries(expected)) expect(item[key as keyof VideoItem]).toBeCloseTo(value as number, 6);
  });

  it("repairs visual and text values", () => {
    const m = media({ kind: "image", duration: 0 });
    const raw = {
      ...image(m, 2),
      crop: { left: 0.9, right: 0.5, top: "x" },
      flipX: "yes",
      effects: { blur: 3, glow: -1 },
      shape: { radius: 0.9, border: 1, borderColor: 5, shadow: 1 },
      blend: "difference",
      transition: { kind: "spin", duration: 0.5 },
    };
    const t = { ...text(4), style: { size: 0.2, letterSpacing: 2 }, animIn: { kind: "bounce", duration: 9 } };
    const p = normalizeProject({ media: [m], tracks: [{ kind: "main", items: [raw, image(m, 2)] }, { kind: "text", items: [t] }] });
    const img = p.tracks.find((x) => x.kind === "main")!.items[0] as ImageItem;
    expect(img.crop.left).toBe(0.9);
    expect(img.crop.right).toBeCloseTo(0.05, 9);
    expect(img.crop.top).toBe(0);
    expect(img.flipX).toBe(false);
    expect(img.effects).toEqual({ blur: 1, glow: 0, vignette: 0, shake: 0 });
    expect(img.shape).toEqual({ radius: 0.5, border: 0.05, borderColor: "#ffffff", shadow: false });
    expect(img.blend).toBe("normal");
    expect(img.transition!.kind).toBe("crossfade");
    const txt = p.tracks.find((x) => x.kind === "text")!.items[0] as TextItem;
    expect(txt.style.size).toBe(0.2);
    expect(txt.style.font).toBe("Segoe UI Variable Display");
    expect(txt.style.letterSpacing).toBe(0.6);
    expect(txt.animIn).toEqual({ kind: "fade", duration: 2 });
  });

  it("keeps imported media no item uses and drops unused clip media and items naming no media", () => {
    const used = media();
    const clipUnused = media({ clipId: "c9" });
    const imported = media({ clipId: null });
    const p = normalizeProject({
      media: [used, clipUnused, imported],
      tracks: [{ kind: "main", items: [video(used, 0, 2), { ...video(used, 0, 2), mediaId: "m-gone" }, { type: "sticker", id: "s" }] }],
    });
    expect(p.media.map((m) => m.id)).toEqual([used.id, imported.id]);
    expect(p.tracks[0].items).toHaveLength(1);
  });

  it("gives media without a markers array an empty one", () => {
    const m = { ...media({ clipId: null }), markers: "none" };
    expect(normalizeProject({ media: [m] }).media[0].markers).toEqual([]);
  });
});

describe("document helpers", () => {
  it("makes distinct ids within one millisecond", () => {
    const ids = new Set(Array.from({ length: 500 }, () => makeId()));
    expect(ids.size).toBe(500);
  });

  it.each([
    [1920, 1080, "16:9", 1],
    [1920, 1080, "9:16", 3.16],
    [1920, 1080, "1:1", 1.78],
    [0, 1080, "9:16", 1],
  ])("coverScale of %dx%d into %s is %d", (w, h, aspect, scale) => {
    expect(coverScale(w, h, aspect)).toBeCloseTo(scale, 2);
  });

  it("interpolates the pose with smooth and linear ease", () => {
    const m = media({ kind: "image", duration: 0 });
    const item = image(m, 4, {
      start: 10,
      keyframes: [
        { at: 0, x: 0, y: 0, scale: 1, rotation: 0, opacity: 1, ease: "linear" },
        { at: 2, x: 1, y: 0, scale: 1, rotation: 0, opacity: 1, ease: "smooth" },
        { at: 4, x: 0, y: 0, scale: 1, rotation: 0, opacity: 1, ease: "linear" },
      ],
    } as Partial<ImageItem>) as ImageItem;
    expect(poseAt(item, 9).x).toBe(0);
    expect(poseAt(item, 11).x).toBeCloseTo(0.5);
    expect(poseAt(item, 12.5).x).toBeCloseTo(1 - 0.15625);
    expect(poseAt(item, 20).x).toBe(0);
  });
});
