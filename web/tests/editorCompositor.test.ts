import { afterAll, beforeAll, describe, expect, it } from "vitest";
import {
  colorFilter,
  containSize,
  coverFactor,
  drawFrame,
  drawItem,
  drawText,
  hexToRgba,
  shakeOffset,
  shakeSeed,
  textAnimState,
  wrapLines,
  type FramePicture,
  type Scratch,
} from "../src/editor/render/compositor";
import type { ImageItem, TextItem, TrackItem, TrackKind, VideoItem } from "../src/editor/model/project";
import { activeItems, itemEnd } from "../src/editor/model/timing";
import { doc, image, media, text, video } from "./editorModel.fixtures";

interface Op {
  op: string;
  args: unknown[];
  alpha: number;
  fill: unknown;
}

// A 2D context stand-in that records every call with the alpha and fill in force.
function fakeCtx() {
  const log: Op[] = [];
  const target: Record<string, unknown> = {
    log,
    globalAlpha: 1,
    fillStyle: "",
    filter: "none",
    letterSpacing: "0px",
    font: "",
    measureText: (s: string) => ({ width: s.length * 10 }),
    createRadialGradient: () => ({ addColorStop() {} }),
    createLinearGradient: () => ({ addColorStop() {} }),
  };
  return new Proxy(target, {
    get(t, p: string) {
      if (p in t) return t[p];
      return (...args: unknown[]) => log.push({ op: p, args, alpha: t.globalAlpha as number, fill: t.fillStyle });
    },
    set(t, p: string, v) {
      t[p] = v;
      return true;
    },
  }) as unknown as CanvasRenderingContext2D & { log: Op[] };
}

function scratch(W: number, H: number): Scratch {
  return {
    canvas: { width: 8, height: 8 } as unknown as OffscreenCanvas,
    ctx: fakeCtx(),
    layer: { canvas: { width: W, height: H } as unknown as OffscreenCanvas, ctx: fakeCtx() },
  };
}

const pic = (width: number, height: number): FramePicture => ({ image: { tag: "pic" } as unknown as CanvasImageSource, width, height });
const fills = (ctx: { log: Op[] }) => ctx.log.filter((o) => o.op === "fillRect").map((o) => [o.fill, o.alpha]);

describe("geometry", () => {
  it("contains a 4:3 picture in a 16:9 frame and covers it by 4/3", () => {
    expect(containSize(1440, 1080, 1920, 1080)).toEqual({ w: 1440, h: 1080 });
    expect(coverFactor(4, 3, 16, 9)).toBeCloseTo(4 / 3);
    expect(containSize(0, 10, 100, 50)).toEqual({ w: 100, h: 50 });
  });

  it("keeps the uncut part in place when cropping and cuts the source's right side when flipped", () => {
    const m = media({ kind: "image", duration: 0 });
    const item = image(m, 2, { crop: { left: 0.25, top: 0, right: 0, bottom: 0 } } as Partial<ImageItem>) as ImageItem;
    const p = doc([m], [["main", [item]]]);
    const pose = { x: 0.5, y: 0.5, scale: 1, rotation: 0, opacity: 1 };
    const options = { alpha: 1, dx: 0, zoom: 1, background: false, scratch: scratch(1600, 900), anim: pose, t: 0 };
    const ctx = fakeCtx();
    const box = drawItem(ctx, 1600, 900, p, item, pic(1600, 900), options);
    expect([box.cx, box.cy, box.w, box.h]).toEqual([1000, 450, 1200, 900]);
    expect(box.full).toEqual({ cx: 800, cy: 450, w: 1600, h: 900 });
    expect(ctx.log.find((o) => o.op === "drawImage")!.args.slice(1, 5)).toEqual([400, 0, 1200, 900]);
    const flipped = fakeCtx();
    drawItem(flipped, 1600, 900, p, { ...item, flipX: true }, pic(1600, 900), options);
    expect(flipped.log.find((o) => o.op === "drawImage")!.args.slice(1, 5)).toEqual([0, 0, 1200, 900]);
  });

  it("returns the box without drawing a transparent item", () => {
    const m = media({ kind: "image", duration: 0 });
    const item = image(m, 2) as ImageItem;
    const ctx = fakeCtx();
    const pose = { x: 0.25, y: 0.5, scale: 0.5, rotation: 90, opacity: 0 };
    const box = drawItem(ctx, 100, 100, doc([m], [["main", [item]]]), item, pic(100, 100), {
      alpha: 1, dx: 0, zoom: 1, background: false, scratch: scratch(100, 100), anim: pose, t: 0,
    });
    expect([box.cx, box.w, box.rotation]).toEqual([25, 50, Math.PI / 2]);
    expect(ctx.log.some((o) => o.op === "drawImage")).toBe(false);
  });
});

describe("drawFrame", () => {
  it("draws a black frame with the overlay after the main track ends, without background", () => {
    const m = media({ duration: 10 });
    const over = video(m, 0, 10, { start: 0 });
    const p = doc([m], [["overlay", [over]], ["main", [video(m, 0, 2)]]]);
    p.background = { kind: "color", color: "#123456" };
    const ctx = fakeCtx();
    const boxes = drawFrame(ctx, 160, 90, p, 5, { frame: () => pic(160, 90), scratch: scratch(160, 90) });
    expect([...boxes.keys()]).toEqual([over.id]);
    expect(fills(ctx)).toEqual([["#000", 1]]);
    const early = fakeCtx();
    drawFrame(early, 160, 90, p, 1, { frame: () => pic(160, 90), scratch: scratch(160, 90) });
    expect(fills(early)).toEqual([
      ["#000", 1],
      ["#123456", 1],
    ]);
  });

  it.each([
    ["unknown kind fills black", "black", "#000"],
    ["a colour fills with it", "color", "#ff0000"],
  ])("background of %s", (_name, kind, expected) => {
    const m = media();
    const p = doc([m], [["main", [video(m, 0, 2)]]]);
    p.background = { kind, color: "#ff0000" };
    const ctx = fakeCtx();
    drawFrame(ctx, 16, 9, p, 1, { frame: () => pic(16, 9), scratch: scratch(16, 9) });
    expect(fills(ctx)[1]).toEqual([expected, 1]);
  });

  function transitionAt(kind: string, p: number) {
    const m = media();
    const a = video(m, 0, 4, { transition: { kind, duration: 1 } } as Partial<VideoItem>);
    const b = video(m, 4, 8);
    const project = doc([m], [["main", [a, b]]]);
    const ctx = fakeCtx();
    const boxes = drawFrame(ctx, 160, 90, project, 3 + p, { frame: () => pic(160, 90), scratch: scratch(160, 90) });
    return { ctx, boxes: [...boxes.keys()], a: a.id, b: b.id };
  }

  it("is fully black midway through a dip and fully white at 0.3 of a flash, incoming from then on", () => {
    const dip = transitionAt("dip", 0.5);
    expect(fills(dip.ctx).at(-1)).toEqual(["#000", 1]);
    const flash = transitionAt("flash", 0.3);
    const [color, alpha] = fills(flash.ctx).at(-1)!;
    expect(color).toBe("#fff");
    expect(alpha).toBeCloseTo(1, 9);
    const later = transitionAt("flash", 0.35);
    expect(later.boxes).toEqual([later.b]);
    const earlier = transitionAt("flash", 0.2);
    expect(earlier.boxes).toEqual([earlier.a]);
  });

  it("slides both items by half the width at the midpoint", () => {
    const m = media();
    const a = video(m, 0, 4, { transition: { kind: "slide", duration: 1 } } as Partial<VideoItem>);
    const project = doc([m], [["main", [a, video(m, 4, 8)]]]);
    project.background = { kind: "color", color: "#222222" };
    const ctx = fakeCtx();
    const boxes = [...drawFrame(ctx, 160, 90, project, 3.5, { frame: () => pic(160, 90), scratch: scratch(160, 90) }).values()];
    expect(boxes.map((b) => b.cx)).toEqual([0, 160]);
    expect(ctx.log.filter((o) => o.op === "translate" && o.args[1] === 0 && o.args[0] !== 0).map((o) => o.args[0])).toEqual([-80, 80]);
  });

  it("draws the incoming item of a crossfade through the layer at the progress alpha", () => {
    const r = transitionAt("crossfade", 0.25);
    const layer = r.ctx.log.filter((o) => o.op === "drawImage").at(-1)!;
    expect(layer.alpha).toBe(0.25);
    expect(r.boxes).toEqual([r.a, r.b]);
  });
});

describe("effects and text helpers", () => {
  it("shakes items with different ids differently and the same id alike", () => {
    const a = shakeSeed("i-abc");
    expect(shakeSeed("i-abc")).toBe(a);
    expect(shakeSeed("i-abd")).not.toBe(a);
    expect(Math.abs(a)).toBeLessThan(10);
    const o = shakeOffset(1.25, a);
    for (const v of [o.x, o.y, o.r]) expect(Math.abs(v)).toBeLessThanOrEqual(1);
  });

  it.each([
    ["#FFb86B", 0.5, "rgba(255,184,107,0.5)"],
    ["00e5ff", 1, "rgba(0,229,255,1)"],
    ["#fff", 0.3, "rgba(0,0,0,0.3)"],
  ])("hexToRgba(%s, %d)", (c, a, out) => {
    expect(hexToRgba(c, a)).toBe(out);
  });

  it("writes the colour filter only when something changes", () => {
    expect(colorFilter({ brightness: 1, contrast: 1, saturation: 1 })).toBe("none");
    expect(colorFilter({ brightness: 1.03, contrast: 1.12, saturation: 1.4 })).toBe("brightness(1.03) contrast(1.12) saturate(1.4)");
  });

  it("wraps at white space and keeps a long word whole", () => {
    const measure = (s: string) => s.length * 10;
    expect(wrapLines("uno dos tres cuatro", 80, measure)).toEqual(["uno dos", "tres", "cuatro"]);
    expect(wrapLines("supercalifragilistico sí", 80, measure)).toEqual(["supercalifragilistico", "sí"]);
    expect(wrapLines("a\n\nb", 80, measure)).toEqual(["a", "", "b"]);
  });

  it.each([
    ["fade", 0.5, true, { alpha: 0.875, scale: 1, dy: 0, reveal: 1 }],
    ["slide", 0, true, { alpha: 0, scale: 1, dy: 6, reveal: 1 }],
    ["slide", 0, false, { alpha: 0, scale: 1, dy: -6, reveal: 1 }],
    ["typewriter", 0.4, true, { alpha: 1, scale: 1, dy: 0, reveal: 0.4 }],
    ["pop", 0, true, { alpha: 0, scale: 0.55, dy: 0, reveal: 1 }],
    ["none", 0.2, true, { alpha: 1, scale: 1, dy: 0, reveal: 1 }],
  ] as const)("animation %s at %d", (kind, p, entering, state) => {
    const s = textAnimState({ kind, duration: 1 }, p, 100, entering);
    for (const [k, v] of Object.entries(state)) expect(s[k as keyof typeof s]).toBeCloseTo(v, 6);
  });

  it("reveals a typewriter text from fixed line starts", () => {
    const t = { ...text(4), text: "abcd efgh", animIn: { kind: "typewriter", duration: 2 } } as TextItem;
    t.style = { ...t.style, size: 0.1 };
    const ctx = fakeCtx();
    drawText(ctx, 2000, 1000, t, 1);
    const drawn = ctx.log.filter((o) => o.op === "fillText");
    expect(drawn[0].args).toEqual(["abcd", -45, 0]);
    expect(ctx.textAlign).toBe("left");
  });

  it("draws nothing for an invisible or blank text but still gives its box", () => {
    for (const over of [{ opacity: 0 }, { text: "   " }]) {
      const t = { ...text(4), ...over, animIn: { kind: "none", duration: 0 } } as TextItem;
      const ctx = fakeCtx();
      const box = drawText(ctx, 1000, 500, t, 2);
      expect(box.w).toBeGreaterThan(0);
      expect(ctx.log.some((o) => o.op === "fillText")).toBe(false);
    }
  });
});

describe("a frame that is one clip's picture unchanged", async () => {
  const { soleFrameItem } = await import("../src/editor/render/compositor");
  const W = 160;
  const H = 90;
  type Change = (item: VideoItem) => void;
  const m = media();

  function project({ change = () => undefined, others = [], size = { width: W, height: H }, t = 1 }: { change?: Change; others?: [TrackKind, TrackItem[]][]; size?: { width: number; height: number }; t?: number } = {}) {
    const item = video(m, 0, 4) as VideoItem;
    change(item);
    const p = doc([m], [...others, ["main", [item, video(m, 4, 8)]]]);
    p.background = { kind: "color", color: "#ff0000" };
    const main = p.tracks.find((k) => k.kind === "main")!;
    return { p, main, found: soleFrameItem(p, t, W, H, () => size) };
  }

  it.each<[string, Change]>([
    ["a larger scale", (i) => void (i.transform = { ...i.transform, scale: 1.2 })],
    ["a moved picture", (i) => void (i.transform = { ...i.transform, x: 0.4 })],
    ["a turned picture", (i) => void (i.transform = { ...i.transform, rotation: 1 })],
    ["some transparency", (i) => void (i.opacity = 0.9)],
    ["a motion keyframe", (i) => void (i.keyframes = [{ at: 0, x: 0.5, y: 0.5, scale: 1.5, rotation: 0, opacity: 1, ease: "linear" }] as VideoItem["keyframes"])],
    ["a crop", (i) => void (i.crop = { ...i.crop, top: 0.1 })],
    ["a mirror", (i) => void (i.flipX = true)],
    ["a colour change", (i) => void (i.color = { ...i.color, saturation: 1.2 })],
    ["a blend mode", (i) => void (i.blend = "multiply")],
    ["a blur", (i) => void (i.effects = { ...i.effects, blur: 0.2 })],
    ["a glow", (i) => void (i.effects = { ...i.effects, glow: 0.2 })],
    ["a vignette", (i) => void (i.effects = { ...i.effects, vignette: 0.2 })],
    ["a shake", (i) => void (i.effects = { ...i.effects, shake: 0.2 })],
    ["rounded corners", (i) => void (i.shape = { ...i.shape, radius: 0.1 })],
    ["a border", (i) => void (i.shape = { ...i.shape, border: 0.01 })],
    ["a shadow", (i) => void (i.shape = { ...i.shape, shadow: true })],
  ])("is not found with %s", (_name, change) => {
    expect(project({ change }).found).toBeNull();
  });

  it("is not found with anything else on screen, a picture of another size, outside the clips, in a transition or with the main track hidden", () => {
    expect(project({ others: [["text", [text(2, { start: 0.5 } as Partial<TextItem>)]]] }).found).toBeNull();
    expect(project({ others: [["overlay", [video(m, 0, 3)]]] }).found).toBeNull();
    expect(project({ size: { width: W, height: H + 2 } }).found).toBeNull();
    expect(project({ t: 9 }).found).toBeNull();
    const fading = project({ change: (i) => void (i.transition = { kind: "crossfade", duration: 1 }) });
    const [a, b] = fading.main.items;
    const during = (itemEnd(a) + b.start) / 2;
    expect(activeItems(fading.main, during)).toHaveLength(2);
    expect(soleFrameItem(fading.p, during, W, H, () => ({ width: W, height: H }))).toBeNull();
    const hidden = project();
    hidden.main.hidden = true;
    expect(soleFrameItem(hidden.p, 1, W, H, () => ({ width: W, height: H }))).toBeNull();
  });

  it("is found when nothing touches the picture, and then the compositor draws just that picture over the whole frame", () => {
    const { p, main, found } = project({ others: [["text", [text(1, { start: 5 } as Partial<TextItem>)]]] });
    expect(found?.id).toBe(main.items[0].id);
    const ctx = fakeCtx();
    drawFrame(ctx, W, H, p, 1, { frame: () => pic(W, H), scratch: scratch(W, H) });
    const draws = ctx.log.filter((o) => o.op === "drawImage");
    expect(draws).toHaveLength(1);
    const moves = ctx.log.filter((o) => ["translate", "rotate", "scale"].includes(o.op)).map((o) => [o.op, ...o.args]);
    // The background is drawn first, unmoved; then the picture, centred and unturned.
    expect(moves).toEqual([["translate", 0, 0], ["translate", W / 2, H / 2], ["rotate", 0], ["translate", 0, 0], ["scale", 1, 1]]);
    expect(draws[0].args.slice(1)).toEqual([0, 0, W, H, -W / 2, -H / 2, W, H]);
    expect(draws[0].alpha).toBe(1);
  });
});

describe("the background under a picture that hides it", () => {
  class FakeFrame {
    constructor(readonly format: string | null) {}
  }
  const saved = (globalThis as { VideoFrame?: unknown }).VideoFrame;
  beforeAll(() => void ((globalThis as { VideoFrame?: unknown }).VideoFrame = FakeFrame));
  afterAll(() => void ((globalThis as { VideoFrame?: unknown }).VideoFrame = saved));

  const W = 160;
  const H = 90;
  function backgroundFills(change: (item: VideoItem) => void, format: string | null = "I420", size = { width: W, height: H }) {
    const m = media();
    const item = video(m, 0, 4) as VideoItem;
    change(item);
    const p = doc([m], [["main", [item]]]);
    p.background = { kind: "color", color: "#ff0000" };
    const ctx = fakeCtx();
    const picture = { image: new FakeFrame(format) as unknown as CanvasImageSource, ...size };
    drawFrame(ctx, W, H, p, 1, { frame: () => picture, scratch: scratch(W, H) });
    return fills(ctx).filter(([fill]) => fill === "#ff0000").length;
  }

  it("is left out under an opaque decoded frame that covers the whole frame", () => {
    expect(backgroundFills(() => undefined)).toBe(0);
    expect(backgroundFills((i) => void (i.transform = { ...i.transform, scale: 1.3, x: 0.45 }))).toBe(0);
    expect(backgroundFills(() => undefined, "NV12", { width: 120, height: 90 })).toBe(1);
  });

  it.each<[string, (i: VideoItem) => void, string | null]>([
    ["a smaller picture", (i) => void (i.transform = { ...i.transform, scale: 0.9 }), "I420"],
    ["a picture moved off an edge", (i) => void (i.transform = { ...i.transform, x: 0.55 }), "I420"],
    ["a cropped picture", (i) => void (i.crop = { ...i.crop, left: 0.05 }), "I420"],
    ["a turned picture", (i) => void (i.transform = { ...i.transform, rotation: 2 }), "I420"],
    ["a see-through picture", (i) => void (i.opacity = 0.8), "I420"],
    ["rounded corners", (i) => void (i.shape = { ...i.shape, radius: 0.1 }), "I420"],
    ["a blurred picture", (i) => void (i.effects = { ...i.effects, blur: 0.3 }), "I420"],
    ["a blend mode", (i) => void (i.blend = "screen"), "I420"],
    ["a frame with an alpha plane", () => undefined, "I420A"],
    ["a frame of unknown format", () => undefined, null],
  ])("is painted under %s", (_name, change, format) => {
    expect(backgroundFills(change, format)).toBe(1);
  });
});
