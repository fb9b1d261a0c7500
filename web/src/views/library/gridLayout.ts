// Where every day, play block and card row of the grid sits, so that only the
// rows near the viewport need to exist in the page: a library of thousands of
// clips then costs the same to draw and to scroll as one of a hundred.
// Pure arithmetic over the grouped list and a few measured sizes.

/** The grid's sizes, measured from the page once its elements exist. */
export interface GridMetrics {
  /** Width of a day's grid (the scroll area's content box). */
  width: number;
  /** Smallest column width; columns share the rest equally. */
  minColumn: number;
  /** Gap between rows and columns of cards. */
  gap: number;
  /** Height of one card. */
  row: number;
  /** Space above each day. */
  dayGap: number;
  /** Space below each day's last block. */
  dayPad: number;
  /** A day heading with the space below it. */
  dayHead: number;
  /** Space between two blocks of one day. */
  blockGap: number;
  /** A play-session heading with the space below it. */
  sessionHead: number;
}

/** Until the page can be measured: the sizes of the default styles at a middling width. */
export const kDefaultMetrics: GridMetrics = {
  width: 1000,
  minColumn: 260,
  gap: 16,
  row: 230,
  dayGap: 20,
  dayPad: 12,
  dayHead: 52,
  blockGap: 20,
  sessionHead: 40,
};

export function columnCount(width: number, minColumn: number, gap: number): number {
  return Math.max(1, Math.floor((width + gap) / (minColumn + gap)));
}

export interface BlockLayout {
  /** Offset from the start of the day's blocks (below its heading). */
  top: number;
  height: number;
  /** Offset of the first card row from the block's top. */
  gridTop: number;
  rows: number;
}

export interface DayLayout {
  /** Offset of the day (its top margin included) from the start of the list. */
  top: number;
  /** Height of the day without its top margin. */
  height: number;
  /** Offset of its blocks from the day's border edge. */
  contentTop: number;
  blocks: BlockLayout[];
}

export interface GridLayout {
  columns: number;
  /** One row of cards with the gap below it. */
  stride: number;
  /** Space above each day. */
  dayGap: number;
  days: DayLayout[];
  height: number;
}

export interface DayShape {
  labelled: boolean;
  blocks: { session: boolean; count: number }[];
}

export function layoutGrid(days: readonly DayShape[], m: GridMetrics): GridLayout {
  const columns = columnCount(m.width, m.minColumn, m.gap);
  const stride = m.row + m.gap;
  let top = 0;
  const out: DayLayout[] = [];
  for (const day of days) {
    const contentTop = day.labelled ? m.dayHead : 0;
    let y = 0;
    const blocks: BlockLayout[] = day.blocks.map((block, i) => {
      if (i > 0) y += m.blockGap;
      const rows = Math.ceil(block.count / columns);
      const gridTop = block.session ? m.sessionHead : 0;
      const height = gridTop + (rows > 0 ? rows * stride - m.gap : 0);
      const laid = { top: y, height, gridTop, rows };
      y += height;
      return laid;
    });
    const height = contentTop + y + m.dayPad;
    out.push({ top, height, contentTop, blocks });
    top += m.dayGap + height;
  }
  return { columns, stride, dayGap: m.dayGap, days: out, height: top };
}

// The last layout of each list's shape still in use, so that a list shown
// again (its cut is kept) is laid out at once.
const laidOut = new WeakMap<readonly DayShape[], { metrics: GridMetrics; layout: GridLayout }>();

/** layoutGrid, remembered for the shape while the metrics stay the same object. */
export function layoutOf(days: readonly DayShape[], m: GridMetrics): GridLayout {
  const hit = laidOut.get(days);
  if (hit && hit.metrics === m) return hit.layout;
  const layout = layoutGrid(days, m);
  laidOut.set(days, { metrics: m, layout });
  return layout;
}

/** Which part of a day to build: blocks first..last, and in each the card rows given. */
export interface DayWindow {
  day: number;
  firstBlock: number;
  lastBlock: number;
  /** Per built block (firstBlock..lastBlock): the first row and one past the last row to build. */
  rows: [number, number][];
}

/**
 * The days, blocks and card rows that meet the band [from, to) of the list
 * (offsets from the list's start). Every day and block that meets the band is
 * built with at least its heading, so sticky headings keep their place.
 */
export function windowOf(layout: GridLayout, from: number, to: number): DayWindow[] {
  const out: DayWindow[] = [];
  const days = layout.days;
  // Days are in order: find the first that ends after the band's start.
  let lo = 0;
  let hi = days.length;
  while (lo < hi) {
    const mid = (lo + hi) >> 1;
    const d = days[mid];
    if (d.top + layout.dayGap + d.height <= from) lo = mid + 1;
    else hi = mid;
  }
  for (let i = lo; i < days.length; i++) {
    const d = days[i];
    if (d.top >= to) break;
    // Offsets of the day's blocks within the list.
    const base = d.top + layout.dayGap + d.contentTop;
    let firstBlock = -1;
    let lastBlock = -1;
    const rows: [number, number][] = [];
    for (let b = 0; b < d.blocks.length; b++) {
      const block = d.blocks[b];
      const start = base + block.top;
      if (start >= to) break;
      if (start + block.height <= from) continue;
      if (firstBlock < 0) firstBlock = b;
      lastBlock = b;
      const gridStart = start + block.gridTop;
      const first = clamp(Math.floor((from - gridStart) / layout.stride), 0, block.rows);
      const end = clamp(Math.ceil((to - gridStart) / layout.stride), first, block.rows);
      rows.push([first, end]);
    }
    if (firstBlock < 0) {
      // Only the day's heading or margins meet the band: build the heading alone.
      out.push({ day: i, firstBlock: 0, lastBlock: -1, rows: [] });
      continue;
    }
    out.push({ day: i, firstBlock, lastBlock, rows });
  }
  return out;
}

function clamp(v: number, lo: number, hi: number): number {
  return Math.min(hi, Math.max(lo, v));
}

/** A part of the list, in offsets from its start: [from, to). */
export type Band = readonly [number, number];

/**
 * The band to build for a viewport at `top` (offset in the list) and
 * `height` high, reaching `reach` beyond it both ways, widened to whole
 * steps of `step` so that small scrolls change nothing.
 */
export function bandAround(top: number, height: number, reach: number, step: number): Band {
  const s = Math.max(1, step);
  return [Math.floor((top - reach) / s) * s, Math.ceil((top + height + reach) / s) * s];
}

export function sameBand(a: Band, b: Band): boolean {
  return a[0] === b[0] && a[1] === b[1];
}

/** Whether `outer` holds all of [from, to). */
export function covers(outer: Band, from: number, to: number): boolean {
  return outer[0] <= from && to <= outer[1];
}

/** Whether a card row from `top`, `height` high, meets the band. */
export function rowMeets(band: Band, top: number, height: number): boolean {
  return top < band[1] && top + height > band[0];
}

/** Offset in the list of the first card row of a day's block. */
export function blockGridTop(layout: GridLayout, day: number, block: number): number {
  const d = layout.days[day];
  const b = d.blocks[block];
  return d.top + layout.dayGap + d.contentTop + b.top + b.gridTop;
}

/**
 * One step from the rows built as cards (`current`) toward the rows wanted
 * (`target`), adding at most `limit` of height: first what the view
 * [viewTop, viewBottom) shows (from its top down), then what lies beyond it
 * on both sides. Rows outside the target are dropped at once.
 */
export function growBand(current: Band, target: Band, viewTop: number, viewBottom: number, limit: number): Band {
  const from = Math.max(target[0], Math.min(viewTop, target[1]));
  const to = Math.min(target[1], Math.max(viewBottom, target[0]));
  const step = Math.max(1, limit);
  // Cards not yet built for the whole view: grow its part next to what is
  // built (upwards when the top is missing), else from its top.
  if (!covers(current, from, to)) {
    const meets = current[0] < to && current[1] > from;
    if (!meets) return [from, Math.min(to, from + step)];
    const keep0 = Math.max(current[0], target[0]);
    const keep1 = Math.min(current[1], target[1]);
    if (current[0] > from) return [Math.max(from, keep0 - step), keep1];
    return [keep0, Math.min(to, keep1 + step)];
  }
  const lo = Math.max(target[0], Math.min(current[0], from));
  const hi = Math.min(target[1], Math.max(current[1], to));
  return [Math.max(target[0], lo - step / 2), Math.min(target[1], hi + step / 2)];
}

/**
 * Whether a view that moved `moved` pixels since the previous frame is being
 * flung past: half its height or more a frame, faster than anyone reads cards.
 */
export function flinging(moved: number, viewHeight: number): boolean {
  return Math.abs(moved) >= Math.max(1, viewHeight) / 2;
}
