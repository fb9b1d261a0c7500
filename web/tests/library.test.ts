import { beforeAll, describe, expect, it } from "vitest";
import type { Clip } from "../src/api/types";
import { translateUi } from "../src/i18n/translate";
import { dayLabel } from "../src/lib/format";
import {
  defaultMontageTitle,
  favoriteTarget,
  gridContent,
  gridKeyAction,
  groupByDay,
  cutOf,
  groupList,
  groupPlaySessions,
  kSessionGapMs,
  sessionSpan,
  usesPlaySessions,
  type GridKeyState,
} from "../src/views/library/grouping";
import { gridMoveOf, moveInGrid, type GridCell, type GridMove } from "../src/views/library/gridNav";
import { storageFill } from "../src/views/library/LibrarySidebar";
import { makeClip } from "./fixtures";

// Day boundaries are local: the unit project runs in Europe/Madrid (see
// vite.config.ts), a zone with daylight-saving changes.
beforeAll(() => {
  expect(new Date("2026-03-29T12:00").getTimezoneOffset()).toBe(-120);
});

const t = (key: string, vars?: Record<string, string | number>) => translateUi("en", key, vars);
const at = (text: string) => new Date(text).getTime();
const clipAt = (id: string, time: string, patch: Partial<Clip> = {}) => makeClip(id, { createdAt: at(time), ...patch });
const ids = (clips: Clip[]) => clips.map((c) => c.id);

describe("day labels", () => {
  it("names today and yesterday by calendar day, across daylight-saving changes", () => {
    const cases: [now: string, time: string, label: string][] = [
      ["2026-06-10T12:00", "2026-06-10T00:01", "Today"],
      ["2026-06-10T12:00", "2026-06-10T23:00", "Today"],
      ["2026-06-10T12:00", "2026-06-09T23:59", "Yesterday"],
      ["2026-06-10T12:00", "2026-06-09T00:00", "Yesterday"],
      ["2026-06-10T12:00", "2026-06-08T23:59", "Monday, June 8"],
      // The day before was 23 hours long: 23:30 two days back is not yesterday.
      ["2026-03-30T00:30", "2026-03-28T23:30", "Saturday, March 28"],
      ["2026-03-30T00:30", "2026-03-29T00:10", "Yesterday"],
      // The day before was 25 hours long: its first hour is still yesterday.
      ["2026-10-26T10:00", "2026-10-25T00:30", "Yesterday"],
      ["2026-01-02T10:00", "2025-12-30T18:00", "Tuesday, December 30, 2025"],
    ];
    for (const [now, time, label] of cases) {
      expect(dayLabel(at(time), "en-US", "Today", "Yesterday", at(now)), `${time} seen ${now}`).toBe(label);
    }
  });

  it("groups by local day in list order, one unlabelled group for size and length sorts", () => {
    const clips = [clipAt("a", "2026-06-10T00:01"), clipAt("b", "2026-06-09T23:59"), clipAt("c", "2026-06-09T08:00")];
    const days = groupByDay(clips, "newest", "en-US", "Today", "Yesterday", at("2026-06-10T12:00"));
    expect(days.map((d) => [d.label, ids(d.items)])).toEqual([
      ["Today", ["a"]],
      ["Yesterday", ["b", "c"]],
    ]);
    for (const sort of ["longest", "largest"] as const) {
      expect(groupByDay(clips, sort, "en-US", "Today", "Yesterday").map((d) => [d.key, d.label, d.items.length])).toEqual([["all", "", 3]]);
    }
    // Out of order, across a daylight-saving night: each clip still joins its own day.
    const mixed = [
      clipAt("d", "2026-03-29T23:59"),
      clipAt("e", "2026-03-28T23:59"),
      clipAt("f", "2026-03-29T00:00"),
      clipAt("g", "2026-03-30T00:00"),
      clipAt("h", "2026-03-29T03:30"),
    ];
    expect(groupByDay(mixed, "oldest", "en-US", "Today", "Yesterday", at("2026-06-10T12:00")).map((d) => ids(d.items))).toEqual([
      ["d", "f", "h"],
      ["e"],
      ["g"],
    ]);
  });
});

describe("play sessions", () => {
  const blocks = (clips: Clip[]) => groupPlaySessions(clips).map((b) => [b.session ? "session" : "loose", ids(b.items)]);

  it("gathers clips of one game within 45 minutes of a block's start or end", () => {
    const cases: [string, Clip[], (string | string[])[][]][] = [
      ["40 minutes apart", [clipAt("a", "2026-06-10T10:40"), clipAt("b", "2026-06-10T10:00")], [["session", ["a", "b"]]]],
      ["50 minutes apart", [clipAt("a", "2026-06-10T10:50"), clipAt("b", "2026-06-10T10:00")], [["loose", ["a", "b"]]]],
      [
        "a chain widens the block",
        [clipAt("a", "2026-06-10T11:20"), clipAt("b", "2026-06-10T10:40"), clipAt("c", "2026-06-10T10:00")],
        [["session", ["a", "b", "c"]]],
      ],
      [
        "other games break the run",
        [clipAt("a", "2026-06-10T10:05"), clipAt("b", "2026-06-10T10:03", { gameId: "dota2" }), clipAt("c", "2026-06-10T10:00")],
        [["loose", ["a", "b", "c"]]],
      ],
      [
        "clips without a game match each other",
        [clipAt("a", "2026-06-10T10:10", { gameId: null, gameName: null }), clipAt("b", "2026-06-10T10:00", { gameId: null, gameName: null })],
        [["session", ["a", "b"]]],
      ],
      [
        "a loose clip after a session starts a block of its own",
        [clipAt("a", "2026-06-10T12:00"), clipAt("b", "2026-06-10T11:50"), clipAt("c", "2026-06-10T09:00", { gameId: "lol" })],
        [
          ["session", ["a", "b"]],
          ["loose", ["c"]],
        ],
      ],
    ];
    for (const [name, clips, expected] of cases) expect(blocks(clips), name).toEqual(expected);
  });

  it("spans the session's first and last times", () => {
    const [block] = groupPlaySessions([clipAt("a", "2026-06-10T11:20"), clipAt("b", "2026-06-10T10:40"), clipAt("c", "2026-06-10T10:00")]);
    expect(sessionSpan(block.session!.start, block.session!.end, "en-GB")).toBe("10:00–11:20");
    expect(sessionSpan(block.session!.start, block.session!.start, "en-GB")).toBe("10:00");
  });

  it("applies to the time sorts outside the trash and screenshots", () => {
    expect(usesPlaySessions("newest", "all")).toBe(true);
    expect(usesPlaySessions("oldest", "favorites")).toBe(true);
    expect(usesPlaySessions("longest", "all")).toBe(false);
    expect(usesPlaySessions("newest", "trash")).toBe(false);
    expect(usesPlaySessions("newest", "screenshots")).toBe(false);
  });
});

describe("cutting big lists", () => {
  // The plain form of the session rule: each clip joins the run before it
  // (same game, within the gap of the run's first or last time); runs of
  // two or more are sessions, the clips between them one loose block.
  function sessionsByRule(items: Clip[]): [string, string[]][] {
    const runs: { gameId: string | null; start: number; end: number; items: Clip[] }[] = [];
    for (const item of items) {
      const last = runs[runs.length - 1];
      const t = item.createdAt;
      if (last && last.gameId === item.gameId && Math.min(Math.abs(t - last.start), Math.abs(t - last.end)) <= kSessionGapMs) {
        last.items.push(item);
        last.start = Math.min(last.start, t);
        last.end = Math.max(last.end, t);
      } else {
        runs.push({ gameId: item.gameId, start: t, end: t, items: [item] });
      }
    }
    const out: [string, string[]][] = [];
    for (const run of runs) {
      const previous = out[out.length - 1];
      if (run.items.length >= 2) out.push([`session ${run.start}-${run.end}`, ids(run.items)]);
      else if (previous && previous[0] === "loose") previous[1].push(...ids(run.items));
      else out.push(["loose", ids(run.items)]);
    }
    return out;
  }

  it("cuts play sessions as the rule says on random lists", () => {
    let seed = 7;
    const random = () => ((seed = (seed * 1103515245 + 12345) % 2147483648) / 2147483648);
    for (let round = 0; round < 200; round++) {
      let t = at("2026-06-10T23:00");
      const clips = Array.from({ length: Math.floor(random() * 40) }, (_, i) => {
        // Steps around the gap, now and then backwards (equal keys sorted by other fields).
        t -= Math.floor((random() - 0.15) * 1.6 * kSessionGapMs);
        const game = ["cs2", "lol", null][Math.floor(random() * 3)];
        return makeClip(`c${i}`, { createdAt: t, gameId: game, gameName: game });
      });
      const cut = groupPlaySessions(clips).map((b): [string, string[]] => [b.session ? `session ${b.session.start}-${b.session.end}` : "loose", ids(b.items)]);
      expect(cut, `round ${round}`).toEqual(sessionsByRule(clips));
      for (const block of groupPlaySessions(clips)) if (block.session) expect(block.session.items).toBe(block.items);
    }
  });

  it("keeps the cuts of the lists shown last, the whole library's and a search's apart", () => {
    const words = { locale: "en-US", today: "Today", yesterday: "Yesterday" };
    const now = at("2026-06-10T12:00");
    const all = [clipAt("a", "2026-06-10T10:00"), clipAt("b", "2026-06-09T10:00"), clipAt("c", "2026-06-08T10:00")];
    const newest = { sort: "newest" as const, sessions: true, list: "home" as const };
    const cut = groupList(all, newest, words, now);
    expect(cut.days.map((d) => [d.label, ids(d.items)])).toEqual([
      ["Today", ["a"]],
      ["Yesterday", ["b"]],
      ["Monday, June 8", ["c"]],
    ]);
    expect(cut.shape).toEqual(cut.days.map(() => ({ labelled: true, blocks: [{ session: false, count: 1 }] })));
    // Searches typed over the list, then three other views: the whole list's cut is still there.
    for (const search of [[all[0]], [all[1]], [all[2]]]) groupList(search, { ...newest, list: "search" }, words, now);
    const views = [all.slice(0, 1), all.slice(0, 2), all.slice(1)];
    const viewCuts = views.map((list) => groupList(list, { ...newest, list: "view" }, words, now));
    expect(groupList(all, newest, words, now)).toBe(cut);
    // The last two views' cuts are kept, not the one before.
    expect(groupList(views[2], { ...newest, list: "view" }, words, now)).toBe(viewCuts[2]);
    expect(groupList(views[1], { ...newest, list: "view" }, words, now)).toBe(viewCuts[1]);
    expect(groupList(views[0], { ...newest, list: "view" }, words, now)).not.toBe(viewCuts[0]);
    // Another sort, other words or another day cut it again.
    const bySize = groupList(all, { sort: "largest", sessions: false, list: "home" }, words, now);
    expect(bySize.days.map((d) => [d.labelled, d.label, ids(d.items)])).toEqual([[false, "", ["a", "b", "c"]]]);
    expect(groupList(all, newest, { ...words, today: "Hoy" }, now)).not.toBe(cut);
    const tomorrow = groupList(all, newest, words, at("2026-06-11T08:00"));
    expect(tomorrow.days.map((d) => d.label)).toEqual(["Yesterday", "Tuesday, June 9", "Monday, June 8"]);
  });
});

describe("the grid's cut of the list shown", () => {
  it("is the one worked out for the same list and query beforehand, and the whole library's outlives other views", () => {
    const tEn = Object.assign((key: string) => t(key), { locale: "en-US" });
    const all = [clipAt("a", "2026-06-10T10:00", { title: "ronda" }), clipAt("b", "2026-06-09T10:00"), clipAt("c", "2026-06-08T10:00")];
    const home = cutOf(all, { view: "all", sort: "newest", gameId: null, search: "" }, tEn);
    // The matches of a text cut during the pause are the cut the grid gets once the search is sent.
    const matches = [all[0]];
    const searched = { view: "all" as const, sort: "newest" as const, gameId: null, search: "ronda" };
    const early = cutOf(matches, searched, tEn);
    expect(cutOf(matches, { ...searched }, tEn)).toBe(early);
    // Other views and a game's list come and go; All's cut stays.
    cutOf(all.slice(1), { view: "clips", sort: "newest", gameId: null, search: "" }, tEn);
    cutOf(all.slice(2), { view: "auto", sort: "newest", gameId: null, search: "" }, tEn);
    cutOf(all.slice(0, 2), { view: "all", sort: "newest", gameId: "cs2", search: "" }, tEn);
    expect(cutOf(all, { view: "all", sort: "newest", gameId: null, search: "" }, tEn)).toBe(home);
    // Screenshots and the trash have no play sessions.
    const trash = cutOf([all[0], all[0]], { view: "trash", sort: "newest", gameId: null, search: "" }, tEn);
    expect(trash.blocks.flat().every((b) => b.session === null)).toBe(true);
  });
});

describe("what the grid shows", () => {
  const progress = { done: 1, total: 4, imported: 1, finished: false };
  it("chooses the skeleton, the import notice, an empty state or the list", () => {
    const one = [makeClip("a")];
    const cases: [boolean, Clip[], typeof progress | null, string, string, string][] = [
      [true, one, null, "all", "", "skeleton"],
      [false, one, progress, "all", "", "list"],
      [false, [], progress, "all", "", "importing"],
      [false, [], progress, "clips", "", "importing"],
      [false, [], progress, "all", "ace", "empty"],
      [false, [], progress, "favorites", "", "empty"],
      [false, [], null, "all", "", "empty"],
    ];
    for (const [loading, clips, prog, view, search, expected] of cases) {
      expect(gridContent(loading, clips, prog, { view: view as "all", search }), `${view} ${search} ${loading}`).toBe(expected);
    }
  });
});

describe("grid keys", () => {
  const base: GridKeyState = { viewerOpen: false, typing: false, overlay: false, selecting: true, selectionSize: 2, trash: false, textSelected: false };
  const key = (k: string, ctrlKey = false) => ({ key: k, ctrlKey });

  it("dispatches in order and stays out of the viewer, fields and dialogs", () => {
    const cases: [ReturnType<typeof key>, Partial<GridKeyState>, string | null][] = [
      [key("a", true), {}, "selectAll"],
      [key("A", true), { selecting: false, selectionSize: 0 }, "selectAll"],
      [key("Escape"), {}, "clearSelection"],
      [key("Escape"), { selecting: false }, null],
      [key("Delete"), {}, "delete"],
      [key("Delete"), { selectionSize: 0 }, null],
      [key("c", true), {}, "copy"],
      [key("c", true), { trash: true }, null],
      [key("c", true), { textSelected: true }, null],
      [key("a", true), { viewerOpen: true }, null],
      [key("a", true), { typing: true }, null],
      [key("a", true), { overlay: true }, null],
      [key("a"), {}, null],
    ];
    for (const [k, patch, expected] of cases) expect(gridKeyAction(k, { ...base, ...patch }), `${k.key} ${JSON.stringify(patch)}`).toBe(expected);
  });
});

describe("selection helpers", () => {
  it("names a montage after its one game, else generically", () => {
    expect(defaultMontageTitle([makeClip("a"), makeClip("b")], t)).toBe(t("montage.titleGame", { game: "Counter-Strike 2" }));
    expect(defaultMontageTitle([makeClip("a"), makeClip("b", { gameName: "Dota 2" })], t)).toBe(t("montage.defaultTitle"));
    expect(defaultMontageTitle([makeClip("a", { gameName: null })], t)).toBe(t("montage.defaultTitle"));
  });

  it("unmarks only when every selected clip is a favourite", () => {
    const clips = [makeClip("a", { favorite: true }), makeClip("b"), makeClip("c", { favorite: true })];
    expect(favoriteTarget(["a", "b"], clips)).toBe(true);
    expect(favoriteTarget(["a", "c"], clips)).toBe(false);
    expect(favoriteTarget(["a", "gone"], clips)).toBe(true);
  });

  it("keeps the storage bar between 2 % and 100 %", () => {
    expect(storageFill(10, 0)).toBe(2);
    expect(storageFill(1, 1000)).toBe(2);
    expect(storageFill(500, 1000)).toBe(50);
    expect(storageFill(2000, 1000)).toBe(100);
  });
});

describe("moving through the grid with the keys", () => {
  // Two days: the first with a block of 5 cards and one of 2, the second with 4; 3 columns.
  //   block 0: a0 a1 a2 / a3 a4     block 1: b0 b1     block 2: c0 c1 c2 / c3
  const sizes = [5, 2, 4];
  const cell = (block: number, index: number) => ({ block, index });

  it("goes to the card beside, above or below as they stand, stopping at the ends", () => {
    const cases: [from: GridCell, move: GridMove, to: GridCell][] = [
      [cell(0, 1), "right", cell(0, 2)],
      [cell(0, 4), "right", cell(1, 0)], // the next block starts a new row
      [cell(1, 0), "left", cell(0, 4)],
      [cell(0, 0), "left", cell(0, 0)],
      [cell(2, 3), "right", cell(2, 3)],
      [cell(0, 2), "down", cell(0, 4)], // a shorter last row: the last card of it
      [cell(0, 4), "down", cell(1, 1)], // into the next block, same column
      [cell(0, 3), "down", cell(1, 0)],
      [cell(1, 1), "down", cell(2, 1)],
      [cell(2, 2), "down", cell(2, 3)],
      [cell(2, 3), "down", cell(2, 3)],
      [cell(2, 1), "up", cell(1, 1)],
      [cell(2, 2), "up", cell(1, 1)], // the block above has no third column
      [cell(1, 0), "up", cell(0, 3)],
      [cell(0, 1), "up", cell(0, 1)],
      [cell(2, 2), "home", cell(0, 0)],
      [cell(0, 0), "end", cell(2, 3)],
      [cell(9, 9), "down", cell(0, 0)], // a card no longer in the list starts from the first
    ];
    for (const [from, move, to] of cases) expect(moveInGrid(sizes, 3, from, move), `${move} from ${JSON.stringify(from)}`).toEqual(to);
  });

  it("pages by whole rows and skips empty blocks", () => {
    expect(moveInGrid(sizes, 3, cell(0, 1), "pageDown", 3)).toEqual(cell(2, 1));
    expect(moveInGrid(sizes, 3, cell(2, 3), "pageUp", 2)).toEqual(cell(1, 0));
    expect(moveInGrid([0, 2, 0, 1], 4, cell(1, 1), "right")).toEqual(cell(3, 0));
    expect(moveInGrid([0, 0], 4, cell(0, 0), "home")).toEqual(cell(0, 0));
  });

  it("leaves modified keys to others", () => {
    const key = (k: string, mods: Partial<{ ctrlKey: boolean; altKey: boolean; shiftKey: boolean; metaKey: boolean }> = {}) => ({
      key: k, ctrlKey: false, altKey: false, shiftKey: false, metaKey: false, ...mods,
    });
    expect(gridMoveOf(key("ArrowDown"))).toBe("down");
    expect(gridMoveOf(key("PageUp"))).toBe("pageUp");
    expect(gridMoveOf(key("ArrowLeft", { altKey: true }))).toBeNull(); // history
    expect(gridMoveOf(key("ArrowRight", { shiftKey: true }))).toBeNull();
    expect(gridMoveOf(key("a"))).toBeNull();
  });
});
