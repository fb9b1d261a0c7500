// One tab stop for a list of like controls (tiles, cards): the arrows move
// the focus between them, Tab leaves the list. The caller marks the current
// control with tabIndex 0 and the others with -1, and follows the focus.

/** How many of the controls share the first one's row. */
function columnsOf(items: readonly HTMLElement[]): number {
  if (items.length === 0) return 1;
  const top = items[0].getBoundingClientRect().top;
  let n = 0;
  for (const item of items) {
    if (Math.abs(item.getBoundingClientRect().top - top) > 1) break;
    n++;
  }
  return Math.max(1, n);
}

/** The index a key moves to among `count` controls laid in rows of `columns`; null for other keys. */
export function rovingTarget(key: string, at: number, count: number, columns: number): number | null {
  if (count === 0) return null;
  const last = count - 1;
  switch (key) {
    case "ArrowLeft":
      return Math.max(0, at - 1);
    case "ArrowRight":
      return Math.min(last, at + 1);
    case "ArrowUp":
      return at - columns >= 0 ? at - columns : at;
    case "ArrowDown":
      return at + columns <= last ? at + columns : at;
    case "Home":
      return 0;
    case "End":
      return last;
    default:
      return null;
  }
}

/**
 * Handles an arrow, Home or End press on one of the controls matching
 * `selector` inside `container`: focuses the one it leads to and returns it
 * (null when the key is not one of these or the focus is elsewhere).
 */
export function moveRovingFocus(event: KeyboardEvent | { key: string; target: EventTarget | null; altKey: boolean; ctrlKey: boolean; metaKey: boolean; preventDefault: () => void }, container: Element, selector: string): HTMLElement | null {
  if (event.altKey || event.ctrlKey || event.metaKey) return null;
  const items = [...container.querySelectorAll<HTMLElement>(selector)];
  const at = items.indexOf(event.target as HTMLElement);
  if (at < 0) return null;
  const to = rovingTarget(event.key, at, items.length, columnsOf(items));
  if (to === null) return null;
  event.preventDefault();
  items[to].focus();
  return items[to];
}
