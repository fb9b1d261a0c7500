// Where a menu goes so that it stays inside the window: it opens from the
// anchor point and flips to end at it when it would cross the right or
// bottom margin.
export interface MenuAnchor {
  x: number;
  y: number;
  minWidth?: number;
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

/** Next navigable index when stepping by +1/-1 with wrap-around; -1 when none. */
export function stepActive(navigable: readonly boolean[], active: number, step: 1 | -1): number {
  const positions = navigable.flatMap((ok, i) => (ok ? [i] : []));
  if (positions.length === 0) return -1;
  const at = positions.indexOf(active);
  if (at < 0) return step === 1 ? positions[0] : positions[positions.length - 1];
  return positions[(at + step + positions.length) % positions.length];
}
