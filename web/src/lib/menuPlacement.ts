// Where a menu goes so that it stays inside the window: it opens from the
// anchor point and flips to end at it when it would cross the right or
// bottom margin.
export interface MenuAnchor {
  x: number;
  y: number;
  minWidth?: number;
  /** Opened from the keyboard: the first entry takes the focus at once. */
  keyboard?: boolean;
}

export interface MenuPlacement {
  left: number;
  top: number;
  origin: string;
}

const kMargin = 8;

export function placeMenu(
  anchor: { x: number; y: number },
  size: { width: number; height: number },
  viewport: { width: number; height: number },
): MenuPlacement {
  let left = anchor.x;
  let top = anchor.y;
  let vertical = "top";
  let horizontal = "left";
  if (left + size.width > viewport.width - kMargin) {
    left = Math.max(kMargin, anchor.x - size.width);
    horizontal = "right";
  }
  if (top + size.height > viewport.height - kMargin) {
    top = Math.max(kMargin, anchor.y - size.height);
    vertical = "bottom";
  }
  return { left, top, origin: `${vertical} ${horizontal}` };
}

/** What can be reached with the keys in a menu: enabled entries, and which of them destroy. */
export interface MenuStop {
  navigable: boolean;
  danger: boolean;
}

export type MenuKeyMove = "next" | "previous" | "first" | "last";

/**
 * The entry a key makes active. Steps stop at the ends instead of wrapping,
 * and the moves that jump (Up with none active, End) never land on a
 * destructive entry: a press meant for the top of the menu must not arm
 * "move to trash" at its bottom. -1 when nothing can be reached.
 */
export function stepActive(stops: readonly MenuStop[], active: number, move: MenuKeyMove): number {
  const positions = stops.flatMap((s, i) => (s.navigable ? [i] : []));
  if (positions.length === 0) return -1;
  const safe = positions.filter((i) => !stops[i].danger);
  const lastSafe = safe.length > 0 ? safe[safe.length - 1] : positions[0];
  const at = positions.indexOf(active);
  switch (move) {
    case "first":
      return positions[0];
    case "last":
      return lastSafe;
    case "next":
      return at < 0 ? positions[0] : positions[Math.min(at + 1, positions.length - 1)];
    case "previous":
      return at < 0 ? lastSafe : positions[Math.max(at - 1, 0)];
  }
}
