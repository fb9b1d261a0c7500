import { describe, expect, it } from "vitest";
import type { Clip, ClipQuery, LibrarySort } from "../src/api/types";
import { compareCodePoints, deriveList, type HeldList } from "../src/store/deriveList";
import { makeClip } from "./fixtures";

// Equal dates, lengths and sizes, and ids that UTF-16 and UTF-8 order
// differently (U+FF21 sorts before U+1F600 by code point, after it by UTF-16
// unit): the clip list's ties decide these orders.
const astral = "\u{1F600}";
const wide = "\uFF21";
const library: Clip[] = [
  makeClip("e", { createdAt: 300, durationMs: 30000, sizeBytes: 50, trigger: "manual", gameId: null }),
  makeClip("c", { createdAt: 200, durationMs: 60000, sizeBytes: 70, trigger: "session", gameId: "g2" }),
  makeClip(wide, { createdAt: 150, durationMs: 30000, sizeBytes: 50, trigger: "hotkey", gameId: "g3" }),
  makeClip(astral, { createdAt: 150, durationMs: 30000, sizeBytes: 50, trigger: "hotkey", gameId: "g3" }),
  makeClip("a", { createdAt: 100, durationMs: 30000, sizeBytes: 70, trigger: "auto", favorite: true, gameId: "g1" }),
  makeClip("b", { createdAt: 100, durationMs: 30000, sizeBytes: 50, trigger: "hotkey", gameId: "g1" }),
  makeClip("d", { kind: "screenshot", createdAt: 50, durationMs: 0, sizeBytes: 10, trigger: "hotkey", gameId: "g2" }),
];
const q = (patch: Partial<ClipQuery> = {}): ClipQuery => ({ view: "all", sort: "newest", gameId: null, search: "", ...patch });
const held = (query: ClipQuery, ids: string[]): HeldList => ({
  query,
  clips: ids.map((id) => library.find((c) => c.id === id)!),
});
const ids = (list: { clips: Clip[] } | null) => list?.clips.map((c) => c.id) ?? null;

const newest = ["e", "c", wide, astral, "a", "b", "d"];
const bySort: Record<LibrarySort, string[]> = {
  newest,
  oldest: ["d", "b", "a", astral, wide, "c", "e"],
  longest: ["c", "e", wide, astral, "a", "b", "d"],
  largest: ["c", "a", "e", wide, astral, "b", "d"],
};

describe("a list worked out from one the page holds", () => {
  it("orders every sort as the clip list does, equal keys by id in UTF-8 order, whatever the order it starts from", () => {
    for (const from of Object.keys(bySort) as LibrarySort[]) {
      const source = held(q({ sort: from }), bySort[from]);
      for (const sort of Object.keys(bySort) as LibrarySort[]) {
        const got = deriveList(q({ sort }), [source]);
        expect({ from, sort, ids: ids(got), exact: got?.exact }).toEqual({ from, sort, ids: bySort[sort], exact: true });
      }
    }
    expect(compareCodePoints(wide, astral)).toBeLessThan(0);
    expect(compareCodePoints("a", "ab")).toBeLessThan(0);
  });

  it.each([
    ["clips", ["e", wide, astral, "a", "b"], true],
    ["auto", ["a"], true],
    ["sessions", ["c"], true],
    ["screenshots", ["d"], true],
    // Shown at once, still asked for: a favourite's stored mark may be other than 1.
    ["favorites", ["a"], false],
  ] as const)("keeps the clips of the %s view, in order", (view, want, exact) => {
    const got = deriveList(q({ view, sort: "newest" }), [held(q(), newest)]);
    expect(ids(got)).toEqual([...want]);
    expect(got!.exact).toBe(exact);
    // The same from the view's own list in another order.
    const sorted = deriveList(q({ view, sort: "oldest" }), [held(q({ view }), [...want])]);
    expect(ids(sorted)).toEqual(bySort.oldest.filter((id) => want.includes(id as never)));
  });

  it("works out a game's list by date only where its order is certain", () => {
    const all = held(q(), newest);
    // Two of g1's clips share a date: the game's index gives them in an order the page cannot see.
    expect(deriveList(q({ gameId: "g1" }), [all])).toBeNull();
    expect(deriveList(q({ gameId: "g3", sort: "oldest" }), [all])).toBeNull();
    // The game's own list by date gives its order as it stands, in any of its views.
    const ownList = held(q({ gameId: "g1" }), ["b", "a"]);
    expect(ids(deriveList(q({ gameId: "g1", view: "clips" }), [all, ownList]))).toEqual(["b", "a"]);
    expect(deriveList(q({ gameId: "g1", sort: "oldest" }), [all, ownList])).toBeNull();
    // Distinct dates, or a sort by length or size, are certain.
    expect(ids(deriveList(q({ gameId: "g2", sort: "oldest" }), [all]))).toEqual(["d", "c"]);
    expect(ids(deriveList(q({ gameId: "g1", sort: "longest" }), [all]))).toEqual(["a", "b"]);
    expect(ids(deriveList(q({ gameId: "g3", sort: "largest" }), [all]))).toEqual([wide, astral]);
  });

  it("gives nothing it cannot be sure of", () => {
    const all = held(q(), newest);
    const huge = { ...library[0], id: "h", sizeBytes: 2 ** 60 };
    const damaged = { ...library[0], id: "x\uFFFD" };
    const cases: [string, ClipQuery, HeldList[]][] = [
      ["the trash", q({ view: "trash" }), [all]],
      ["a search", q({ search: "jugada" }), [all]],
      ["no list held", q({ sort: "oldest" }), []],
      ["only a search's list", q({ sort: "oldest" }), [held(q({ search: "e" }), ["e"])]],
      ["only another view's list", q({ view: "clips", sort: "oldest" }), [held(q({ view: "auto" }), ["a"])]],
      ["only another game's list", q({ gameId: "g1", sort: "longest" }), [held(q({ gameId: "g2" }), ["c", "d"])]],
      ["a size past exact numbers", q({ sort: "largest" }), [{ query: q(), clips: [...library, huge] }]],
      ["an id that was not valid text", q({ sort: "oldest" }), [{ query: q(), clips: [damaged, ...library] }]],
    ];
    for (const [what, query, lists] of cases) expect({ what, got: deriveList(query, lists) }).toEqual({ what, got: null });
    // Filtering alone needs no key to compare: the same order is kept as it is.
    expect(ids(deriveList(q({ view: "clips" }), [{ query: q(), clips: [damaged, huge] }]))).toEqual(["x\uFFFD", "h"]);
  });
});
