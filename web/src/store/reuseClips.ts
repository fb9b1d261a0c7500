// A refreshed clip list mostly repeats the previous one (a favourite toggled,
// one clip renamed or trashed). Handing back the previous objects for the
// clips that did not change lets every memoised card skip its render, and the
// previous list itself when nothing changed at all, so the grid keeps its
// grouping. Lists run to 100,000 clips: the comparison reads each clip's
// fields directly, and the previous list is indexed by id only once an answer
// stops lining up with it.
import type { Clip, ClipMarker } from "../api/types";

// Every field of a clip but its markers, which are compared one by one.
const kFields = [
  "id",
  "kind",
  "path",
  "thumbnailPath",
  "createdAt",
  "durationMs",
  "width",
  "height",
  "fps",
  "sizeBytes",
  "audioTracks",
  "gameId",
  "gameName",
  "trigger",
  "title",
  "favorite",
  "deletedAt",
] as const;

// A field added to Clip and not to the list above fails the build here.
type Unlisted = Exclude<keyof Clip, (typeof kFields)[number] | "markers">;
const allListed: [Unlisted] extends [never] ? true : never = true;
void allListed;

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

function sameMarkers(a: readonly ClipMarker[], b: readonly ClipMarker[]): boolean {
  if (a === b) return true;
  if (!Array.isArray(a) || !Array.isArray(b)) return sameValue(a, b);
  if (a.length !== b.length) return false;
  for (let i = 0; i < a.length; i++) if (!sameValue(a[i], b[i])) return false;
  return true;
}

function sameListedClip(a: Clip, b: Clip): boolean {
  for (const field of kFields) if (a[field] !== b[field]) return false;
  return sameMarkers(a.markers, b.markers);
}

/** Whether a clip object carries exactly the fields compared above. */
function hasListedShape(clip: Clip): boolean {
  const keys = Object.keys(clip);
  return keys.length === kFields.length + 1 && kFields.every((f) => f in clip) && "markers" in clip;
}

/** How to compare clips shaped like `sample`: field by field, or as a whole when it has fields this page does not know. */
export function clipComparer(sample: Clip): (a: Clip, b: Clip) => boolean {
  return hasListedShape(sample) ? sameListedClip : sameValue;
}

export function reuseClips(previous: readonly Clip[], next: Clip[]): Clip[] {
  if (previous.length === 0 || next.length === 0) return next;
  const same = hasListedShape(previous[0]) ? clipComparer(next[0]) : sameValue;
  let byId: Map<string, Clip> | null = null;
  let unchanged = previous.length === next.length;
  const out = new Array<Clip>(next.length);
  for (let i = 0; i < next.length; i++) {
    const clip = next[i];
    let old: Clip | undefined = previous[i];
    if (old === undefined || old.id !== clip.id) {
      byId ??= new Map(previous.map((c) => [c.id, c]));
      old = byId.get(clip.id);
    }
    const kept = old !== undefined && same(old, clip) ? old : clip;
    if (kept !== previous[i]) unchanged = false;
    out[i] = kept;
  }
  return unchanged ? (previous as Clip[]) : out;
}
