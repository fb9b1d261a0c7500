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
  groupPlaySessions,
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
