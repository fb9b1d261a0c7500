// A refreshed clip list mostly repeats the previous one (a favourite toggled,
// one clip renamed or trashed). Handing back the previous objects for the
// clips that did not change lets every memoised card skip its render, and the
// previous list itself when nothing changed at all.
import type { Clip } from "../api/types";

function sameValue(a: unknown, b: unknown): boolean {
  if (Object.is(a, b)) return true;
  if (typeof a !== "object" || typeof b !== "object" || a === null || b === null) return false;
  if (Array.isArray(a) !== Array.isArray(b)) return false;
  const ka = Object.keys(a);
  const kb = Object.keys(b);
  if (ka.length !== kb.length) return false;
  const ra = a as Record<string, unknown>;
  const rb = b as Record<string, unknown>;
  return ka.every((k) => Object.prototype.hasOwnProperty.call(rb, k) && sameValue(ra[k], rb[k]));
}

export function reuseClips(previous: readonly Clip[], next: Clip[]): Clip[] {
  if (previous.length === 0) return next;
  const byId = new Map(previous.map((c) => [c.id, c]));
  let unchanged = previous.length === next.length;
  const out = next.map((clip, i) => {
    const old = byId.get(clip.id);
    const kept = old !== undefined && sameValue(old, clip) ? old : clip;
    if (kept !== previous[i]) unchanged = false;
    return kept;
  });
  return unchanged ? (previous as Clip[]) : out;
}
