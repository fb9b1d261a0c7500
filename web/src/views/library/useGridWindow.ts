// Which part of the clip grid exists in the page. Only the card rows near the
// viewport are built (gridLayout.ts places everything), and building is kept
// off the frames the user waits for:
// - a new list (another view, sort or search) starts at its top with the
//   rows in view alone; the rows beyond are added once that frame is painted;
// - scrolling builds ahead, between frames, the rows it is about to show;
// - a scroll faster than that shows light stand-ins for the rows not built
//   yet, and their cards follow between frames; while the view leaps by
//   half a screen or more a frame (a fling), no card is built at all: it
//   would be gone before it is seen, and building it costs that frame.
// The sizes the styles give the grid's parts are read from the page once,
// and again when the grid's width changes, never on every render.
import { startTransition, useCallback, useEffect, useLayoutEffect, useMemo, useRef, useState } from "react";
import { flushSync } from "react-dom";
import { bandAround, covers, flinging, growBand, kDefaultMetrics, layoutOf, sameBand, type Band, type DayShape, type GridLayout, type GridMetrics } from "./gridLayout";

// Rows are built this far beyond the viewport, so that scrolling finds them there.
export const kOverscan = 900;
// How many rows of stand-ins at most turn into cards in one frame.
const kRowsPerStep = 2;

export interface GridWindow {
  scrollRef: React.RefObject<HTMLDivElement | null>;
  listRef: React.RefObject<HTMLDivElement | null>;
  metrics: GridMetrics;
  layout: GridLayout;
  /** The rows built, as cards or stand-ins. */
  band: Band;
  /** The rows built as cards. */
  ready: Band;
}

type Part = "width" | "day" | "dayHead" | "sessionHead" | "blockGap" | "gap" | "card";
const kParts: readonly Part[] = ["width", "day", "dayHead", "sessionHead", "blockGap", "gap", "card"];
// What a change of the grid's width can change.
const kWidthParts: readonly Part[] = ["width", "card", "dayHead", "sessionHead"];

function px(value: string): number {
  const n = parseFloat(value);
  return Number.isFinite(n) ? n : 0;
}

function near(a: number, b: number): boolean {
  return Math.abs(a - b) < 0.25;
}

// Reads the sizes of the parts not read yet from the ones built now; a part
// not built keeps its previous figure and stays to be read.
function measure(scroll: HTMLElement, list: HTMLElement, previous: GridMetrics, done: Set<Part>): GridMetrics {
  const next = { ...previous };
  const want = (part: Part) => !done.has(part);
  if (want("width")) {
    const area = getComputedStyle(scroll);
    next.width = Math.max(1, scroll.clientWidth - px(area.paddingLeft) - px(area.paddingRight));
    done.add("width");
  }
  const day = want("day") ? list.querySelector<HTMLElement>(".day") : null;
  if (day) {
    const style = getComputedStyle(day);
    next.dayGap = px(style.marginTop);
    next.dayPad = px(style.paddingBottom);
    done.add("day");
  }
  const head = want("dayHead") ? list.querySelector<HTMLElement>(".day__head") : null;
  if (head) {
    next.dayHead = head.getBoundingClientRect().height + px(getComputedStyle(head).marginBottom);
    done.add("dayHead");
  }
  const session = want("sessionHead") ? list.querySelector<HTMLElement>(".session-head") : null;
  if (session) {
    next.sessionHead = session.getBoundingClientRect().height + px(getComputedStyle(session).marginBottom);
    done.add("sessionHead");
  }
  const second = want("blockGap") ? list.querySelector<HTMLElement>(".day__block + .day__block") : null;
  if (second) {
    next.blockGap = px(getComputedStyle(second).marginTop);
    done.add("blockGap");
  }
  const grid = want("gap") ? list.querySelector<HTMLElement>(".grid") : null;
  if (grid) {
    next.gap = px(getComputedStyle(grid).rowGap);
    done.add("gap");
  }
  const card = want("card") ? list.querySelector<HTMLElement>(".grid > .card") : null;
  if (card) {
    next.row = card.getBoundingClientRect().height;
    done.add("card");
  }
  const same = (Object.keys(next) as (keyof GridMetrics)[]).every((k) => near(next[k], previous[k]));
  return same ? previous : next;
}

/**
 * @param shape the grouped list: days with their blocks
 * @param listKey changes when a list of another query replaces the one shown
 */
export function useGridWindow(shape: readonly DayShape[], listKey: unknown): GridWindow {
  const scrollRef = useRef<HTMLDivElement>(null);
  const listRef = useRef<HTMLDivElement>(null);
  const [metrics, setMetrics] = useState<GridMetrics>(kDefaultMetrics);
  const metricsRef = useRef(metrics);
  const measured = useRef(new Set<Part>());
  const viewport = useRef(900);

  const layout = useMemo(() => layoutOf(shape, metrics), [shape, metrics]);
  const stepRef = useRef(layout.stride);
  stepRef.current = Math.max(100, layout.stride);

  const [band, setBand] = useState<Band>(() => bandAround(0, viewport.current, 0, stepRef.current));
  const [ready, setReady] = useState<Band>(band);
  // The bands in the page now, and the latest ones asked for.
  const shown = useRef({ band, ready });
  const wanted = useRef({ band, ready });
  // Where the viewport was last seen, in offsets of the list.
  const viewAt = useRef(0);
  // Where the viewport was at the last step of building cards.
  const grownAt = useRef(0);
  const growing = useRef(0);

  // A new list starts at its top with the rows in view alone.
  const [seenKey, setSeenKey] = useState(listKey);
  if (seenKey !== listKey) {
    setSeenKey(listKey);
    const first = bandAround(0, viewport.current, 0, stepRef.current);
    setBand(first);
    setReady(first);
    wanted.current = { band: first, ready: first };
    viewAt.current = 0;
    grownAt.current = 0;
  }

  const viewTop = useCallback((): number | null => {
    const scroll = scrollRef.current;
    const list = listRef.current;
    if (!scroll || !list) return null;
    return scroll.getBoundingClientRect().top - list.getBoundingClientRect().top;
  }, []);

  // Turns a few more rows of stand-ins into cards, one step a frame, until
  // the rows wanted are all cards.
  const grow = useCallback(() => {
    growing.current = 0;
    const { band: target, ready: asked } = wanted.current;
    const top = viewAt.current;
    const moved = top - grownAt.current;
    grownAt.current = top;
    if (flinging(moved, viewport.current)) {
      // Cards follow once the view slows down.
      if (!sameBand(asked, target)) growing.current = requestAnimationFrame(grow);
      return;
    }
    const next = growBand(asked, target, top, top + viewport.current, kRowsPerStep * stepRef.current);
    if (sameBand(next, asked)) return;
    wanted.current = { band: target, ready: next };
    startTransition(() => setReady(next));
  }, []);

  // Builds what the viewport needs now. `urgent`: from a scroll, whose next
  // frame must show every row in view, as cards or as stand-ins.
  const follow = useCallback(
    (urgent: boolean) => {
      const top = viewTop();
      if (top === null) return;
      viewAt.current = top;
      const want = bandAround(top, viewport.current, kOverscan, stepRef.current);
      if (!sameBand(want, wanted.current.band)) {
        wanted.current = { band: want, ready: wanted.current.ready };
        if (urgent && !covers(shown.current.band, top, top + viewport.current)) flushSync(() => setBand(want));
        else startTransition(() => setBand(want));
      }
      if (!growing.current) growing.current = requestAnimationFrame(grow);
    },
    [viewTop, grow],
  );

  // Each step committed: the next one a frame later.
  useEffect(() => {
    if (!sameBand(ready, wanted.current.ready) || sameBand(ready, wanted.current.band)) return;
    if (!growing.current) growing.current = requestAnimationFrame(grow);
  }, [ready, grow]);

  useEffect(
    () => () => {
      if (growing.current) cancelAnimationFrame(growing.current);
    },
    [],
  );

  // After each change of what is built: the sizes of parts not read yet.
  useLayoutEffect(() => {
    shown.current = { band, ready };
    metricsRef.current = metrics;
    if (measured.current.size === kParts.length) return;
    const scroll = scrollRef.current;
    const list = listRef.current;
    if (!scroll || !list) return;
    const next = measure(scroll, list, metrics, measured.current);
    if (next !== metrics) setMetrics(next);
  });

  // Other sizes place the rows elsewhere: build for where the viewport is.
  useLayoutEffect(() => {
    follow(false);
  }, [metrics, follow]);

  // A new list is shown from its top; once that frame is painted, the rows
  // beyond the viewport follow.
  useLayoutEffect(() => {
    const scroll = scrollRef.current;
    if (scroll) scroll.scrollTop = 0;
    let timer: ReturnType<typeof setTimeout> | undefined;
    const frame = requestAnimationFrame(() => {
      timer = setTimeout(() => follow(false), 0);
    });
    return () => {
      cancelAnimationFrame(frame);
      clearTimeout(timer);
    };
  }, [seenKey, follow]);

  useEffect(() => {
    const scroll = scrollRef.current;
    if (!scroll) return;
    viewport.current = scroll.clientHeight || viewport.current;
    const onScroll = () => follow(true);
    scroll.addEventListener("scroll", onScroll, { passive: true });
    const resized =
      typeof ResizeObserver === "undefined"
        ? null
        : new ResizeObserver(() => {
            viewport.current = scroll.clientHeight || viewport.current;
            for (const part of kWidthParts) measured.current.delete(part);
            const list = listRef.current;
            if (list) {
              const next = measure(scroll, list, metricsRef.current, measured.current);
              if (next !== metricsRef.current) {
                metricsRef.current = next;
                setMetrics(next);
                return;
              }
            }
            follow(false);
          });
    resized?.observe(scroll);
    return () => {
      scroll.removeEventListener("scroll", onScroll);
      resized?.disconnect();
    };
  }, [follow]);

  return { scrollRef, listRef, metrics, layout, band, ready };
}
