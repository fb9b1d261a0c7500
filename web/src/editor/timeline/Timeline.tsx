// The timeline: tracks as rows of item blocks against a ruler, with the
// playhead; items are selected, moved, trimmed and dropped here. Every change
// goes through the editor store.
import {
  AudioLines,
  Copy,
  Diamond,
  Eye,
  EyeOff,
  Film,
  Layers,
  Keyboard,
  Magnet,
  Maximize2,
  Plus,
  Scissors,
  Snowflake,
  Trash2,
  Type,
  Volume2,
  VolumeX,
  ZoomIn,
  ZoomOut,
  ArrowLeftRight,
  ArrowLeftToLine,
  ArrowRightToLine,
  Crosshair,
} from "lucide-react";
import { memo, useCallback, useEffect, useLayoutEffect, useMemo, useRef, useState, type DragEvent, type PointerEvent as ReactPointerEvent } from "react";
import { ContextMenu, useMenuAnchor, type MenuItem } from "../../components/ContextMenu";
import { useT } from "../../i18n/useT";
import { formatDuration } from "../../lib/format";
import { loadClipMedia } from "../media/clipMedia";
import {
  contentWidth,
  fitZoom,
  kDragThreshold,
  kHeaderWidth,
  kRulerHeight,
  kSnapPixels,
  rowAt,
  rulerMajorStep,
  rulerTicks,
  scrollForZoom,
  sliderToZoom,
  trackRows,
  zoomToSlider,
  type TimelineRow,
} from "./geometry";
import { currentDragPayload, kDragType, payloadShape } from "./dragPayload";
import { clamp, hasPose, isTimed, isVisual, kTimeEpsilon, trackAccepts, type ProjectData, type ProjectMedia, type Track, type TrackItem } from "../model/project";
import { mainInsertIndex } from "../model/normalize";
import { moveItems, setTransition, trimItem, updateTrack, type ItemPlacement } from "../model/operations";
import { nearestPoint, snapMove, snapPoints } from "../model/history";
import { findMedia, itemEnd, itemLength, itemMarkers, keyframeMarks, locateItem, projectDuration } from "../model/timing";
import { thumbnailCache } from "../media/thumbnails";
import { waveformCache } from "../media/waveforms";
import { assetUrl } from "../../api/client";
import {
  copySelection,
  cutSelection,
  deleteSelection,
  detachSelectionAudio,
  dropMedia,
  dropText,
  duplicateSelection,
  freezeAtPlayhead,
  getEditorClipboard,
  pasteAtPlayhead,
  pause,
  seekTo,
  selectAll,
  splitAtPlayhead,
  toggleKeyframeAtPlayhead,
  trimAtPlayhead,
  useEditorStore,
} from "../store/editorStore";
import { setPreviewOverride } from "../preview/previewBridge";

type Drag =
  | { kind: "scrub" }
  | { kind: "move"; ids: string[]; anchor: string; x0: number; y0: number; moved: boolean; points: number[]; rows: TimelineRow[]; base: ProjectData }
  | { kind: "trim"; id: string; edge: "start" | "end"; x0: number; edgeTime: number; points: number[]; main: boolean; index: number }
  | { kind: "marquee"; sx: number; sy: number; x0: number; y0: number; moved: boolean; base: string[]; additive: boolean; rows: TimelineRow[] };

interface Ghost {
  left: number;
  top: number;
  width: number;
  height: number;
  isNew: boolean;
}

const kAutoScrollZone = 32;
const kAutoScrollStep = 24;
const kRulerMargin = 160;

export function Timeline() {
  const t = useT();
  const project = useEditorStore((s) => s.history.present);
  const zoom = useEditorStore((s) => s.zoom);
  const time = useEditorStore((s) => s.time);
  const playing = useEditorStore((s) => s.playing);
  const selection = useEditorStore((s) => s.selection);
  const fitRequest = useEditorStore((s) => s.fitRequest);
  const projectId = useEditorStore((s) => s.id);
  const scrollRef = useRef<HTMLDivElement>(null);
  const [view, setView] = useState({ width: 800, scroll: 0 });
  const [ghosts, setGhosts] = useState<Ghost[]>([]);
  const [insertAt, setInsertAt] = useState<number | null>(null);
  const [snapAt, setSnapAt] = useState<number | null>(null);
  const [marquee, setMarquee] = useState<{ left: number; top: number; width: number; height: number } | null>(null);
  const [ripple, setRipple] = useState<{ trackId: string; from: number; offset: number } | null>(null);
  const [dropping, setDropping] = useState(false);
  const drag = useRef<Drag | null>(null);
  const menu = useMenuAnchor();
  const [menuItems, setMenuItems] = useState<MenuItem[]>([]);
  const rows = useMemo(() => trackRows(project), [project]);
  const length = projectDuration(project);
  const width = contentWidth(view.width, length, zoom);
  const lanesHeight = rows.length > 0 ? rows[rows.length - 1].top + rows[rows.length - 1].height : 0;

  const fit = useCallback(() => {
    const el = scrollRef.current;
    if (!el) return;
    useEditorStore.getState().setZoom(fitZoom(el.clientWidth, projectDuration(useEditorStore.getState().history.present)));
    el.scrollLeft = 0;
  }, []);

  // Fit on open, when the project stops being empty, and on request.
  const wasEmpty = useRef(true);
  useEffect(() => {
    wasEmpty.current = true;
  }, [projectId]);
  useEffect(() => {
    const empty = length <= 0;
    if (wasEmpty.current && !empty) fit();
    wasEmpty.current = empty;
  }, [length, fit]);
  useEffect(() => {
    if (fitRequest > 0) fit();
  }, [fitRequest, fit]);

  useLayoutEffect(() => {
    const el = scrollRef.current!;
    const update = () => setView({ width: el.clientWidth, scroll: el.scrollLeft });
    update();
    const observer = typeof ResizeObserver === "function" ? new ResizeObserver(update) : null;
    observer?.observe(el);
    el.addEventListener("scroll", update);
    return () => {
      observer?.disconnect();
      el.removeEventListener("scroll", update);
    };
  }, []);

  // Keep the playhead in view while playing.
  useEffect(() => {
    if (!playing) return;
    const el = scrollRef.current;
    if (!el) return;
    const visible = el.clientWidth - kHeaderWidth;
    const x = time * zoom - el.scrollLeft;
    if (x < 0 || x > visible * 0.92) el.scrollLeft = Math.max(0, time * zoom - visible * 0.08);
  }, [time, playing, zoom]);

  const zoomAround = (next: number, position?: number) => {
    const el = scrollRef.current;
    const s = useEditorStore.getState();
    const target = clamp(next, 1.5, 480);
    if (!el) return s.setZoom(target);
    const pos = position ?? s.time * s.zoom - el.scrollLeft;
    const at = (el.scrollLeft + pos) / s.zoom;
    s.setZoom(target);
    requestAnimationFrame(() => {
      el.scrollLeft = scrollForZoom(at, target, pos);
    });
  };

  const onWheel = (e: React.WheelEvent) => {
    const el = scrollRef.current!;
    if (e.ctrlKey) {
      e.preventDefault();
      const r = el.getBoundingClientRect();
      zoomAround(useEditorStore.getState().zoom * Math.exp(-e.deltaY * 0.0015), e.clientX - r.left - kHeaderWidth);
      return;
    }
    if (!e.shiftKey && el.scrollHeight <= el.clientHeight && e.deltaY !== 0) el.scrollLeft += e.deltaY;
  };

  const local = (e: { clientX: number; clientY: number }) => {
    const el = scrollRef.current!;
    const r = el.getBoundingClientRect();
    return { x: e.clientX - r.left - kHeaderWidth + el.scrollLeft, y: e.clientY - r.top - kRulerHeight + el.scrollTop, vx: e.clientX - r.left };
  };
  const timeAt = (e: { clientX: number; clientY: number }) => Math.max(0, local(e).x / useEditorStore.getState().zoom);

  const autoScroll = (e: { clientX: number }) => {
    const el = scrollRef.current!;
    const r = el.getBoundingClientRect();
    if (e.clientX < r.left + kHeaderWidth + kAutoScrollZone) el.scrollLeft -= kAutoScrollStep;
    else if (e.clientX > r.right - kAutoScrollZone) el.scrollLeft += kAutoScrollStep;
  };

  const clearDrag = () => {
    drag.current = null;
    setGhosts([]);
    setInsertAt(null);
    setSnapAt(null);
    setMarquee(null);
    setRipple(null);
    setPreviewOverride(null);
  };

  useEffect(() => {
    const onKey = (e: KeyboardEvent) => {
      if (e.key !== "Escape" || !drag.current) return;
      e.preventDefault();
      e.stopPropagation();
      if (drag.current.kind === "trim") useEditorStore.getState().cancelDrag("trim");
      clearDrag();
    };
    window.addEventListener("keydown", onKey, true);
    return () => window.removeEventListener("keydown", onKey, true);
  }, []);

  const startScrub = (e: ReactPointerEvent) => {
    if (e.button !== 0) return;
    pause();
    seekTo(timeAt(e));
    drag.current = { kind: "scrub" };
    (e.currentTarget as Element).setPointerCapture?.(e.pointerId);
  };

  const startItem = (e: ReactPointerEvent, item: TrackItem) => {
    if (e.button !== 0) return;
    e.stopPropagation();
    const s = useEditorStore.getState();
    if (e.ctrlKey || e.shiftKey || e.metaKey) {
      s.toggleSelect(item.id);
      return;
    }
    let ids = s.selection;
    if (!ids.includes(item.id)) {
      ids = [item.id];
      s.select(ids);
    }
    const p = local(e);
    drag.current = {
      kind: "move",
      ids,
      anchor: item.id,
      x0: p.x,
      y0: p.y,
      moved: false,
      points: snapPoints(s.history.present, ids, s.time),
      rows,
      base: s.history.present,
    };
    scrollRef.current?.setPointerCapture?.(e.pointerId);
  };

  const startTrim = (e: ReactPointerEvent, item: TrackItem, track: Track, index: number, edge: "start" | "end") => {
    if (e.button !== 0) return;
    e.stopPropagation();
    const s = useEditorStore.getState();
    if (!s.selection.includes(item.id)) s.select([item.id]);
    pause();
    s.beginDrag("trim");
    drag.current = {
      kind: "trim",
      id: item.id,
      edge,
      x0: local(e).x,
      edgeTime: edge === "start" ? item.start : itemEnd(item),
      points: snapPoints(s.history.present, [item.id], s.time),
      main: track.kind === "main",
      index,
    };
    scrollRef.current?.setPointerCapture?.(e.pointerId);
  };

  const startLanes = (e: ReactPointerEvent) => {
    if (e.button !== 0) return;
    const p = local(e);
    const s = useEditorStore.getState();
    drag.current = {
      kind: "marquee",
      sx: p.x,
      sy: p.y,
      x0: p.x,
      y0: p.y,
      moved: false,
      base: s.selection,
      additive: e.ctrlKey || e.shiftKey || e.metaKey,
      rows,
    };
    scrollRef.current?.setPointerCapture?.(e.pointerId);
  };

  const onMove = (e: ReactPointerEvent) => {
    const d = drag.current;
    if (!d) return;
    const s = useEditorStore.getState();
    const z = s.zoom;
    autoScroll(e);
    if (d.kind === "scrub") {
      seekTo(timeAt(e));
      return;
    }
    const p = local(e);
    if (d.kind === "trim") {
      let edgeTime = d.edgeTime + (p.x - d.x0) / z;
      if (s.snapping && !e.altKey) edgeTime = nearestPoint(edgeTime, d.points, kSnapPixels / z) ?? edgeTime;
      const base = s.dragBase;
      if (!base) return;
      const before = locateItem(base, d.id);
      if (!before) return;
      const delta = edgeTime - d.edgeTime;
      s.dragTo((b) => trimItem(b, d.id, d.edge, delta));
      const now = locateItem(useEditorStore.getState().history.present, d.id);
      if (!now) return;
      const fps = useEditorStore.getState().history.present.fps;
      if (d.edge === "start") {
        const removed = itemLength(before.item) - itemLength(now.item);
        if (d.main) setRipple({ trackId: now.track.id, from: now.index, offset: removed * z });
        setPreviewOverride(now.item.start);
      } else {
        setPreviewOverride(Math.max(now.item.start, itemEnd(now.item) - 1 / fps));
      }
      return;
    }
    if (d.kind === "marquee") {
      if (!d.moved && Math.hypot(p.x - d.x0, p.y - d.y0) < kDragThreshold) return;
      d.moved = true;
      const left = Math.min(d.sx, p.x);
      const top = Math.min(d.sy, p.y);
      const w = Math.abs(p.x - d.sx);
      const h = Math.abs(p.y - d.sy);
      setMarquee({ left, top, width: w, height: h });
      const t0 = left / z;
      const t1 = (left + w) / z;
      const hit: string[] = [];
      for (const row of d.rows) {
        if (!row.track || row.top + row.height < top || row.top > top + h) continue;
        for (const item of row.track.items) if (item.start < t1 && itemEnd(item) > t0) hit.push(item.id);
      }
      const next = d.additive ? [...new Set([...d.base, ...hit])] : hit;
      if (next.join() !== s.selection.join()) s.select(next);
      return;
    }
    // move
    if (!d.moved && Math.hypot(p.x - d.x0, p.y - d.y0) < kDragThreshold) return;
    d.moved = true;
    const placements = movePlacements(d, p, e.altKey);
    const trial = moveItems(d.base, placements);
    const trialRows = trackRows(trial);
    const g: Ghost[] = [];
    for (const pl of placements) {
      const at = locateItem(trial, pl.id);
      if (!at) continue;
      const row = trialRows.find((r) => r.track?.id === at.track.id);
      const was = locateItem(d.base, pl.id);
      g.push({
        left: at.item.start * z,
        top: row ? d.rows.find((r) => r.track?.id === at.track.id)?.top ?? row.top : 0,
        width: Math.max(2, itemLength(at.item) * z),
        height: (row?.height ?? 40) - 6,
        isNew: !d.base.tracks.some((tr) => tr.id === at.track.id) || (was !== null && pl.trackId === null),
      });
    }
    setGhosts(g);
  };

  const movePlacements = (d: Extract<Drag, { kind: "move" }>, p: { x: number; y: number }, alt: boolean): ItemPlacement[] => {
    const s = useEditorStore.getState();
    const z = s.zoom;
    const delta = (p.x - d.x0) / z;
    const anchor = locateItem(d.base, d.anchor)!;
    let start = Math.max(0, anchor.item.start + delta);
    setSnapAt(null);
    if (s.snapping && !alt) {
      const r = snapMove(start, itemLength(anchor.item), d.points, kSnapPixels / z);
      start = Math.max(0, r.start);
      setSnapAt(r.snapped);
    }
    const shift = start - anchor.item.start;
    if (d.ids.length === 1) {
      const row = rowAt(d.rows, p.y);
      let trackId: string | null = anchor.track.id;
      if (row && !row.track) trackId = null;
      else if (row?.track && trackAccepts(row.track.kind, anchor.item)) trackId = row.track.id;
      const target = d.base.tracks.find((tr) => tr.id === trackId);
      if (target?.kind === "main") {
        // Where the pointer is, not where the block's start ends up: a block
        // held near its end must pass the neighbour the pointer passes.
        const idx = mainInsertIndex(d.base, Math.max(0, p.x / z), anchor.item.id);
        const main = target.items.filter((i) => i.id !== anchor.item.id);
        setInsertAt(idx > 0 ? itemEnd(main[idx - 1]) : 0);
        return [{ id: anchor.item.id, trackId, start, mainIndex: idx }];
      }
      setInsertAt(null);
      return [{ id: anchor.item.id, trackId, start }];
    }
    setInsertAt(null);
    const out: ItemPlacement[] = [];
    for (const id of d.ids) {
      const at = locateItem(d.base, id);
      if (!at || at.track.kind === "main") continue;
      out.push({ id, trackId: at.track.id, start: Math.max(0, at.item.start + shift) });
    }
    return out;
  };

  const onUp = (e: ReactPointerEvent) => {
    const d = drag.current;
    if (!d) return;
    const s = useEditorStore.getState();
    if (d.kind === "trim") {
      s.endDrag("trim");
    } else if (d.kind === "move" && d.moved) {
      const placements = movePlacements(d, local(e), e.altKey);
      s.commit(() => moveItems(d.base, placements));
    } else if (d.kind === "marquee" && !d.moved && !d.additive) {
      s.select([]);
    }
    clearDrag();
  };

  // Drops from the media panel.
  const dropTarget = (e: DragEvent) => {
    const payload = currentDragPayload();
    if (!payload) return null;
    const s = useEditorStore.getState();
    const z = s.zoom;
    const shape = payloadShape(payload);
    let start = timeAt(e);
    if (s.snapping) start = Math.max(0, snapMove(start, shape.length, snapPoints(s.history.present, [], s.time), kSnapPixels / z).start);
    const p = local(e);
    const row = rowAt(rows, p.y);
    const fake = { type: shape.type } as TrackItem;
    let track: Track | null = null;
    let isNew = false;
    if (row && !row.track) isNew = true;
    else if (row?.track && trackAccepts(row.track.kind, fake)) track = row.track;
    else {
      const kind = shape.type === "audio" ? "audio" : shape.type === "text" ? "text" : "main";
      track = s.history.present.tracks.find((tr) => tr.kind === kind) ?? null;
      isNew = track === null;
    }
    let mainIndex: number | undefined;
    if (track?.kind === "main") {
      mainIndex = mainInsertIndex(s.history.present, start);
      start = mainIndex > 0 ? itemEnd(track.items[mainIndex - 1]) : 0;
    }
    const top = track ? rows.find((r) => r.track?.id === track!.id)!.top : row?.top ?? 0;
    return { payload, start, trackId: track?.id ?? null, mainIndex, ghost: { left: start * z, top, width: Math.max(8, shape.length * z), height: (row?.height ?? 22) - 6, isNew } };
  };

  const onDragOver = (e: DragEvent) => {
    if (!e.dataTransfer.types.includes(kDragType)) return;
    e.preventDefault();
    e.dataTransfer.dropEffect = "copy";
    setDropping(true);
    const target = dropTarget(e);
    if (!target) return;
    setGhosts([target.ghost]);
    setInsertAt(target.mainIndex !== undefined ? target.start : null);
  };

  const onDrop = async (e: DragEvent) => {
    e.preventDefault();
    const target = dropTarget(e);
    setGhosts([]);
    setInsertAt(null);
    setDropping(false);
    if (!target) return;
    const where = { trackId: target.trackId, start: target.start, mainIndex: target.mainIndex };
    const p = target.payload;
    if (p.kind === "text") dropText(p.preset, where);
    else if (p.kind === "media") dropMedia(p.media, where);
    else dropMedia(await loadClipMedia(p.clip), where);
  };

  const itemMenu = (e: React.MouseEvent, item: TrackItem, track: Track, index: number) => {
    e.preventDefault();
    e.stopPropagation();
    const s = useEditorStore.getState();
    if (!s.selection.includes(item.id)) s.select([item.id]);
    const sel = useEditorStore.getState().selection;
    const project = s.history.present;
    const inside = s.time > item.start + kTimeEpsilon && s.time < itemEnd(item) - kTimeEpsilon;
    const within = s.time >= item.start - kTimeEpsilon && s.time <= itemEnd(item) + kTimeEpsilon;
    const canDetach = sel.some((id) => {
      const at = locateItem(project, id);
      return at?.item.type === "video" && !at.item.muted && findMedia(project, at.item.mediaId)?.hasAudio;
    });
    const single = sel.length === 1 ? locateItem(project, sel[0]) : null;
    const items: MenuItem[] = [
      { label: t("editor.tl.split"), kbd: "S", disabled: !inside, onSelect: splitAtPlayhead },
      { label: t("editor.tl.trimStart"), kbd: "Q", disabled: !inside, onSelect: () => trimAtPlayhead("start") },
      { label: t("editor.tl.trimEnd"), kbd: "W", disabled: !inside, onSelect: () => trimAtPlayhead("end") },
      { separator: true },
      { label: t("editor.tl.copy"), kbd: "Ctrl+C", onSelect: () => void copySelection() },
      { label: t("editor.tl.cut"), kbd: "Ctrl+X", onSelect: cutSelection },
      { label: t("editor.tl.paste"), kbd: "Ctrl+V", disabled: !getEditorClipboard(), onSelect: pasteAtPlayhead },
      { label: t("editor.tl.duplicate"), kbd: "Ctrl+D", onSelect: duplicateSelection },
    ];
    if (item.type === "video") {
      items.push({ label: t("editor.tl.freeze"), kbd: "F", disabled: !within, onSelect: freezeAtPlayhead });
      if (canDetach) items.push({ label: t("editor.tl.detachAudio"), onSelect: detachSelectionAudio });
    }
    if (single && hasPose(single.item)) items.push({ label: t("editor.tl.keyframe"), kbd: "K", onSelect: toggleKeyframeAtPlayhead });
    if (track.kind === "main" && index < track.items.length - 1) items.push({ label: t("editor.tl.addTransition"), onSelect: () => openTransition(item) });
    items.push({ separator: true }, { label: t("editor.tl.delete"), kbd: t("keys.del"), danger: true, onSelect: deleteSelection });
    setMenuItems(items);
    menu.openAt(e.clientX, e.clientY);
  };

  const lanesMenu = (e: React.MouseEvent) => {
    e.preventDefault();
    setMenuItems([
      { label: t("editor.tl.paste"), kbd: "Ctrl+V", disabled: !getEditorClipboard(), onSelect: pasteAtPlayhead },
      { label: t("editor.tl.selectAll"), kbd: "Ctrl+A", onSelect: selectAll },
    ]);
    menu.openAt(e.clientX, e.clientY);
  };

  const visible = { from: view.scroll / zoom, to: (view.scroll + view.width) / zoom };
  // Strips draw the visible part plus a margin; the window moves in steps so
  // that scrolling does not redraw every block on every pixel.
  const winFrom = Math.floor(view.scroll / 200) * 200 - 160;
  const winTo = Math.ceil((view.scroll + view.width) / 200) * 200 + 160;

  return (
    <div className="tl">
      <TimelineBar onZoom={(z) => zoomAround(z)} onFit={fit} />
      <div
        className="tl__scroll"
        ref={scrollRef}
        onWheel={onWheel}
        onPointerMove={onMove}
        onPointerUp={onUp}
        onPointerCancel={onUp}
        onDragOver={onDragOver}
        data-dropping={dropping ? "true" : undefined}
        onDragLeave={(e) => {
          if (e.currentTarget.contains(e.relatedTarget as Node | null)) return;
          setGhosts([]);
          setInsertAt(null);
          setDropping(false);
        }}
        onDrop={(e) => void onDrop(e)}
      >
        <div className="tl__content" style={{ width: width + kHeaderWidth }}>
          <div className="tl__corner" />
          <TimelineRuler zoom={zoom} width={width} from={visible.from} to={visible.to} onPointerDown={startScrub} />
          <div className="tl__heads tl__rows">
            {rows.map((row) =>
              row.track ? (
                <TrackHeader key={row.key} track={row.track} height={row.height} />
              ) : (
                <div key={row.key} className="tl__head tl__head--zone" style={{ height: row.height }} />
              ),
            )}
          </div>
          <div className="tl__lanes tl__rows" style={{ width, height: lanesHeight }} onPointerDown={startLanes} onContextMenu={lanesMenu}>
            {rows.map((row) => (
              <div key={row.key} className={row.track ? `tl__row tl__lane tl__lane--${row.kind}` : "tl__row tl__row--zone tl__zone"} data-new={row.track ? undefined : "true"} style={{ top: row.top, height: row.height }}>
                {row.track &&
                  row.track.items.map((item, index) => {
                    const offset = ripple && ripple.trackId === row.track!.id && index >= ripple.from ? ripple.offset : 0;
                    return (
                      <TimelineItem
                        key={item.id}
                        item={item}
                        track={row.track!}
                        index={index}
                        media={"mediaId" in item ? findMedia(project, item.mediaId) : undefined}
                        zoom={zoom}
                        height={row.height - 6}
                        selected={selection.includes(item.id)}
                        offset={offset}
                        winFrom={winFrom}
                        winTo={winTo}
                        onPointerDown={startItem}
                        onTrim={startTrim}
                        onMenu={itemMenu}
                      />
                    );
                  })}
                {row.track?.kind === "main" && <TransitionMarks track={row.track} zoom={zoom} />}
                {!row.track && dropping && <span className="tl__zone-label">{t("editor.tl.newTrack")}</span>}
              </div>
            ))}
            {ghosts.map((g, i) => (
              <div key={i} className="tl__ghost" data-new={g.isNew ? "true" : "false"} style={{ left: g.left, top: g.top + 3, width: g.width, height: g.height }} />
            ))}
            {insertAt !== null && <div className="tl__insert" style={{ left: insertAt * zoom - 1.5 }} />}
            {snapAt !== null && <div className="tl__snap" style={{ left: snapAt * zoom }} />}
            {marquee && <div className="tl__marquee" style={marquee} />}
            {lanesHeight > 0 && project.tracks.every((tr) => tr.items.length === 0) && <div className="tl__empty">{t("editor.tl.empty")}</div>}
          </div>
          <div className="tl__playhead" style={{ left: kHeaderWidth + time * zoom }} />
        </div>
      </div>
      {menu.anchor && <ContextMenu anchor={menu.anchor} items={menuItems} label={t("editor.tl")} onClose={menu.close} />}
    </div>
  );
}

function openTransition(item: TrackItem): void {
  const s = useEditorStore.getState();
  if (isVisual(item) && !item.transition) s.commit((p) => setTransition(p, item.id, { kind: "crossfade", duration: 0.5 }));
  s.select([item.id]);
  s.setFocus("transition");
}

const openShortcuts = () => useEditorStore.getState().setKeysOpen(true);

export function TimelineBar({ onZoom, onFit }: { onZoom: (zoom: number) => void; onFit: () => void }) {
  const t = useT();
  const zoom = useEditorStore((s) => s.zoom);
  const snapping = useEditorStore((s) => s.snapping);
  const hasSelection = useEditorStore((s) => s.selection.length > 0);
  return (
    <div className="tl__bar">
      <button type="button" className="icon-btn" aria-label={t("editor.tl.split")} title={t("editor.tl.split")} onClick={splitAtPlayhead}>
        <Scissors />
      </button>
      <button type="button" className="icon-btn" aria-label={t("editor.tl.trimStart")} title={t("editor.tl.trimStart")} onClick={() => trimAtPlayhead("start")}>
        <ArrowLeftToLine />
      </button>
      <button type="button" className="icon-btn" aria-label={t("editor.tl.trimEnd")} title={t("editor.tl.trimEnd")} onClick={() => trimAtPlayhead("end")}>
        <ArrowRightToLine />
      </button>
      <span className="tl__sep" />
      <button type="button" className="icon-btn" aria-label={t("editor.tl.delete")} disabled={!hasSelection} onClick={deleteSelection}>
        <Trash2 />
      </button>
      <button type="button" className="icon-btn" aria-label={t("editor.tl.duplicate")} disabled={!hasSelection} onClick={duplicateSelection}>
        <Copy />
      </button>
      <button type="button" className="icon-btn" aria-label={t("editor.tl.freeze")} title={t("editor.tl.freeze")} onClick={freezeAtPlayhead}>
        <Snowflake />
      </button>
      <span className="tl__sep" />
      <button
        type="button"
        className="icon-btn tl__snap-btn"
        aria-pressed={snapping}
        aria-label={t("editor.tl.snap")}
        onClick={() => useEditorStore.getState().setSnapping(!snapping)}
      >
        <Magnet />
        {t("editor.tl.snap")}
      </button>
      <button type="button" className="tl__keys" title={t("editor.tl.shortcuts")} onClick={openShortcuts}>
        {t("editor.tl.keys")}
        <span className="kbd">?</span>
      </button>
      <span className="tl__spacer" />
      <button type="button" className="icon-btn" aria-label={t("editor.tl.zoomOut")} onClick={() => onZoom(zoom / 1.5)}>
        <ZoomOut />
      </button>
      <input
        type="range"
        className="slider tl__zoom"
        aria-label={t("editor.tl.zoom")}
        min={0}
        max={100}
        step={0.5}
        value={zoomToSlider(zoom)}
        onChange={(e) => onZoom(sliderToZoom(Number(e.currentTarget.value)))}
      />
      <button type="button" className="icon-btn" aria-label={t("editor.tl.zoomIn")} onClick={() => onZoom(zoom * 1.5)}>
        <ZoomIn />
      </button>
      <button type="button" className="icon-btn" aria-label={t("editor.tl.zoomFit")} onClick={onFit}>
        <Maximize2 />
      </button>
      <button type="button" className="icon-btn" aria-label={t("editor.tl.shortcuts")} onClick={openShortcuts}>
        <Keyboard />
      </button>
      <button type="button" className="sr-only" onClick={selectAll}>
        {t("editor.tl.selectAll")}
      </button>
    </div>
  );
}

function rulerLabel(seconds: number, major: number): string {
  if (major >= 1) return formatDuration(seconds * 1000);
  const whole = Math.floor(seconds + 1e-9);
  const hundredths = Math.round((seconds - whole) * 100);
  return `${formatDuration(whole * 1000)}.${String(hundredths).padStart(2, "0")}`;
}

export function TimelineRuler({
  zoom,
  width,
  from,
  to,
  onPointerDown,
}: {
  zoom: number;
  width: number;
  from: number;
  to: number;
  onPointerDown: (e: ReactPointerEvent) => void;
}) {
  const ref = useRef<HTMLCanvasElement>(null);
  useEffect(() => {
    const canvas = ref.current;
    const ctx = canvas?.getContext("2d");
    if (!canvas || !ctx) return;
    // Only the visible stretch and a margin: a canvas as wide as a long
    // project would pass what the engine can draw.
    const left = clamp(Math.floor(from * zoom) - kRulerMargin, 0, width);
    const right = clamp(Math.ceil(to * zoom) + kRulerMargin, left, width);
    const cssW = Math.max(1, right - left);
    const dpr = window.devicePixelRatio || 1;
    canvas.width = Math.max(1, Math.round(cssW * dpr));
    canvas.height = Math.round(kRulerHeight * dpr);
    canvas.style.width = `${cssW}px`;
    canvas.style.left = `${left}px`;
    ctx.setTransform(dpr, 0, 0, dpr, 0, 0);
    ctx.clearRect(0, 0, cssW, kRulerHeight);
    const major = rulerMajorStep(zoom);
    const style = getComputedStyle(canvas);
    ctx.strokeStyle = style.getPropertyValue("--line-strong") || "#444";
    ctx.fillStyle = style.color || "#999";
    ctx.font = "10px system-ui, sans-serif";
    for (const tick of rulerTicks(zoom, left, right)) {
      const x = Math.round(tick.x - left) + 0.5;
      ctx.beginPath();
      ctx.moveTo(x, kRulerHeight);
      ctx.lineTo(x, kRulerHeight - (tick.major ? 10 : 5));
      ctx.stroke();
      if (tick.major) ctx.fillText(rulerLabel(tick.seconds, major), x + 3, 11);
    }
  }, [zoom, width, from, to]);
  return (
    <div className="tl__ruler" style={{ width }} onPointerDown={onPointerDown}>
      <canvas className="tl__ruler-canvas" ref={ref} />
    </div>
  );
}

export function TrackHeader({ track, height }: { track: Track; height: number }) {
  const t = useT();
  const Icon = track.kind === "text" ? Type : track.kind === "audio" ? AudioLines : track.kind === "main" ? Film : Layers;
  const set = (changes: { muted?: boolean; hidden?: boolean }) => useEditorStore.getState().commit((p) => updateTrack(p, track.id, changes));
  return (
    <div className="tl__head" style={{ height }} data-kind={track.kind}>
      <Icon className="tl__head-icon" />
      <span className="tl__head-name">{t(`editor.tl.track.${track.kind}`)}</span>
      {track.kind !== "audio" && (
        <button type="button" className="tl__head-btn" aria-label={t(track.hidden ? "editor.tl.show" : "editor.tl.hide")} aria-pressed={track.hidden} onClick={() => set({ hidden: !track.hidden })}>
          {track.hidden ? <EyeOff /> : <Eye />}
        </button>
      )}
      {track.kind !== "text" && (
        <button type="button" className="tl__head-btn" aria-label={t(track.muted ? "editor.tl.unmute" : "editor.tl.mute")} aria-pressed={track.muted} onClick={() => set({ muted: !track.muted })}>
          {track.muted ? <VolumeX /> : <Volume2 />}
        </button>
      )}
    </div>
  );
}

interface ItemProps {
  item: TrackItem;
  track: Track;
  index: number;
  media: ProjectMedia | undefined;
  zoom: number;
  height: number;
  selected: boolean;
  offset: number;
  winFrom: number;
  winTo: number;
  onPointerDown: (e: ReactPointerEvent, item: TrackItem) => void;
  onTrim: (e: ReactPointerEvent, item: TrackItem, track: Track, index: number, edge: "start" | "end") => void;
  onMenu: (e: React.MouseEvent, item: TrackItem, track: Track, index: number) => void;
}

export const TimelineItem = memo(function TimelineItem({ item, track, index, media, zoom, height, selected, offset, winFrom, winTo, onPointerDown, onTrim, onMenu }: ItemProps) {
  const t = useT();
  const left = item.start * zoom + offset;
  const width = Math.max(2, itemLength(item) * zoom);
  const label = item.type === "text" ? item.text : media?.name ?? "";
  const freeze = item.type === "image" && item.frame !== null;
  const silent = isTimed(item) && item.muted;
  const markers = itemMarkers(item, media);
  const keys = hasPose(item) ? keyframeMarks(item) : [];
  return (
    <div
      className="tl-item"
      data-type={item.type}
      data-track={track.kind}
      data-selected={selected ? "true" : "false"}
      style={{ left, width, height, top: 3 }}
      role="button"
      aria-label={`${label} · ${formatDuration(itemLength(item) * 1000)}`}
      onPointerDown={(e) => onPointerDown(e, item)}
      onContextMenu={(e) => onMenu(e, item, track, index)}
    >
      <ItemStrip item={item} media={media} from={Math.max(0, winFrom - left)} to={Math.min(width, winTo - left)} height={height} zoom={zoom} />
      {width > 28 && (
        <span className="tl-item__label">
          {item.type === "text" && <Type />}
          {item.type === "audio" && <AudioLines />}
          {freeze && <Snowflake />}
          {silent && <VolumeX />}
          <span>{label}</span>
          {isTimed(item) && item.speed !== 1 && <span className="tl-item__badge">{item.speed}×</span>}
        </span>
      )}
      {markers.map((m, i) => (
        <span key={i} className="tl-item__marker" style={{ left: (m.time - item.start) * zoom }} title={m.label}>
          <Crosshair />
        </span>
      ))}
      {keys.map((k) => (
        <span
          key={k.index}
          className="tl-item__key"
          style={{ left: clamp((k.time - item.start) * zoom, 7, Math.max(7, width - 7)) }}
          onPointerDown={(e) => {
            e.stopPropagation();
            pause();
            useEditorStore.getState().select([item.id]);
            seekTo(k.time);
          }}
        >
          <Diamond />
        </span>
      ))}
      <span className="tl-item__handle tl-item__handle--start" aria-label={t("editor.tl.trimStart")} onPointerDown={(e) => onTrim(e, item, track, index, "start")} />
      <span className="tl-item__handle tl-item__handle--end" aria-label={t("editor.tl.trimEnd")} onPointerDown={(e) => onTrim(e, item, track, index, "end")} />
    </div>
  );
});

export function TransitionMarks({ track, zoom }: { track: Track; zoom: number }) {
  const t = useT();
  return (
    <>
      {track.items.slice(0, -1).map((item) => {
        const end = itemEnd(item);
        if (isVisual(item) && item.transition) {
          const w = Math.max(14, item.transition.duration * zoom);
          return (
            <button
              key={item.id}
              type="button"
              className="tl-trans"
              style={{ left: end * zoom - w, width: w }}
              title={`${t(`editor.trans.${item.transition.kind}`)} · ${item.transition.duration.toFixed(1)} s`}
              onPointerDown={(e) => e.stopPropagation()}
              onClick={() => openTransition(item)}
            >
              <ArrowLeftRight />
            </button>
          );
        }
        return (
          <button
            key={item.id}
            type="button"
            className="tl-trans tl-trans--add"
            style={{ left: end * zoom - 8 }}
            aria-label={t("editor.tl.addTransition")}
            onPointerDown={(e) => e.stopPropagation()}
            onClick={() => openTransition(item)}
          >
            <Plus />
          </button>
        );
      })}
    </>
  );
}

/** Thumbnails and waveform of one block, drawn for its visible part only ([from, to] in block pixels). */
export function ItemStrip({ item, media, from, to, height, zoom }: { item: TrackItem; media: ProjectMedia | undefined; from: number; to: number; height: number; zoom: number }) {
  const ref = useRef<HTMLCanvasElement>(null);
  const [tick, setTick] = useState(0);
  useEffect(() => {
    const a = thumbnailCache.subscribe(() => setTick((n) => n + 1));
    const b = waveformCache.subscribe(() => setTick((n) => n + 1));
    return () => {
      a();
      b();
    };
  }, []);
  const thumbRef = useRef<HTMLImageElement | null>(null);
  const w = Math.max(0, to - from);
  useEffect(() => {
    const canvas = ref.current;
    const ctx = canvas?.getContext("2d");
    if (!canvas || !ctx || !media || item.type === "text" || w <= 0) return;
    const dpr = window.devicePixelRatio || 1;
    canvas.width = Math.max(1, Math.round(w * dpr));
    canvas.height = Math.max(1, Math.round(height * dpr));
    canvas.style.width = `${w}px`;
    canvas.style.left = `${from}px`;
    ctx.setTransform(dpr, 0, 0, dpr, 0, 0);
    ctx.clearRect(0, 0, w, height);
    const hasAudioBand = item.type === "audio" || (item.type === "video" && media.hasAudio);
    const band = item.type === "audio" ? height : hasAudioBand ? height * 0.3 : 0;
    const picH = height - band;
    if (isVisual(item) && picH > 0) {
      const aspect = media.width > 0 && media.height > 0 ? media.width / media.height : 16 / 9;
      const tileW = Math.max(24, picH * aspect);
      const thumbPath = media.kind === "image" ? media.path : media.thumbnail;
      if (thumbPath && !thumbRef.current) {
        const img = new Image();
        img.onload = () => setTick((n) => n + 1);
        img.src = assetUrl(thumbPath) ?? "";
        thumbRef.current = img;
      }
      const times: number[] = [];
      for (let x = Math.floor(from / tileW) * tileW; x < to; x += tileW) {
        const mid = (x + tileW / 2) / zoom;
        const source = item.type === "video" ? item.in + mid * item.speed : item.frame ?? 0;
        let pic: CanvasImageSource | undefined = media.kind === "video" ? thumbnailCache.get(media.path, source) : undefined;
        if (media.kind === "video") times.push(source);
        if (!pic && thumbRef.current?.complete && thumbRef.current.naturalWidth > 0) pic = thumbRef.current;
        if (!pic) continue;
        const pw = (pic as ImageBitmap).width || 1;
        const ph = (pic as ImageBitmap).height || 1;
        const k = Math.max(tileW / pw, picH / ph);
        const dx = x - from;
        ctx.save();
        ctx.beginPath();
        ctx.rect(dx, 0, tileW, picH);
        ctx.clip();
        ctx.drawImage(pic, dx + (tileW - pw * k) / 2, (picH - ph * k) / 2, pw * k, ph * k);
        ctx.restore();
      }
      if (media.kind === "video" && times.length > 0) thumbnailCache.request(media.path, times, (tileW / zoom) * (item.type === "video" ? item.speed : 1));
    }
    if (band > 0 && isTimed(item)) {
      waveformCache.request(media.path, media.duration);
      const wave = waveformCache.get(media.path);
      if (wave) {
        const g = item.muted ? 0.25 : clamp(item.volume, 0.15, 1);
        ctx.fillStyle = item.type === "audio" ? "#5ed39a" : "#ffffffb0";
        for (let x = Math.floor(from / 2) * 2; x < to; x += 2) {
          const s0 = item.in + (x / zoom) * item.speed;
          const s1 = item.in + ((x + 2) / zoom) * item.speed;
          let peak = 0;
          for (let b = Math.max(0, Math.floor(s0 * 50)); b <= Math.floor(s1 * 50) && b < wave.peaks.length; b++) peak = Math.max(peak, wave.peaks[b]);
          const bh = Math.max(1, Math.min(1, peak * g) * (band - 4));
          if (item.type === "audio") ctx.fillRect(x - from, (height - bh) / 2, 1.5, bh);
          else ctx.fillRect(x - from, height - bh, 1.5, bh);
        }
      }
    }
  }, [item, media, from, to, w, height, zoom, tick]);
  if (item.type === "text" || w <= 0) return null;
  return <canvas className="tl-item__strip" ref={ref} />;
}
