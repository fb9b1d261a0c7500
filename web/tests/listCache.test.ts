import { describe, expect, it } from "vitest";
import { ListCache, listKey } from "../src/store/listCache";
import { makeClip } from "./fixtures";

const all = { view: "all" as const, sort: "newest" as const, gameId: null, search: "" };
const favorites = { ...all, view: "favorites" as const };
const copy = <T,>(v: T): T => structuredClone(v);

describe("lists kept since the library last changed", () => {
  it("gives a list back only for the same view, game, sort and search, and only while the library is unchanged", () => {
    const cache = new ListCache();
    const list = [makeClip("a"), makeClip("b")];
    expect(cache.keep(all, list, 1)).toBe(list);
    expect(cache.get(all, 1)).toBe(list);
    expect(cache.get({ ...all, search: "  " }, 1)).toBe(list);
    expect(cache.get(favorites, 1)).toBeNull();
    expect(cache.get({ ...all, sort: "oldest" }, 1)).toBeNull();
    expect(cache.get({ ...all, gameId: "cs2" }, 1)).toBeNull();
    expect(cache.get(all, 2)).toBeNull();
    // An answer asked for after a change forgets everything before it.
    cache.keep(favorites, [makeClip("a")], 2);
    expect(cache.get(all, 2)).toBeNull();
    expect(listKey(all)).not.toBe(listKey(favorites));
  });

  it("holds a clip listed by several views once, and a changed clip as its new self", () => {
    const cache = new ListCache();
    const a = makeClip("a");
    const b = makeClip("b", { favorite: true });
    cache.keep(all, [a, b], 1);
    const favs = cache.keep(favorites, [copy(b)], 1);
    expect(favs[0]).toBe(b);
    // The same answer again is the same array.
    expect(cache.keep(favorites, favs, 1)).toBe(favs);
    const renamed = { ...copy(a), title: "nuevo" };
    const again = cache.keep(all, [renamed, copy(b)], 1);
    expect(again[0]).toBe(renamed);
    expect(again[1]).toBe(b);
  });

  it("keeps the most recently used lists and forgets the clips only the others held", () => {
    const cache = new ListCache(2);
    const a = makeClip("a");
    cache.keep(all, [a], 1);
    cache.keep(favorites, [makeClip("f")], 1);
    expect(cache.get(all, 1)).not.toBeNull(); // now the most recent
    cache.keep({ ...all, view: "trash" }, [makeClip("t")], 1);
    expect(cache.get(favorites, 1)).toBeNull();
    expect(cache.get(all, 1)).not.toBeNull();
    // "f" is no longer held: a new answer holding it keeps its own object.
    const f = makeClip("f");
    expect(cache.keep(favorites, [f], 1)[0]).toBe(f);
    expect(cache.keep({ ...all, search: "x" }, [copy(a)], 1)[0]).toBe(a);
  });
});
