// Paints a project as it looks at one timeline time onto a 2D canvas of any
// size. The preview and the export share it, so the file shows exactly what
// the preview showed. It decodes nothing: the caller hands it a picture for
// each visual item on screen.
import { clamp, type PosedItem, type Pose, type ProjectData, type TextAnim, type TextItem, type Track, type VisualItem } from "../model/project";
import { activeItems, itemLength, poseAt, transitionProgress } from "../model/timing";

type Ctx = CanvasRenderingContext2D | OffscreenCanvasRenderingContext2D;
type AnyCanvas = HTMLCanvasElement | OffscreenCanvas;

export interface FramePicture {
  image: CanvasImageSource;
  width: number;
  height: number;
}

export interface Scratch {
  canvas: AnyCanvas;
  ctx: Ctx;
  layer: { canvas: AnyCanvas; ctx: Ctx } | null;
}

export interface FrameSource {
  frame: (item: VisualItem) => FramePicture | null | undefined;
  scratch: Scratch;
}

export interface ItemBox {
  id: string;
  cx: number;
  cy: number;
  w: number;
  h: number;
  rotation: number;
  full?: { cx: number; cy: number; w: number; h: number };
}

export interface DrawOptions {
  alpha: number;
  dx: number;
  zoom: number;
  background: boolean;
  scratch: Scratch;
  anim: Pose;
  t: number;
}

export const fontStacks: Readonly<Record<string, string>> = {
  "Segoe UI Variable Display": '"Segoe UI Variable Display", "Segoe UI", system-ui, sans-serif',
  "Segoe UI": '"Segoe UI", system-ui, sans-serif',
  Bahnschrift: 'Bahnschrift, "Segoe UI", sans-serif',
  Impact: 'Impact, "Arial Black", sans-serif',
  "Arial Black": '"Arial Black", Arial, sans-serif',
  Arial: "Arial, sans-serif",
  Georgia: "Georgia, serif",
  "Trebuchet MS": '"Trebuchet MS", sans-serif',
  Consolas: "Consolas, monospace",
  "Comic Sans MS": '"Comic Sans MS", cursive',
};

export function fontStack(name: string): string {
  return Object.prototype.hasOwnProperty.call(fontStacks, name) ? fontStacks[name] : fontStacks["Segoe UI"];
}

const blendModes: Readonly<Record<string, GlobalCompositeOperation>> = {
  normal: "source-over",
  screen: "screen",
  lighter: "lighter",
  overlay: "overlay",
  multiply: "multiply",
  darken: "darken",
  lighten: "lighten",
};

export function blendMode(blend: string): GlobalCompositeOperation {
  return Object.prototype.hasOwnProperty.call(blendModes, blend) ? blendModes[blend] : "source-over";
}

export const easeOutCubic = (x: number) => 1 - (1 - x) ** 3;
export const easeOutBack = (x: number) => 1 + 2.70158 * (x - 1) ** 3 + 1.70158 * (x - 1) ** 2;
export const easeInOutCubic = (x: number) => (x < 0.5 ? 4 * x ** 3 : 1 - (2 - 2 * x) ** 3 / 2);

export function containSize(sw: number, sh: number, W: number, H: number): { w: number; h: number } {
  if (sw <= 0 || sh <= 0) return { w: W, h: H };
  const f = Math.min(W / sw, H / sh);
  return { w: sw * f, h: sh * f };
}

export function coverFactor(sw: number, sh: number, W: number, H: number): number {
  const c = containSize(sw, sh, W, H);
  return Math.max(W / c.w, H / c.h);
}

function newCanvas(w: number, h: number): AnyCanvas {
  if (typeof OffscreenCanvas === "function") return new OffscreenCanvas(w, h);
  const c = document.createElement("canvas");
  c.width = w;
  c.height = h;
  return c;
}

function context(canvas: AnyCanvas): Ctx {
  const ctx = canvas.getContext("2d") as Ctx | null;
  if (!ctx) throw new Error("2d context");
  return ctx;
}

export function makeScratch(): Scratch {
  const canvas = newCanvas(8, 8);
  return { canvas, ctx: context(canvas), layer: null };
}

function scratchLayer(scratch: Scratch, W: number, H: number): { canvas: AnyCanvas; ctx: Ctx } {
  if (!scratch.layer) {
    const canvas = newCanvas(W, H);
    scratch.layer = { canvas, ctx: context(canvas) };
  }
  const layer = scratch.layer;
  if (layer.canvas.width !== W || layer.canvas.height !== H) {
    layer.canvas.width = W;
    layer.canvas.height = H;
  }
  layer.ctx.setTransform(1, 0, 0, 1, 0, 0);
  layer.ctx.clearRect(0, 0, W, H);
  return layer;
}

export function colorFilter(color: { brightness: number; contrast: number; saturation: number }): string {
  if (color.brightness === 1 && color.contrast === 1 && color.saturation === 1) return "none";
  return `brightness(${color.brightness}) contrast(${color.contrast}) saturate(${color.saturation})`;
}

export function hexToRgba(color: string, alpha: number): string {
  const m = /^#?([0-9a-fA-F]{6})$/.exec(typeof color === "string" ? color : "");
  if (!m) return `rgba(0,0,0,${alpha})`;
  const n = parseInt(m[1], 16);
  return `rgba(${(n >> 16) & 255},${(n >> 8) & 255},${n & 255},${alpha})`;
}

export function shakeSeed(id: string): number {
  let h = 0;
  for (let i = 0; i < id.length; i++) h = (Math.imul(h, 31) + id.charCodeAt(i)) | 0;
  return (h % 1000) / 100;
}

export function shakeOffset(t: number, seed: number): { x: number; y: number; r: number } {
  const n = (a: number, b: number) => (Math.sin(t * a + seed) + Math.sin(t * b + seed * 1.7)) / 2;
  return { x: n(23.1, 37.7), y: n(29.3, 41.9), r: n(17.9, 31.3) };
}

function drawBlurBackground(ctx: Ctx, W: number, H: number, picture: FramePicture, scratch: Scratch): void {
  const a = Math.max(8, Math.round(W / 12));
  const b = Math.max(8, Math.round(H / 12));
  if (scratch.canvas.width !== a || scratch.canvas.height !== b) {
    scratch.canvas.width = a;
    scratch.canvas.height = b;
  }
  const s = scratch.ctx;
  s.filter = "blur(1.5px)";
  const k = Math.max(a / Math.max(1, picture.width), b / Math.max(1, picture.height));
  const w = picture.width * k;
  const h = picture.height * k;
  s.drawImage(picture.image, (a - w) / 2, (b - h) / 2, w, h);
  s.filter = "none";
  ctx.save();
  ctx.imageSmoothingEnabled = true;
  ctx.imageSmoothingQuality = "high";
  ctx.filter = "brightness(0.55) saturate(1.2)";
  ctx.drawImage(scratch.canvas, -0.04 * W, -0.04 * H, 1.08 * W, 1.08 * H);
  ctx.restore();
}

/** A decoded frame without an alpha plane: every pixel of it is opaque. */
function opaque(picture: FramePicture): boolean {
  const image = picture.image;
  if (typeof VideoFrame !== "function" || !(image instanceof VideoFrame)) return false;
  return image.format !== null && !image.format.includes("A");
}

/**
 * Whether a video item's picture will hide every pixel of the frame, so that
 * the background under it need not be painted: opaque, upright, unshifted,
 * square-cornered, drawn over what is there, and at least as large as the
 * frame all round.
 */
function coversFrame(W: number, H: number, item: VisualItem, picture: FramePicture, options: DrawOptions): boolean {
  const pose = options.anim;
  if (item.type !== "video" || !opaque(picture) || options.alpha !== 1 || pose.opacity !== 1 || pose.rotation !== 0 || options.dx !== 0) return false;
  if (item.effects.shake !== 0 || item.effects.blur !== 0 || item.shape.radius !== 0 || blendMode(item.blend) !== "source-over") return false;
  const c = containSize(picture.width, picture.height, W, H);
  const P = c.w * pose.scale * options.zoom;
  const M = c.h * pose.scale * options.zoom;
  const { left, top, right, bottom } = item.crop;
  // The drawn box, as drawItem places it, in frame pixels.
  const x0 = pose.x * W - P / 2 + left * P;
  const x1 = pose.x * W - P / 2 + (1 - right) * P;
  const y0 = pose.y * H - M / 2 + top * M;
  const y1 = pose.y * H - M / 2 + (1 - bottom) * M;
  return x0 <= 0.001 && y0 <= 0.001 && x1 >= W - 0.001 && y1 >= H - 0.001;
}

function roundRectPath(ctx: Ctx, x: number, y: number, w: number, h: number, r: number): void {
  ctx.beginPath();
  if (r > 0 && typeof ctx.roundRect === "function") ctx.roundRect(x, y, w, h, r);
  else ctx.rect(x, y, w, h);
}

export function drawItem(
  ctx: Ctx,
  W: number,
  H: number,
  project: ProjectData,
  item: VisualItem,
  picture: FramePicture,
  options: DrawOptions,
): ItemBox {
  const { alpha, dx, zoom, anim: pose } = options;
  const u = Math.min(W, H);
  if (options.background && !coversFrame(W, H, item, picture, options)) {
    ctx.save();
    ctx.globalAlpha = alpha;
    ctx.translate(dx, 0);
    const bg = project.background;
    if (bg.kind === "color") {
      ctx.fillStyle = bg.color;
      ctx.fillRect(0, 0, W, H);
    } else if (bg.kind === "blur") {
      drawBlurBackground(ctx, W, H, picture, options.scratch);
    } else {
      ctx.fillStyle = "#000";
      ctx.fillRect(0, 0, W, H);
    }
    ctx.restore();
  }
  const s = item.effects.shake;
  const k = s > 0 ? shakeOffset(options.t, shakeSeed(item.id)) : { x: 0, y: 0, r: 0 };
  const f = s > 0 ? 1 + 0.06 * s : 1;
  const c = containSize(picture.width, picture.height, W, H);
  const P = c.w * pose.scale * f;
  const M = c.h * pose.scale * f;
  const gx = pose.x * W + dx + k.x * s * W * 0.018;
  const gy = pose.y * H + k.y * s * H * 0.018;
  const v = ((pose.rotation + k.r * s * 1.2) * Math.PI) / 180;
  const { left, top, right, bottom } = item.crop;
  const X = P * (1 - left - right);
  const Y = M * (1 - top - bottom);
  const ox = -P / 2 + left * P + X / 2;
  const oy = -M / 2 + top * M + Y / 2;
  const cos = Math.cos(v);
  const sin = Math.sin(v);
  const cx = gx + ox * cos - oy * sin;
  const cy = gy + ox * sin + oy * cos;
  const box: ItemBox = { id: item.id, cx, cy, w: X * zoom, h: Y * zoom, rotation: v, full: { cx: gx, cy: gy, w: P, h: M } };
  const a = alpha * pose.opacity;
  if (!(X > 0.5 && Y > 0.5 && a > 0.001)) return box;

  ctx.save();
  ctx.globalAlpha = a;
  ctx.translate(gx, gy);
  ctx.rotate(v);
  if (zoom !== 1) ctx.scale(zoom, zoom);
  ctx.translate(ox, oy);
  const shape = item.shape;
  const R = shape.radius > 0 ? shape.radius * Math.min(X, Y) : 0;
  const B = shape.border * u;
  if (shape.shadow) {
    ctx.save();
    ctx.shadowColor = "rgba(0, 0, 0, 0.55)";
    ctx.shadowBlur = u * 0.04;
    ctx.shadowOffsetY = u * 0.012;
    ctx.fillStyle = "#000";
    roundRectPath(ctx, -X / 2, -Y / 2, X, Y, R);
    ctx.fill();
    ctx.restore();
  }
  if (R > 0.5) {
    roundRectPath(ctx, -X / 2, -Y / 2, X, Y, R);
    ctx.clip();
  }
  ctx.save();
  ctx.scale(item.flipX ? -1 : 1, item.flipY ? -1 : 1);
  const parts: string[] = [];
  const cf = colorFilter(item.color);
  if (cf !== "none") parts.push(cf);
  if (item.effects.blur > 0) parts.push(`blur(${(item.effects.blur * u * 0.025).toFixed(2)}px)`);
  ctx.filter = parts.length > 0 ? parts.join(" ") : "none";
  ctx.globalCompositeOperation = blendMode(item.blend);
  ctx.imageSmoothingEnabled = true;
  ctx.imageSmoothingQuality = "high";
  const sx = (item.flipX ? right : left) * picture.width;
  const sy = (item.flipY ? bottom : top) * picture.height;
  const sw = picture.width * (1 - left - right);
  const sh = picture.height * (1 - top - bottom);
  const drawPicture = () => {
    if (picture.width > 0 && picture.height > 0) ctx.drawImage(picture.image, sx, sy, sw, sh, -X / 2, -Y / 2, X, Y);
    else ctx.drawImage(picture.image, -X / 2, -Y / 2, X, Y);
  };
  drawPicture();
  const g = item.effects.glow;
  if (g > 0) {
    ctx.globalCompositeOperation = "lighter";
    ctx.globalAlpha = ctx.globalAlpha * 0.6 * g;
    ctx.filter = `blur(${(u * 0.02).toFixed(2)}px) brightness(1.15)`;
    drawPicture();
  }
  ctx.restore();
  const q = item.effects.vignette;
  if (q > 0) {
    const hx = ((X * Math.abs(cos) + Y * Math.abs(sin)) / 2) * zoom;
    const hy = ((X * Math.abs(sin) + Y * Math.abs(cos)) / 2) * zoom;
    const x0 = Math.max(0, cx - hx);
    const y0 = Math.max(0, cy - hy);
    const x1 = Math.min(W, cx + hx);
    const y1 = Math.min(H, cy + hy);
    const bw = x1 - x0;
    const bh = y1 - y0;
    if (bw > 1 && bh > 1) {
      ctx.save();
      roundRectPath(ctx, -X / 2, -Y / 2, X, Y, R);
      ctx.clip();
      ctx.setTransform(1, 0, 0, 1, 0, 0);
      const mx = x0 + bw / 2;
      const my = y0 + bh / 2;
      const grad = ctx.createRadialGradient(mx, my, 0.3 * Math.min(bw, bh), mx, my, Math.hypot(bw, bh) / 2);
      grad.addColorStop(0, "rgba(0, 0, 0, 0)");
      grad.addColorStop(1, `rgba(0, 0, 0, ${(0.85 * q).toFixed(3)})`);
      ctx.fillStyle = grad;
      ctx.fillRect(x0, y0, bw, bh);
      ctx.restore();
    }
  }
  if (B > 0.3) {
    ctx.lineWidth = B;
    ctx.strokeStyle = shape.borderColor;
    roundRectPath(ctx, -X / 2 + B / 2, -Y / 2 + B / 2, X - B, Y - B, Math.max(0, R - B / 2));
    ctx.stroke();
  }
  ctx.restore();
  return box;
}

export interface AnimState {
  alpha: number;
  scale: number;
  dy: number;
  reveal: number;
}

const kStill: AnimState = { alpha: 1, scale: 1, dy: 0, reveal: 1 };

export function textAnimState(anim: TextAnim, p: number, H: number, entering: boolean): AnimState {
  if (anim.kind === "none" || p >= 1) return { ...kStill };
  const q = clamp(p, 0, 1);
  const a = easeOutCubic(q);
  switch (anim.kind) {
    case "fade":
      return { alpha: a, scale: 1, dy: 0, reveal: 1 };
    case "pop":
      return { alpha: clamp(3 * p, 0, 1), scale: 0.55 + 0.45 * easeOutBack(q), dy: 0, reveal: 1 };
    case "slide":
      return { alpha: a, scale: 1, dy: (1 - a) * H * 0.06 * (entering ? 1 : -1), reveal: 1 };
    case "typewriter":
      return { alpha: 1, scale: 1, dy: 0, reveal: q };
    default:
      return { ...kStill };
  }
}

export function wrapLines(text: string, maxWidth: number, measure: (s: string) => number): string[] {
  const lines: string[] = [];
  for (const paragraph of text.split(/\r\n|\r|\n/)) {
    const tokens = paragraph.match(/\s+|\S+/g) ?? [];
    let line = "";
    for (const token of tokens) {
      const grown = line + token;
      if (line.trim() !== "" && measure(grown) > maxWidth) {
        lines.push(line.replace(/\s+$/, ""));
        line = token.replace(/^\s+/, "");
      } else {
        line = grown;
      }
    }
    lines.push(line);
  }
  return lines;
}

export function drawText(ctx: Ctx, W: number, H: number, item: TextItem, t: number): ItemBox {
  const c = t - item.start;
  const L = itemLength(item);
  const e = item.animIn.duration > 0 ? c / item.animIn.duration : 1;
  const x = item.animOut.duration > 0 ? (L - c) / item.animOut.duration : 1;
  const anim = e < 1 ? textAnimState(item.animIn, e, H, true) : x < 1 ? textAnimState(item.animOut, x, H, false) : kStill;
  const pose = poseAt(item, t);
  const style = item.style;
  const content = style.uppercase ? item.text.toUpperCase() : item.text;
  const h = Math.max(1, style.size * H * pose.scale);
  ctx.save();
  ctx.font = `${style.italic ? "italic " : ""}${style.bold ? 700 : 400} ${h}px ${fontStack(style.font)}`;
  if ("letterSpacing" in ctx) ctx.letterSpacing = `${(style.letterSpacing * h).toFixed(2)}px`;
  const lines = wrapLines(content, 0.92 * W, (s) => ctx.measureText(s).width);
  const widths = lines.map((l) => ctx.measureText(l).width);
  const V = Math.max(0.5 * h, ...widths);
  const lineHeight = 1.18 * h;
  const Bh = lineHeight * lines.length;
  const pd = style.box ? 0.32 * h : 0.12 * h;
  const cx = pose.x * W;
  const cy = pose.y * H + anim.dy;
  const rotation = (pose.rotation * Math.PI) / 180;
  const box: ItemBox = { id: item.id, cx, cy, w: V + 2 * pd, h: Bh + 2 * pd, rotation };
  const a = pose.opacity * anim.alpha;
  if (a <= 0.001 || content.trim() === "") {
    ctx.restore();
    return box;
  }
  ctx.globalAlpha = a;
  ctx.translate(cx, cy);
  ctx.rotate(rotation);
  if (anim.scale !== 1) ctx.scale(anim.scale, anim.scale);
  if (style.box) {
    ctx.fillStyle = hexToRgba(style.boxColor, style.boxOpacity);
    roundRectPath(ctx, -V / 2 - pd, -Bh / 2 - pd, V + 2 * pd, Bh + 2 * pd, 0.22 * h);
    ctx.fill();
  }
  ctx.textBaseline = "middle";
  let align: CanvasTextAlign = style.align;
  const anchor = style.align === "left" ? -V / 2 : style.align === "right" ? V / 2 : 0;
  ctx.lineJoin = "round";
  ctx.miterLimit = 2;
  let remaining: number | null = null;
  if (anim.reveal < 1) {
    const total = lines.reduce((n, l) => n + [...l].length, 0);
    remaining = Math.floor(total * anim.reveal);
    align = "left";
  }
  ctx.textAlign = align;
  lines.forEach((line, i) => {
    const y = -Bh / 2 + lineHeight * (i + 0.5);
    let shown = line;
    let lx = anchor;
    if (remaining !== null) {
      const chars = [...line];
      shown = chars.slice(0, Math.max(0, remaining)).join("");
      remaining -= chars.length;
      const w = widths[i];
      lx = style.align === "left" ? -V / 2 : style.align === "right" ? V / 2 - w : -w / 2;
    }
    if (shown === "") return;
    if (style.glow) {
      ctx.shadowColor = hexToRgba(style.glowColor, 0.95);
      ctx.shadowBlur = 0.45 * h;
      ctx.shadowOffsetY = 0;
    } else if (style.shadow) {
      ctx.shadowColor = hexToRgba(style.shadowColor, 0.75);
      ctx.shadowBlur = 0.18 * h;
      ctx.shadowOffsetY = 0.05 * h;
    }
    const outlined = style.stroke && style.strokeWidth > 0;
    if (outlined) {
      ctx.strokeStyle = style.strokeColor;
      ctx.lineWidth = style.strokeWidth * h * 2;
      ctx.strokeText(shown, lx, y);
      ctx.shadowColor = "transparent";
    }
    if (style.gradient) {
      const grad = ctx.createLinearGradient(0, y - h / 2, 0, y + h / 2);
      grad.addColorStop(0, style.color);
      grad.addColorStop(1, style.color2);
      ctx.fillStyle = grad;
    } else {
      ctx.fillStyle = style.color;
    }
    ctx.fillText(shown, lx, y);
    if (style.glow && !outlined) ctx.fillText(shown, lx, y);
    ctx.shadowColor = "transparent";
  });
  ctx.restore();
  return box;
}

function visibleTracks(project: ProjectData): Track[] {
  return project.tracks.filter((t) => t.kind !== "audio" && !t.hidden).reverse();
}

function fullOptions(scratch: Scratch, item: PosedItem, t: number, over: Partial<DrawOptions> = {}): DrawOptions {
  return { alpha: 1, dx: 0, zoom: 1, background: true, scratch, anim: poseAt(item, t), t, ...over };
}

function drawMainTrack(
  ctx: Ctx,
  W: number,
  H: number,
  project: ProjectData,
  track: Track,
  active: number[],
  t: number,
  source: FrameSource,
  boxes: Map<string, ItemBox>,
): void {
  if (active.length === 0) return;
  const scratch = source.scratch;
  const outgoing = track.items[active[0]] as VisualItem;
  const progress = active.length > 1 ? transitionProgress(track, active[0], t) : null;
  const draw = (target: Ctx, item: VisualItem, over: Partial<DrawOptions> = {}) => {
    const picture = source.frame(item);
    if (!picture) return false;
    const box = drawItem(target, W, H, project, item, picture, fullOptions(scratch, item, t, over));
    boxes.set(item.id, box);
    return true;
  };
  if (progress === null || !outgoing.transition) {
    draw(ctx, track.items[active[active.length - 1]] as VisualItem);
    return;
  }
  const incoming = track.items[active[1]] as VisualItem;
  const p = progress;
  const layerDraw = (zoom: number) => {
    if (!source.frame(incoming)) return;
    const layer = scratchLayer(scratch, W, H);
    draw(layer.ctx, incoming, { zoom });
    ctx.save();
    ctx.globalAlpha = p;
    ctx.drawImage(layer.canvas, 0, 0);
    ctx.restore();
  };
  const dip = (color: string, k: number) => {
    if (p < k) draw(ctx, outgoing);
    else draw(ctx, incoming);
    ctx.save();
    ctx.globalAlpha = p < k ? clamp(p / k, 0, 1) : clamp((1 - p) / (1 - k), 0, 1);
    ctx.fillStyle = color;
    ctx.fillRect(0, 0, W, H);
    ctx.restore();
  };
  switch (outgoing.transition.kind) {
    case "crossfade":
      draw(ctx, outgoing);
      layerDraw(1);
      break;
    case "dip":
      dip("#000", 0.5);
      break;
    case "flash":
      dip("#fff", 0.3);
      break;
    case "slide": {
      const r = easeInOutCubic(p);
      draw(ctx, outgoing, { dx: -r * W });
      draw(ctx, incoming, { dx: (1 - r) * W });
      break;
    }
    case "wipe": {
      const r = easeInOutCubic(p) * W;
      draw(ctx, outgoing);
      if (r > 0.5) {
        ctx.save();
        ctx.beginPath();
        ctx.rect(0, 0, r, H);
        ctx.clip();
        draw(ctx, incoming);
        ctx.restore();
      }
      break;
    }
    case "zoom":
      draw(ctx, outgoing, { zoom: 1 + 0.35 * easeOutCubic(p) });
      layerDraw(1.2 - 0.2 * easeOutCubic(p));
      break;
    default:
      draw(ctx, outgoing);
      layerDraw(1);
  }
}

export function drawFrame(ctx: Ctx, W: number, H: number, project: ProjectData, t: number, source: FrameSource): Map<string, ItemBox> {
  const boxes = new Map<string, ItemBox>();
  ctx.save();
  ctx.globalAlpha = 1;
  ctx.filter = "none";
  ctx.fillStyle = "#000";
  ctx.fillRect(0, 0, W, H);
  for (const track of visibleTracks(project)) {
    const active = activeItems(track, t);
    if (track.kind === "main") {
      drawMainTrack(ctx, W, H, project, track, active, t, source, boxes);
      continue;
    }
    for (const index of active) {
      const item = track.items[index];
      if (track.kind === "text" && item.type === "text") {
        boxes.set(item.id, drawText(ctx, W, H, item, t));
      } else if (item.type === "video" || item.type === "image") {
        const picture = source.frame(item);
        if (!picture) continue;
        boxes.set(item.id, drawItem(ctx, W, H, project, item, picture, fullOptions(source.scratch, item, t, { background: false })));
      }
    }
  }
  ctx.restore();
  return boxes;
}

/**
 * The video item that alone makes up the frame at t, drawn one to one and
 * unchanged over the whole of it, when there is one: its decoded picture can
 * then stand for the frame as it is, without painting. `size` answers the
 * size of the picture the item would be drawn from (none: no picture).
 */
export function soleFrameItem(
  project: ProjectData,
  t: number,
  W: number,
  H: number,
  size: (item: VisualItem) => { width: number; height: number } | null,
): VisualItem | null {
  let sole: VisualItem | null = null;
  for (const track of visibleTracks(project)) {
    const active = activeItems(track, t);
    if (active.length === 0) continue;
    if (track.kind !== "main" || active.length !== 1 || sole) return null;
    const item = track.items[active[0]];
    if (item.type !== "video") return null;
    sole = item;
  }
  if (!sole || sole.type !== "video") return null;
  const picture = size(sole);
  if (!picture || picture.width !== W || picture.height !== H) return null;
  const pose = poseAt(sole, t);
  const { crop, effects, shape } = sole;
  const untouched =
    pose.x === 0.5 && pose.y === 0.5 && pose.scale === 1 && pose.rotation === 0 && pose.opacity === 1 &&
    crop.left === 0 && crop.top === 0 && crop.right === 0 && crop.bottom === 0 &&
    effects.shake === 0 && effects.blur === 0 && effects.glow === 0 && effects.vignette === 0 &&
    shape.radius === 0 && shape.border === 0 && !shape.shadow &&
    !sole.flipX && !sole.flipY && colorFilter(sole.color) === "none" && blendMode(sole.blend) === "source-over";
  return untouched ? sole : null;
}
