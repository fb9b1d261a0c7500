import { Crosshair } from "lucide-react";
import { useEffect, useLayoutEffect, useRef, useState, type PointerEvent as ReactPointerEvent, type RefObject } from "react";
import { assetUrl } from "../../api/client";
import type { Clip } from "../../api/types";
import { formatDuration } from "../../lib/format";
import { dragStep, filmstripTimes, kTileWidth, markerSeek, percentOf, pointerTime, rulerTicks, type DragKind, type Range } from "./rules";

const kTrackHeight = 64;

export interface ViewerTimelineProps {
  clip: Clip;
  duration: number;
  time: number;
  range: Range;
  onSeek: (t: number) => void;
  onRange: (range: Range) => void;
}

export function ViewerTimeline({ clip, duration, time, range, onSeek, onRange }: ViewerTimelineProps) {
  const track = useRef<HTMLDivElement>(null);
  const canvas = useRef<HTMLCanvasElement>(null);
  const [width, setWidth] = useState(0);

  useLayoutEffect(() => {
    const el = track.current;
    if (!el) return;
    setWidth(el.clientWidth);
    const observer = new ResizeObserver(() => setWidth(el.clientWidth));
    observer.observe(el);
    return () => observer.disconnect();
  }, []);

  useFilmstrip(canvas, assetUrl(clip.path), duration, width);

  const startDrag = (kind: DragKind) => (e: ReactPointerEvent<HTMLElement>) => {
    const el = track.current;
    if (!el || e.button !== 0) return;
    e.preventDefault();
    e.stopPropagation();
    const target = e.currentTarget;
    target.setPointerCapture?.(e.pointerId);
    const atPress = range;
    const apply = (x: number) => {
      const box = el.getBoundingClientRect();
      const step = dragStep(kind, pointerTime(x, box.left, box.width, duration), atPress);
      if (step.range) onRange(step.range);
      onSeek(step.seek);
    };
    apply(e.clientX);
    const move = (ev: PointerEvent) => apply(ev.clientX);
    const up = () => {
      target.removeEventListener("pointermove", move);
      target.removeEventListener("pointerup", up);
      target.removeEventListener("pointercancel", up);
    };
    target.addEventListener("pointermove", move);
    target.addEventListener("pointerup", up);
    target.addEventListener("pointercancel", up);
  };

  const inPct = percentOf(range[0], duration);
  const outPct = percentOf(range[1], duration);
  return (
    <>
      <div className="timeline__ruler" aria-hidden="true">
        {rulerTicks(duration).map((tick) => (
          <span key={tick} style={{ left: `${percentOf(tick, duration)}%` }}>
            {formatDuration(tick * 1000)}
          </span>
        ))}
      </div>
      <div ref={track} className="timeline__track" onPointerDown={startDrag("seek")}>
        <canvas ref={canvas} className="timeline__strip" />
        <div className="timeline__shade timeline__shade--left" style={{ width: `${inPct}%` }} />
        <div className="timeline__shade timeline__shade--right" style={{ width: `${100 - outPct}%` }} />
        <div className="timeline__range" style={{ left: `${inPct}%`, width: `${percentOf(range[1] - range[0], duration)}%` }} />
        <div
          className="timeline__handle timeline__handle--in"
          role="slider"
          aria-label="In"
          aria-valuenow={range[0]}
          aria-valuemin={0}
          aria-valuemax={duration}
          style={{ left: `${inPct}%` }}
          onPointerDown={startDrag("in")}
        />
        <div
          className="timeline__handle timeline__handle--out"
          role="slider"
          aria-label="Out"
          aria-valuenow={range[1]}
          aria-valuemin={0}
          aria-valuemax={duration}
          style={{ left: `${outPct}%` }}
          onPointerDown={startDrag("out")}
        />
        <div className="timeline__playhead" style={{ left: `${percentOf(time, duration)}%` }} />
        {clip.markers.map((marker, i) => (
          <button
            key={i}
            type="button"
            className="timeline__marker"
            aria-label={marker.label}
            data-tip={marker.label}
            data-tip-side="top"
            style={{ left: `${percentOf(marker.offsetMs / 1000, duration)}%` }}
            onPointerDown={(e) => e.stopPropagation()}
            onClick={() => onSeek(markerSeek(marker.offsetMs))}
          >
            <Crosshair />
          </button>
        ))}
      </div>
    </>
  );
}

/** Draws frames of the clip across the track, one seek after another on a hidden video. */
export function useFilmstrip(canvasRef: RefObject<HTMLCanvasElement | null>, url: string | undefined, duration: number, width: number): void {
  useEffect(() => {
    const canvas = canvasRef.current;
    const times = filmstripTimes(width, duration);
    if (!canvas || !url || times.length === 0) return;
    const scale = window.devicePixelRatio || 1;
    canvas.width = Math.round(width * scale);
    canvas.height = Math.round(kTrackHeight * scale);
    const ctx = canvas.getContext("2d");
    if (!ctx) return;
    let cancelled = false;
    let i = 0;
    const v = document.createElement("video");
    v.muted = true;
    v.preload = "auto";
    v.src = url;
    const seekNext = () => {
      v.currentTime = times[i];
    };
    v.addEventListener("loadeddata", seekNext, { once: true });
    v.addEventListener("seeked", () => {
      if (cancelled) return;
      ctx.drawImage(v, i * kTileWidth * scale, 0, kTileWidth * scale, kTrackHeight * scale);
      i += 1;
      if (i < times.length) seekNext();
    });
    return () => {
      cancelled = true;
      v.removeAttribute("src");
      v.load();
    };
  }, [canvasRef, url, duration, width]);
}
