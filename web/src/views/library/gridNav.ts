// Moving the keyboard focus between the cards of the grid: the arrows go to
// the card beside, above or below, as the cards stand on screen. The grid is
// cut into blocks (days, play sessions), each starting a new row, so "above"
// and "below" cross from one block's last row to the next block's first.
// Pure arithmetic over the blocks' sizes; the grid maps it to clips.

/** A card: the block it stands in (in display order) and its index there. */
export interface GridCell {
  block: number;
  index: number;
}

export type GridMove = "left" | "right" | "up" | "down" | "home" | "end" | "pageUp" | "pageDown";

const kMoves: Record<string, GridMove> = {
  ArrowLeft: "left",
  ArrowRight: "right",
  ArrowUp: "up",
  ArrowDown: "down",
  Home: "home",
  End: "end",
  PageUp: "pageUp",
  PageDown: "pageDown",
};

/** The move a key asks for, or null; modified keys are left to others. */
export function gridMoveOf(key: { key: string; ctrlKey: boolean; altKey: boolean; metaKey: boolean; shiftKey: boolean }): GridMove | null {
  if (key.altKey || key.metaKey || key.ctrlKey || key.shiftKey) return null;
  return kMoves[key.key] ?? null;
}

function nextBlock(sizes: readonly number[], from: number, step: 1 | -1): number {
  for (let b = from + step; b >= 0 && b < sizes.length; b += step) if (sizes[b] > 0) return b;
  return -1;
}

function oneStep(sizes: readonly number[], columns: number, at: GridCell, move: "left" | "right" | "up" | "down"): GridCell {
  const n = sizes[at.block];
  const row = Math.floor(at.index / columns);
  const column = at.index % columns;
  switch (move) {
    case "left": {
      if (at.index > 0) return { block: at.block, index: at.index - 1 };
      const b = nextBlock(sizes, at.block, -1);
      return b < 0 ? at : { block: b, index: sizes[b] - 1 };
    }
    case "right": {
      if (at.index < n - 1) return { block: at.block, index: at.index + 1 };
      const b = nextBlock(sizes, at.block, 1);
      return b < 0 ? at : { block: b, index: 0 };
    }
    case "up": {
      if (row > 0) return { block: at.block, index: (row - 1) * columns + column };
      const b = nextBlock(sizes, at.block, -1);
      if (b < 0) return at;
      const lastRow = Math.floor((sizes[b] - 1) / columns);
      return { block: b, index: Math.min(lastRow * columns + column, sizes[b] - 1) };
    }
    case "down": {
      if ((row + 1) * columns < n) return { block: at.block, index: Math.min((row + 1) * columns + column, n - 1) };
      const b = nextBlock(sizes, at.block, 1);
      return b < 0 ? at : { block: b, index: Math.min(column, sizes[b] - 1) };
    }
  }
}

/**
 * Where a move from `at` lands, given each block's number of cards and the
 * columns of a row. Moves stop at the ends (no wrap-around); a page moves by
 * `pageRows` rows. A cell outside the blocks starts from the first card.
 */
export function moveInGrid(sizes: readonly number[], columns: number, at: GridCell, move: GridMove, pageRows = 1): GridCell {
  const first = nextBlock(sizes, -1, 1);
  if (first < 0) return at;
  const cols = Math.max(1, columns);
  if (move === "home") return { block: first, index: 0 };
  if (move === "end") {
    const last = nextBlock(sizes, sizes.length, -1);
    return { block: last, index: sizes[last] - 1 };
  }
  if (at.block < 0 || at.block >= sizes.length || at.index < 0 || at.index >= sizes[at.block]) return { block: first, index: 0 };
  if (move === "pageUp" || move === "pageDown") {
    let cell = at;
    for (let i = 0; i < Math.max(1, pageRows); i++) cell = oneStep(sizes, cols, cell, move === "pageUp" ? "up" : "down");
    return cell;
  }
  return oneStep(sizes, cols, at, move);
}
