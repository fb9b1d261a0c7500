// How the clip grid cuts the sorted list: calendar days, then play sessions
// inside a day. Pure functions over the list the native side already sorted.
import type { Clip, ClipQuery, ImportProgress, LibrarySort, LibraryView } from "../../api/types";
import { dateFormat, dayBounds, dayKey, dayLabel } from "../../lib/format";

/** Clips of one game this close to a session's start or end join it. */
export const kSessionGapMs = 2_700_000;

export interface DayGroup {
  key: string;
  /** Empty for the single group of the size and length sorts. */
  label: string;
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

export function groupByDay(
  clips: readonly Clip[],
  sort: LibrarySort | undefined,
  locale: string,
  todayText: string,
  yesterdayText: string,
  now: number = Date.now(),
): DayGroup[] {
  if (!isTimeSort(sort)) return [{ key: "all", label: "", items: clips.slice() }];
  const groups: DayGroup[] = [];
  const byKey = new Map<string, DayGroup>();
  // The list comes sorted by time, so a clip is nearly always in the day of
  // the one before it: that day's bounds spare it the calendar arithmetic.
  let group: DayGroup | undefined;
  let dayStart = 0;
  let dayEnd = 0;
  for (const clip of clips) {
    const t = clip.createdAt;
    if (group === undefined || !(t >= dayStart && t < dayEnd)) {
      const key = dayKey(t);
      group = byKey.get(key);
      if (!group) {
        group = { key, label: dayLabel(t, locale, todayText, yesterdayText, now), items: [] };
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

export function groupPlaySessions(items: readonly Clip[]): GridBlock[] {
  const blocks: PlayBlock[] = [];
  for (const item of items) {
    const last = blocks[blocks.length - 1];
    const t = item.createdAt;
    if (last && last.gameId === item.gameId && Math.min(Math.abs(t - last.start), Math.abs(t - last.end)) <= kSessionGapMs) {
      last.items.push(item);
      last.start = Math.min(last.start, t);
      last.end = Math.max(last.end, t);
      continue;
    }
    blocks.push({ gameId: item.gameId, start: t, end: t, items: [item] });
  }
  const grid: GridBlock[] = [];
  for (const block of blocks) {
    if (block.items.length >= 2) {
      grid.push({ session: block, items: block.items });
      continue;
    }
    const previous = grid[grid.length - 1];
    if (previous && previous.session === null) previous.items.push(...block.items);
    else grid.push({ session: null, items: block.items.slice() });
  }
  return grid;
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
