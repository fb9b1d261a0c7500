// A view or a sort worked out from a list the page already holds, so that
// going to it shows its clips at once and, where the result is certain to be
// what the clip list would answer, without asking for (and parsing) another
// answer as long as the whole library.
//
// The clip list's rules, followed exactly:
// - outside the trash, a view keeps a clip by its kind, its trigger or its
//   favourite mark; a game's list keeps the game's clips;
// - newest first orders by date, equal dates by id; oldest first by date
//   then by id, both reversed; longest and largest by length or size, then
//   newest first, then by id (ids compared as their UTF-8 bytes);
// - a game's list by date comes through the game's index, its equal dates in
//   the order the rows were added, which the page cannot see: it is worked
//   out only from the game's own list by date, or when no two of its dates
//   are equal.
// A clip counts as a favourite in the answer when its stored mark is anything
// but 0, and the favourites view keeps a mark of 1 alone, so that view is
// shown at once but still asked for. The trash is always asked for.
import type { Clip, ClipQuery, LibrarySort, LibraryView } from "../api/types";
import { effectiveSearch } from "./searchFilter";

export interface HeldList {
  query: ClipQuery;
  clips: readonly Clip[];
}

export interface DerivedList {
  clips: Clip[];
  /** True when the list is certainly the clip list's answer for the query. */
  exact: boolean;
}

const kKeep: Record<Exclude<LibraryView, "trash">, ((clip: Clip) => boolean) | null> = {
  all: null,
  auto: (clip) => clip.trigger === "auto",
  sessions: (clip) => clip.trigger === "session",
  clips: (clip) => clip.kind === "clip" && clip.trigger !== "session",
  favorites: (clip) => clip.favorite === true,
  screenshots: (clip) => clip.kind === "screenshot",
};

/** Compares two texts as their UTF-8 bytes compare (code point order). */
export function compareCodePoints(a: string, b: string): number {
  const n = Math.min(a.length, b.length);
  for (let i = 0; i < n; i++) {
    let x = a.charCodeAt(i);
    let y = b.charCodeAt(i);
    if (x === y) continue;
    // UTF-16 puts the surrogates (code points above U+FFFF) below U+E000..U+FFFF.
    if (x >= 0xd800 && y >= 0xd800) {
      x += x >= 0xe000 ? -0x800 : 0x2000;
      y += y >= 0xe000 ? -0x800 : 0x2000;
    }
    return x < y ? -1 : 1;
  }
  return a.length - b.length;
}

function byNumber(a: number, b: number): number {
  return a < b ? -1 : a > b ? 1 : 0;
}

const kOrder: Record<LibrarySort, (a: Clip, b: Clip) => number> = {
  newest: (a, b) => byNumber(b.createdAt, a.createdAt) || compareCodePoints(a.id, b.id),
  oldest: (a, b) => byNumber(a.createdAt, b.createdAt) || compareCodePoints(b.id, a.id),
  longest: (a, b) =>
    byNumber(b.durationMs, a.durationMs) || byNumber(b.createdAt, a.createdAt) || compareCodePoints(a.id, b.id),
  largest: (a, b) =>
    byNumber(b.sizeBytes, a.sizeBytes) || byNumber(b.createdAt, a.createdAt) || compareCodePoints(a.id, b.id),
};

// Whether the keys a sort reads came through whole: integers the page's
// numbers hold exactly, and ids that were valid text (a replaced byte would
// compare otherwise).
function sortable(clips: readonly Clip[], sort: LibrarySort): boolean {
  for (const clip of clips) {
    if (!Number.isSafeInteger(clip.createdAt) || typeof clip.id !== "string" || clip.id.includes("\uFFFD")) return false;
    if (sort === "longest" && !Number.isSafeInteger(clip.durationMs)) return false;
    if (sort === "largest" && !Number.isSafeInteger(clip.sizeBytes)) return false;
  }
  return true;
}

function datesDiffer(clips: readonly Clip[]): boolean {
  const seen = new Set<number>();
  for (const clip of clips) {
    if (!Number.isSafeInteger(clip.createdAt) || seen.has(clip.createdAt)) return false;
    seen.add(clip.createdAt);
  }
  return true;
}

function sortOf(query: ClipQuery): LibrarySort {
  return query.sort ?? "newest";
}

function viewOf(query: ClipQuery): LibraryView {
  return query.view ?? "all";
}

/**
 * The list for `query` (a view, a game and a sort, no search) worked out from
 * one of `held`, or null when none of them can give it.
 */
export function deriveList(query: ClipQuery, held: Iterable<HeldList>): DerivedList | null {
  const view = viewOf(query);
  if (view === "trash" || effectiveSearch(query.search) !== "") return null;
  const game = query.gameId ?? null;
  const sort = sortOf(query);
  const byGameDate = game !== null && (sort === "newest" || sort === "oldest");
  // Filtering keeps the order of the list it filters; a game's list by date
  // keeps its equal dates in its own order, so only that list gives it as is.
  const ordered = (source: HeldList) =>
    sortOf(source.query) === sort && (!byGameDate || (source.query.gameId ?? null) === game);
  // The least work: a list already in the order asked for, then the smallest.
  let best: HeldList | null = null;
  for (const source of held) {
    const from = viewOf(source.query);
    const fromGame = source.query.gameId ?? null;
    if (effectiveSearch(source.query.search) !== "") continue;
    if (from !== "all" && from !== view) continue;
    if (fromGame !== null && fromGame !== game) continue;
    if (
      best === null ||
      (ordered(source) && !ordered(best)) ||
      (ordered(source) === ordered(best) && source.clips.length < best.clips.length)
    )
      best = source;
  }
  if (best === null) return null;

  const keepView = kKeep[view];
  const keepGame = (best.query.gameId ?? null) === null && game !== null ? (clip: Clip) => clip.gameId === game : null;
  const clips: Clip[] =
    keepView || keepGame
      ? best.clips.filter((clip) => (!keepView || keepView(clip)) && (!keepGame || keepGame(clip)))
      : best.clips.slice();
  const exact = view !== "favorites";

  if (!ordered(best)) {
    if (!sortable(clips, sort)) return null;
    if (byGameDate && !datesDiffer(clips)) return null;
    clips.sort(kOrder[sort]);
  }
  return { clips, exact };
}
