import { describe, expect, it } from "vitest";
import { effectiveSearch, filterBySearch, narrows, sameList, searchMatcher } from "../src/store/searchFilter";
import { makeClip } from "./fixtures";

describe("search on a list the page holds", () => {
  it("matches as the clip list does", () => {
    const clip = (patch: Parameters<typeof makeClip>[1]) => makeClip("x", { title: null, gameName: null, path: "/v/a.mp4", ...patch });
    const cases: [string, Parameters<typeof makeClip>[1], boolean][] = [
      // Titles, game names and file names, letters A-Z in either case.
      ["jugada", { title: "Mi JUGADA" }, true],
      ["JuGaDa", { title: "mi jugada" }, true],
      ["counter", { gameName: "Counter-Strike 2" }, true],
      ["null", {}, false],
      // Other letters only as they are written.
      ["épico", { title: "Épico" }, false],
      ["Épico", { title: "ÉPICO" }, true],
      // Wild cards and pattern characters are plain characters.
      ["100%", { title: "100% limpio" }, true],
      ["100%", { title: "1000 limpio" }, false],
      ["a_b", { title: "a_b" }, true],
      ["a_b", { title: "axb" }, false],
      ["a.c", { title: "abc" }, false],
      ["(x)", { title: "ronda (x)" }, true],
      ["\\", { title: "a\\b" }, true],
      // The file name as the host reads it: after the last slash of a path
      // that begins with one, else after the last backslash (the whole path without one).
      ["clips", { path: "C:\\clips\\ronda.mp4" }, false],
      ["ronda", { path: "C:\\clips\\ronda.mp4" }, true],
      ["\\", { path: "C:\\clips\\ronda.mp4" }, false],
      ["videos", { path: "/home/u/Videos/Game 01/x.mp4" }, false],
      ["x.mp4", { path: "/home/u/Videos/Game 01/x.mp4" }, true],
      ["a\\b", { path: "/home/u/a\\b.mp4" }, true],
      ["ronda", { path: "ronda.mp4" }, true],
      // Desktop clips for "desktop" or "escritorio" anywhere in the text, in any case.
      ["Mi Escritorio", { gameId: "desktop" }, true],
      ["DESKTOPS", { gameId: "desktop" }, true],
      ["desk", { gameId: "desktop" }, false],
      ["escritorio", { gameId: "cs2" }, false],
      // Trimmed of Unicode white space (the byte-order mark is none).
      ["  jugada\u3000", { title: "jugada" }, true],
      ["\u0085jugada\u2028", { title: "jugada" }, true],
      ["\ufeffjugada", { title: "jugada" }, false],
    ];
    for (const [search, patch, matches] of cases) {
      const test = searchMatcher(search);
      expect(test, search).not.toBeNull();
      expect(test!(clip(patch)), `${JSON.stringify(search)} on ${JSON.stringify(patch)}`).toBe(matches);
    }
  });

  it("gives the same answer for every clip it is used on, in any order", () => {
    const clips = [
      makeClip("a", { title: "ronda ronda", gameName: null, path: "/v/x.mp4" }),
      makeClip("b", { title: null, gameName: null, path: "/v/ronda/x.mp4" }),
      makeClip("c", { title: null, gameName: null, path: "/v/xronda.mp4" }),
      makeClip("d", { title: null, gameName: "Ronda", path: "/ronda/y.mp4" }),
      makeClip("e", { title: null, gameName: null, path: "/v/da/ron.mp4" }),
      makeClip("f", { title: null, gameName: null, path: "C:\\ronda\\y/ronda.mp4" }),
    ];
    // The text spanning the last separator is not in the file name.
    expect(searchMatcher("da/ron")!(clips[4])).toBe(false);
    const fresh = clips.map((c) => searchMatcher("ronda")!(c));
    expect(fresh).toEqual([true, false, true, true, false, true]);
    const shared = searchMatcher("ronda")!;
    for (const order of [clips, [...clips].reverse(), [...clips, ...clips]]) {
      expect(order.map((c) => shared(c))).toEqual(order.map((c) => fresh[clips.indexOf(c)]));
    }
  });

  it("looks through the last search's matches only when they hold every match of the new one", () => {
    const list = [
      makeClip("a", { title: "Jugada épica", gameName: null, path: "/v/a.mp4" }),
      makeClip("b", { title: "jugada 12", gameName: "Counter", path: "/v/b.mp4" }),
      makeClip("c", { title: null, gameName: null, path: "/v/JUGADA 127.mp4" }),
      makeClip("d", { title: "Escritorio", gameId: "desktop", gameName: null, path: "/v/d.mp4" }),
      makeClip("e", { title: null, gameId: "desktop", gameName: null, path: "/v/e.mp4" }),
      makeClip("f", { title: "mi desktop jugada", gameName: null, path: "/v/f.mp4" }),
      makeClip("g", { title: "Épica", gameName: null, path: "/v/g.mp4" }),
    ];
    const cases: [string, string, boolean][] = [
      ["jugada", "jugada 12", true],
      ["JUGADA", "jugada 1", true],
      [" jugada ", "jugada 127", true],
      ["", "jugada", true],
      ["jugada 12", "jugada", false],
      ["jugada", "", false],
      ["épica", "jugada épica", true],
      // Letters beyond A-Z are compared as written.
      ["épica", "Épica", false],
      // The new text asks for the desktop clips the last one did not match.
      ["desk", "desktop", false],
      ["esc", "escritorio", false],
      ["desktop", "desktop jugada", true],
    ];
    for (const [from, to, expected] of cases) {
      expect(narrows(from, to), `${from} -> ${to}`).toBe(expected);
      if (expected) expect(filterBySearch(filterBySearch(list, from), to), `${from} -> ${to}`).toEqual(filterBySearch(list, to));
      else expect(filterBySearch(filterBySearch(list, from), to), `${from} -> ${to}`).not.toEqual(filterBySearch(list, to));
    }
  });

  it("keeps every clip in order for an empty or blank search", () => {
    const list = [makeClip("a"), makeClip("b", { title: "jugada" }), makeClip("c")];
    for (const search of ["", "   ", "\t\n", null, undefined]) {
      expect(searchMatcher(search)).toBeNull();
      expect(filterBySearch(list, search)).toEqual(list);
    }
    expect(filterBySearch(list, "JUG").map((c) => c.id)).toEqual(["b"]);
    expect(effectiveSearch(" a b ")).toBe("a b");
  });

  it("tells the same list apart from another view, game, sort or search", () => {
    const base = { view: "all" as const, sort: "newest" as const, gameId: null, search: "" };
    expect(sameList(base, { ...base, search: "  " })).toBe(true);
    expect(sameList(base, { view: "all" })).toBe(true);
    for (const other of [{ view: "trash" as const }, { sort: "oldest" as const }, { gameId: "cs2" }, { search: "a" }]) {
      expect(sameList(base, { ...base, ...other }), JSON.stringify(other)).toBe(false);
    }
  });
});
