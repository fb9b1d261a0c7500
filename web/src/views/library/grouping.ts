// How the clip grid cuts the sorted list: calendar days, then play sessions
// inside a day. Pure functions over the list the native side already sorted.
import type { Clip, ClipQuery, ImportProgress, LibrarySort, LibraryView } from "../../api/types";
import { dateFormat, dayBounds, dayKey, dayLabel } from "../../lib/format";
import { effectiveSearch } from "../../store/searchFilter";
import type { DayShape } from "./gridLayout";

/** Clips of one game this close to a session's start or end join it. */
export const kSessionGapMs = 2_700_000;

export interface DayGroup {
  key: string;
  /** Empty for the single group of the size and length sorts. */
  readonly label: string;
  /** Whether the group has a heading: every calendar day of the time sorts. */
  labelled: boolean;
  items: Clip[];
}

export interface PlayBlock {
  gameId: string | null;
  start: number;
  end: number;
  items: Clip[];
}

export interface GridBlock {
  session: PlayBlock | null;
  items: Clip[];
}

export function isTimeSort(sort: LibrarySort | undefined): boolean {
  return sort === "newest" || sort === "oldest" || sort === undefined;
}

// A calendar day's group. Its heading text is worked out when first read:
// a long library spans thousands of days, and only the days near the
// viewport are ever drawn.
class CalendarDay implements DayGroup {
  readonly labelled = true;
  readonly items: Clip[] = [];
  private text: string | null = null;

  constructor(
    readonly key: string,
    private readonly time: number,
    private readonly words: { locale: string; today: string; yesterday: string; now: number },
  ) {}

  get label(): string {
    if (this.text === null) {
      const w = this.words;
      this.text = dayLabel(this.time, w.locale, w.today, w.yesterday, w.now);
    }
    return this.text;
  }
}

export function groupByDay(
  clips: readonly Clip[],
  sort: LibrarySort | undefined,
  locale: string,
  todayText: string,
  yesterdayText: string,
  now: number = Date.now(),
): DayGroup[] {
  if (!isTimeSort(sort)) return [{ key: "all", label: "", labelled: false, items: clips.slice() }];
  const words = { locale, today: todayText, yesterday: yesterdayText, now };
  const groups: CalendarDay[] = [];
  const byKey = new Map<string, CalendarDay>();
  // The list comes sorted by time, so a clip is nearly always in the day of
  // the one before it: that day's bounds spare it the calendar arithmetic.
  let group: CalendarDay | undefined;
  let dayStart = 0;
  let dayEnd = 0;
  for (let i = 0; i < clips.length; i++) {
    const clip = clips[i];
    const t = clip.createdAt;
    if (group === undefined || !(t >= dayStart && t < dayEnd)) {
      const key = dayKey(t);
      group = byKey.get(key);
      if (!group) {
        group = new CalendarDay(key, t, words);
        byKey.set(key, group);
        groups.push(group);
      }
      [dayStart, dayEnd] = dayBounds(t);
    }
    group.items.push(clip);
  }
  return groups;
}

/** Play sessions make sense only for the time sorts and views that hold recordings. */
export function usesPlaySessions(sort: LibrarySort | undefined, view: LibraryView | undefined): boolean {
  return isTimeSort(sort) && view !== "trash" && view !== "screenshots";
}

// Runs of clips of one game, each clip within the gap of its run's first or
// last time, are sessions when they hold two clips or more; the clips
// between sessions are gathered into loose blocks. Runs are ranges of the
// list, so the blocks are cut from it as slices.
export function groupPlaySessions(items: readonly Clip[]): GridBlock[] {
  const grid: GridBlock[] = [];
  let looseFrom = 0;
  let runFrom = 0;
  let start = 0;
  let end = 0;
  const closeRun = (runEnd: number) => {
    if (runEnd - runFrom < 2) return;
    if (looseFrom < runFrom) grid.push({ session: null, items: items.slice(looseFrom, runFrom) });
    const run = items.slice(runFrom, runEnd);
    grid.push({ session: { gameId: items[runFrom].gameId, start, end, items: run }, items: run });
    looseFrom = runEnd;
  };
  for (let i = 0; i < items.length; i++) {
    const item = items[i];
    const t = item.createdAt;
    if (i > runFrom && item.gameId === items[runFrom].gameId && Math.min(Math.abs(t - start), Math.abs(t - end)) <= kSessionGapMs) {
      if (t < start) start = t;
      if (t > end) end = t;
      continue;
    }
    if (i > 0) closeRun(i);
    runFrom = i;
    start = t;
    end = t;
  }
  if (items.length > 0) closeRun(items.length);
  if (looseFrom < items.length) grid.push({ session: null, items: items.slice(looseFrom) });
  return grid;
}

/** A list cut as the grid shows it, with the shape its layout is worked out from. */
export interface GroupedList {
  days: DayGroup[];
  /** Per day, its blocks: play sessions and the loose clips between them, or the whole day. */
  blocks: GridBlock[][];
  shape: DayShape[];
}

// The cuts of the last lists shown, so that going back to one of them (a
// search cleared, the view before) does not cut 100,000 clips again. Each
// costs about as much memory as its list's array. Kept: the two last lists
// of views, the whole library's list apart (the view the user comes back to,
// and the longest to cut), and the last search's, so that typing a search
// never pushes out the list it is typed over.
type Cut = { clips: readonly Clip[]; key: string; grouped: GroupedList };
const kKeptCuts = 2;
const keptCuts: Cut[] = [];
let homeCut: Cut | null = null;
let searchCut: Cut | null = null;

/**
 * The list cut into days and blocks as the grid shows it.
 * @param how.list which list it is: the whole library's, a search's matches, or another
 */
export function groupList(
  clips: readonly Clip[],
  how: { sort: LibrarySort | undefined; sessions: boolean; list: "home" | "search" | "view" },
  words: { locale: string; today: string; yesterday: string },
  now: number = Date.now(),
): GroupedList {
  // "Today" and "yesterday" move at midnight: a cut from another day is not reused.
  const key = [how.sort ?? "newest", how.sessions, words.locale, words.today, words.yesterday, new Date(now).setHours(0, 0, 0, 0)].join("\u0000");
  const same = (cut: Cut | null) => cut !== null && cut.clips === clips && cut.key === key;
  if (same(homeCut)) return homeCut!.grouped;
  if (same(searchCut)) return searchCut!.grouped;
  const at = keptCuts.findIndex(same);
  if (at >= 0) {
    const [hit] = keptCuts.splice(at, 1);
    keptCuts.push(hit);
    return hit.grouped;
  }
  const { sort, sessions } = how;
  const { locale, today: todayText, yesterday: yesterdayText } = words;
  const days = groupByDay(clips, sort, locale, todayText, yesterdayText, now);
  const blocks = days.map((day) => (sessions ? groupPlaySessions(day.items) : [{ session: null, items: day.items }]));
  const shape = days.map((day, i) => ({
    labelled: day.labelled,
    blocks: blocks[i].map((b) => ({ session: b.session !== null, count: b.items.length })),
  }));
  const grouped = { days, blocks, shape };
  if (how.list === "home") {
    homeCut = { clips, key, grouped };
  } else if (how.list === "search") {
    searchCut = { clips, key, grouped };
  } else {
    keptCuts.push({ clips, key, grouped });
    if (keptCuts.length > kKeptCuts) keptCuts.shift();
  }
  return grouped;
}

/** The cut of a list shown for `query`, kept as the grid keeps it. */
export function cutOf(clips: readonly Clip[], query: ClipQuery, t: ((key: string) => string) & { locale: string }): GroupedList {
  const searched = effectiveSearch(query.search) !== "";
  const home = (query.view ?? "all") === "all" && (query.gameId ?? null) === null;
  return groupList(
    clips,
    { sort: query.sort, sessions: usesPlaySessions(query.sort, query.view), list: searched ? "search" : home ? "home" : "view" },
    { locale: t.locale, today: t("library.today"), yesterday: t("library.yesterday") },
  );
}

export type GridContent = "skeleton" | "importing" | "empty" | "list";

/** What the scroll area shows in place of (or as) the list. */
export function gridContent(
  loading: boolean,
  clips: readonly Clip[],
  importProgress: ImportProgress | null,
  query: Pick<ClipQuery, "view" | "search">,
): GridContent {
  if (loading) return "skeleton";
  if (clips.length > 0) return "list";
  const search = query.search ?? "";
  if (importProgress && search === "" && (query.view === "all" || query.view === "clips" || query.view === undefined)) return "importing";
  return "empty";
}

type T = (key: string, vars?: Record<string, string | number>) => string;

export function defaultMontageTitle(clips: readonly Clip[], t: T): string {
  const names = new Set(clips.map((c) => c.gameName ?? ""));
  if (names.size === 1) {
    const [game] = names;
    if (game !== "") return t("montage.titleGame", { game });
  }
  return t("montage.defaultTitle");
}

/** The favourite button marks everything unless every selected clip already is one. */
export function favoriteTarget(selection: readonly string[], clips: readonly Clip[]): boolean {
  const favorites = new Set(clips.filter((c) => c.favorite).map((c) => c.id));
  return !selection.every((id) => favorites.has(id));
}

export function sessionSpan(start: number, end: number, locale: string): string {
  const format = dateFormat(locale, "hourMinute", { hour: "2-digit", minute: "2-digit" });
  const a = format.format(start);
  const b = format.format(end);
  return a === b ? a : `${a}–${b}`;
}

export function sessionDay(start: number, locale: string): string {
  return dateFormat(locale, "dayMonth", { day: "numeric", month: "short" }).format(start);
}

/** Which grid shortcut a key press asks for, first match wins. */
export type GridKeyAction = "selectAll" | "clearSelection" | "delete" | "copy" | null;

export interface GridKeyState {
  viewerOpen: boolean;
  typing: boolean;
  overlay: boolean;
  selecting: boolean;
  selectionSize: number;
  trash: boolean;
  textSelected: boolean;
}

export function gridKeyAction(key: { key: string; ctrlKey: boolean }, s: GridKeyState): GridKeyAction {
  if (s.viewerOpen || s.typing || s.overlay) return null;
  const k = key.key;
  if (key.ctrlKey && (k === "a" || k === "A")) return "selectAll";
  if (k === "Escape" && s.selecting) return "clearSelection";
  if (k === "Delete" && s.selectionSize > 0) return "delete";
  if (key.ctrlKey && (k === "c" || k === "C") && s.selectionSize > 0 && !s.trash && !s.textSelected) return "copy";
  return null;
}
