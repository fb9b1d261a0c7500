// The preview column: the canvas driven by the preview engine, the on-canvas
// handles of the selected item and the transport bar.
import { ChevronDown, Pause, Play, SkipBack, SkipForward, StepBack, StepForward } from "lucide-react";
import { useEffect, useLayoutEffect, useRef, useState, type PointerEvent as ReactPointerEvent } from "react";
import { inDesktopShell } from "../../api/client";
import { ContextMenu, useMenuAnchor } from "../../components/ContextMenu";
import { useT } from "../../i18n/useT";
import type { ItemBox } from "../render/compositor";
import { clamp, hasPose, isVisual, kAspects, type Aspect } from "../model/project";
import { setPose, updateItem, updateProject } from "../model/operations";
import { aspectRatio, locateItem, poseAt, projectDuration } from "../model/timing";
import { formatClock, PreviewEngine, previewFrameSize } from "./preview";
import { attachPreviewEngine } from "./previewBridge";
import { pause, seekTo, setPreviewHost, stepTime, togglePlay, useEditorStore } from "../store/editorStore";

// Lets the inspector place items from their last drawn box.
let liveEngine: PreviewEngine | null = null;
const drawListeners = new Set<() => void>();

export function previewBoxes(): { boxes: Map<string, ItemBox>; width: number; height: number } {
  return { boxes: liveEngine?.boxes ?? new Map(), width: liveEngine?.width ?? 0, height: liveEngine?.height ?? 0 };
}

function notifyDrawn(): void {
  for (const l of drawListeners) l();
}

function useDrawTick(): number {
  const [tick, setTick] = useState(0);
  useEffect(() => {
    const l = () => setTick((n) => n + 1);
    drawListeners.add(l);
    return () => {
      drawListeners.delete(l);
    };
  }, []);
  return tick;
}

export function PreviewPanel() {
  const t = useT();
  const project = useEditorStore((s) => s.history.present);
  const canvasRef = useRef<HTMLCanvasElement>(null);
  const stageRef = useRef<HTMLDivElement>(null);
  const engineRef = useRef<PreviewEngine | null>(null);
  const [frame, setFrame] = useState({ cssW: 1, cssH: 1 });
  const empty = projectDuration(project) <= 0;

  useEffect(() => {
    const canvas = canvasRef.current!;
    const store = useEditorStore.getState();
    const engine = new PreviewEngine(canvas, store.history.present, {
      onTime: (time) => useEditorStore.getState().setTime(time),
      onPlaying: (playing) => useEditorStore.getState().setPlaying(playing),
      onDraw: notifyDrawn,
    });
    engineRef.current = engine;
    liveEngine = engine;
    setPreviewHost(engine);
    attachPreviewEngine(engine);
    engine.seek(store.time);
    return () => {
      engine.destroy();
      if (liveEngine === engine) liveEngine = null;
      setPreviewHost(null);
      attachPreviewEngine(null);
      useEditorStore.getState().setPlaying(false);
    };
  }, []);

  useEffect(() => {
    engineRef.current?.setProject(project);
  }, [project]);

  useLayoutEffect(() => {
    const stage = stageRef.current!;
    const resize = () => {
      const size = previewFrameSize(stage.clientWidth, stage.clientHeight, project.aspect, window.devicePixelRatio);
      setFrame({ cssW: size.cssW, cssH: size.cssH });
      engineRef.current?.setSize(size.width, size.height);
    };
    resize();
    const observer = typeof ResizeObserver === "function" ? new ResizeObserver(resize) : null;
    observer?.observe(stage);
    return () => observer?.disconnect();
  }, [project.aspect]);

  return (
    <section className="pv" aria-label={t("editor.preview")}>
      <div className="pv__stage" ref={stageRef}>
        <div className="pv__frame" style={{ width: frame.cssW, height: frame.cssH }}>
          <canvas className="pv__canvas" ref={canvasRef} />
          <PreviewHandles frameW={frame.cssW} frameH={frame.cssH} />
          {empty ? (
            <div className="pv__empty">
              <strong>{t("editor.preview.empty")}</strong>
              <span>{t("editor.preview.emptyHint")}</span>
            </div>
          ) : (
            !inDesktopShell && <div className="pv__note">{t("editor.preview.demo")}</div>
          )}
        </div>
      </div>
      <TransportBar />
    </section>
  );
}

export function TransportBar() {
  const t = useT();
  const time = useEditorStore((s) => s.time);
  const playing = useEditorStore((s) => s.playing);
  const project = useEditorStore((s) => s.history.present);
  const duration = projectDuration(project);
  const menu = useMenuAnchor();
  const [w, h] = aspectRatio(project.aspect);
  return (
    <div className="pv__bar">
      <div className="pv__time">
        {formatClock(time)} <span>/ {formatClock(duration)}</span>
      </div>
      <div className="pv__controls">
        <button type="button" className="icon-btn pv__outer" aria-label={t("editor.preview.toStart")} onClick={() => seekTo(0)}>
          <SkipBack />
        </button>
        <button type="button" className="icon-btn" aria-label={t("editor.preview.prevFrame")} onClick={() => stepTime(-1)}>
          <StepBack />
        </button>
        <button type="button" className="pv__play" aria-label={t("editor.keys.play")} disabled={duration <= 0} onClick={togglePlay}>
          {playing ? <Pause /> : <Play />}
        </button>
        <button type="button" className="icon-btn" aria-label={t("editor.preview.nextFrame")} onClick={() => stepTime(1)}>
          <StepForward />
        </button>
        <button type="button" className="icon-btn pv__outer" aria-label={t("editor.preview.toEnd")} onClick={() => seekTo(duration)}>
          <SkipForward />
        </button>
      </div>
      <button type="button" className="pv__aspect" aria-label={t("editor.insp.aspect")} onClick={(e) => menu.openBelow(e.currentTarget, true, e.detail === 0)}>
        <span className="pv__aspect-glyph" style={{ width: (13 * w) / h }} />
        {project.aspect}
        <ChevronDown />
      </button>
      {menu.anchor && (
        <ContextMenu
          anchor={menu.anchor}
          label={t("editor.insp.aspect")}
          onClose={menu.close}
          items={kAspects.map((a: Aspect) => ({
            label: t(`editor.insp.aspect.${a}`),
            checked: a === project.aspect,
            onSelect: () => useEditorStore.getState().commit((p) => updateProject(p, { aspect: a })),
          }))}
        />
      )}
    </div>
  );
}

type HandleDrag =
  | { kind: "move"; x0: number; y0: number; px: number; py: number }
  | { kind: "scale"; cx: number; cy: number; d0: number; s0: number }
  | { kind: "rotate"; cx: number; cy: number; a0: number; r0: number }
  | { kind: "crop"; edge: "left" | "right" | "top" | "bottom"; px: number; py: number; crop: { left: number; top: number; right: number; bottom: number }; w: number; h: number; rot: number };

function inside(box: ItemBox, x: number, y: number): boolean {
  const dx = x - box.cx;
  const dy = y - box.cy;
  const c = Math.cos(-box.rotation);
  const s = Math.sin(-box.rotation);
  const lx = dx * c - dy * s;
  const ly = dx * s + dy * c;
  return Math.abs(lx) <= box.w / 2 && Math.abs(ly) <= box.h / 2;
}

export function PreviewHandles({ frameW, frameH }: { frameW: number; frameH: number }) {
  useDrawTick();
  const selection = useEditorStore((s) => s.selection);
  const playing = useEditorStore((s) => s.playing);
  const cropMode = useEditorStore((s) => s.cropMode);
  const project = useEditorStore((s) => s.history.present);
  const [guide, setGuide] = useState(false);
  const drag = useRef<HandleDrag | null>(null);
  const layer = useRef<HTMLDivElement>(null);
  const { boxes, width } = previewBoxes();
  const k = width > 0 ? frameW / width : 1;
  const id = selection.length === 1 ? selection[0] : null;
  const located = id ? locateItem(project, id) : null;
  const box = id ? boxes.get(id) : undefined;
  const showBox = !!(located && box && hasPose(located.item) && !playing);
  const crop = showBox && cropMode && located && isVisual(located.item) && box?.full;

  const point = (e: { clientX: number; clientY: number }) => {
    const r = layer.current!.getBoundingClientRect();
    return { x: e.clientX - r.left, y: e.clientY - r.top };
  };

  const start = (e: ReactPointerEvent, d: HandleDrag) => {
    e.stopPropagation();
    e.preventDefault();
    drag.current = d;
    useEditorStore.getState().beginDrag("handles");
    (e.currentTarget as Element).setPointerCapture?.(e.pointerId);
  };

  const onDown = (e: ReactPointerEvent) => {
    if (e.button !== 0) return;
    (document.activeElement as HTMLElement | null)?.blur?.();
    const p = point(e);
    const hits = [...boxes.values()].reverse().find((b) => inside({ ...b, cx: b.cx * k, cy: b.cy * k, w: b.w * k, h: b.h * k }, p.x, p.y));
    const store = useEditorStore.getState();
    if (!hits) {
      store.select([]);
      return;
    }
    if (store.selection.length !== 1 || store.selection[0] !== hits.id) store.select([hits.id]);
    const at = locateItem(store.history.present, hits.id);
    if (!at || !hasPose(at.item)) return;
    if (store.playing) pause();
    const pose = poseAt(at.item, store.time);
    start(e, { kind: "move", x0: pose.x, y0: pose.y, px: p.x, py: p.y });
  };

  const onMove = (e: ReactPointerEvent) => {
    const d = drag.current;
    if (!d || !id) return;
    const p = point(e);
    const store = useEditorStore.getState();
    const t = store.time;
    if (d.kind === "move") {
      let x = d.x0 + (p.x - d.px) / frameW;
      let y = d.y0 + (p.y - d.py) / frameH;
      let snapped = false;
      if (!e.altKey) {
        if (Math.abs(x - 0.5) * frameW <= 6) (x = 0.5), (snapped = true);
        if (Math.abs(y - 0.5) * frameH <= 6) (y = 0.5), (snapped = true);
      }
      setGuide(snapped);
      store.dragTo((base) => setPose(base, id, t, { x: clamp(x, -1, 2), y: clamp(y, -1, 2) }));
    } else if (d.kind === "scale") {
      const dist = Math.max(4, Math.hypot(p.x - d.cx, p.y - d.cy));
      const scale = Math.round(clamp((d.s0 * dist) / d.d0, 0.05, 20) * 1000) / 1000;
      store.dragTo((base) => setPose(base, id, t, { scale }));
    } else if (d.kind === "rotate") {
      const a = (Math.atan2(p.y - d.cy, p.x - d.cx) * 180) / Math.PI;
      let r = d.r0 + (a - d.a0);
      if (e.shiftKey) r = Math.round(r / 15) * 15;
      else {
        const q = Math.round(r / 90) * 90;
        if (Math.abs(r - q) <= 2.5) r = q;
      }
      r = Math.round(r * 10) / 10;
      store.dragTo((base) => setPose(base, id, t, { rotation: r }));
    } else {
      const dx0 = p.x - d.px;
      const dy0 = p.y - d.py;
      const c = Math.cos(-d.rot);
      const s = Math.sin(-d.rot);
      const dx = (dx0 * c - dy0 * s) / d.w;
      const dy = (dx0 * s + dy0 * c) / d.h;
      const next = { ...d.crop };
      if (d.edge === "left") next.left = clamp(d.crop.left + dx, 0, 0.95 - d.crop.right);
      if (d.edge === "right") next.right = clamp(d.crop.right - dx, 0, 0.95 - d.crop.left);
      if (d.edge === "top") next.top = clamp(d.crop.top + dy, 0, 0.95 - d.crop.bottom);
      if (d.edge === "bottom") next.bottom = clamp(d.crop.bottom - dy, 0, 0.95 - d.crop.top);
      store.dragTo((base) => updateItem(base, id, (item) => ({ ...item, crop: next }) as typeof item));
    }
  };

  const onUp = () => {
    if (!drag.current) return;
    drag.current = null;
    setGuide(false);
    useEditorStore.getState().endDrag("handles");
  };

  const cx = (box?.cx ?? 0) * k;
  const cy = (box?.cy ?? 0) * k;
  const bw = (box?.w ?? 0) * k;
  const bh = (box?.h ?? 0) * k;
  const rot = box?.rotation ?? 0;
  const style = { left: cx - bw / 2, top: cy - bh / 2, width: bw, height: bh, transform: `rotate(${rot}rad)` };

  const corner = (name: "nw" | "ne" | "sw" | "se") => (
    <span
      key={name}
      className={`pv__handle pv__handle--${name}`}
      onPointerDown={(e) => {
        const at = locateItem(useEditorStore.getState().history.present, id!);
        if (!at || !hasPose(at.item)) return;
        const pose = poseAt(at.item, useEditorStore.getState().time);
        const r = layer.current!.getBoundingClientRect();
        start(e, { kind: "scale", cx, cy, d0: Math.max(4, Math.hypot(e.clientX - r.left - cx, e.clientY - r.top - cy)), s0: pose.scale });
      }}
    />
  );

  const edge = (name: "left" | "right" | "top" | "bottom") => (
    <span
      key={name}
      className={`pv__edge pv__edge--${name}`}
      onPointerDown={(e) => {
        const at = locateItem(useEditorStore.getState().history.present, id!);
        if (!at || !isVisual(at.item) || !box?.full) return;
        const p = point(e);
        start(e, { kind: "crop", edge: name, px: p.x, py: p.y, crop: { ...at.item.crop }, w: box.full.w * k, h: box.full.h * k, rot });
      }}
    />
  );

  return (
    <div className="pv__layer" ref={layer} onPointerDown={onDown} onPointerMove={onMove} onPointerUp={onUp} onPointerCancel={onUp}>
      {guide && (
        <>
          <span className="pv__guide pv__guide--x" />
          <span className="pv__guide pv__guide--y" />
        </>
      )}
      {showBox && crop && box?.full && (
        <span
          className="pv__crop-full"
          style={{
            left: box.full.cx * k - (box.full.w * k) / 2,
            top: box.full.cy * k - (box.full.h * k) / 2,
            width: box.full.w * k,
            height: box.full.h * k,
            transform: `rotate(${rot}rad)`,
          }}
        />
      )}
      {showBox && (
        <div className={crop ? "pv__box pv__box--crop" : "pv__box"} style={style}>
          {crop
            ? (["left", "right", "top", "bottom"] as const).map(edge)
            : [
                ...(["nw", "ne", "sw", "se"] as const).map(corner),
                <span
                  key="rotate"
                  className="pv__rotate"
                  onPointerDown={(e) => {
                    const at = locateItem(useEditorStore.getState().history.present, id!);
                    if (!at || !hasPose(at.item)) return;
                    const p = point(e);
                    const pose = poseAt(at.item, useEditorStore.getState().time);
                    start(e, { kind: "rotate", cx, cy, a0: (Math.atan2(p.y - cy, p.x - cx) * 180) / Math.PI, r0: pose.rotation });
                  }}
                />,
              ]}
        </div>
      )}
    </div>
  );
}
