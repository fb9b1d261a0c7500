import { describe, expect, it } from "vitest";
import { announceRestore, parsePlace, placeOf, restoredCount, restoredStart, startPlace, type Place } from "../src/app/place";
import { beginWork } from "../src/lib/lostWork";
import type { AppState } from "../src/store/appStore";

const place = (route: Place["route"], viewerId: string | null = null): Place => ({ route, viewerId });

describe("the place in the address", () => {
  it.each<[Place, string]>([
    [place({ name: "library" }), "#/library"],
    [place({ name: "library" }, "c-1 é/x"), "#/library/clip/c-1%20%C3%A9%2Fx"],
    [place({ name: "games" }), "#/games"],
    [place({ name: "editor" }), "#/editor"],
    [place({ name: "editor", projectId: "p/1" }), "#/editor/p%2F1"],
    [place({ name: "settings", section: "storage" }), "#/settings/storage"],
  ])("writes %j as %s and reads it back", (at, hash) => {
    expect(placeOf(at)).toBe(hash);
    expect(parsePlace(hash)).toEqual(at);
  });

  it.each(["", "#", "#/", "#/nowhere", "#/settings/bogus", "#/library/clip", "#/editor/a/b", "#/library/clip/%E0%A4%A", "#/games/x"])(
    "reads %j as no place",
    (hash) => expect(parsePlace(hash)).toBeNull(),
  );

  it.each([
    ["", 0],
    ["?restored=1", 1],
    ["?x=2&restored=3", 3],
    ["?restored=0", 0],
    ["?restored=-1", 0],
    ["?restored=1.5", 0],
    ["?restored=abc", 0],
  ])("counts %j as %d ends in a row", (search, n) => expect(restoredCount(search)).toBe(n));
});

describe("a start after the page ended", () => {
  const project = place({ name: "editor", projectId: "p1" });
  it.each<[Place | null, number, Place, string | null]>([
    [null, 0, place({ name: "library" }), null],
    [project, 0, project, null],
    [project, 1, project, "restored"],
    [project, 2, place({ name: "editor" }), "loop"],
    [place({ name: "editor" }), 2, place({ name: "editor" }), "restored"],
    [place({ name: "library" }, "c1"), 5, place({ name: "library" }, "c1"), "restored"],
  ])("from %j after %d ends goes to %j with notice %s", (at, n, to, notice) => {
    expect(restoredStart(at, n)).toEqual({ place: to, notice });
  });

  function fakeStore() {
    const listeners: ((s: AppState) => void)[] = [];
    const toasts: unknown[] = [];
    const navigated: unknown[] = [];
    let state = { route: { name: "library" }, viewerId: null, settings: null } as unknown as AppState;
    const store = {
      getState: () => ({ ...state, toast: (t: unknown) => (toasts.push(t), 1), navigate: (r: unknown) => void navigated.push(r) }),
      setState: (partial: Partial<AppState>) => {
        state = { ...state, ...partial };
        listeners.forEach((l) => l(state));
      },
      subscribe: (l: (s: AppState) => void) => (listeners.push(l), () => undefined),
    };
    return { store, toasts, navigated };
  }

  it("keeps the address in step without the shell's count and reopens a looping project only when asked", () => {
    const { store, toasts, navigated } = fakeStore();
    const written: string[] = [];
    const started = startPlace(store, { hash: "#/editor/p1", search: "?restored=2", pathname: "/index.html" }, { replaceState: (_d, _t, url) => void written.push(String(url)) });
    expect(written).toEqual(["/index.html#/editor"]);
    store.setState({ route: { name: "settings", section: "audio" } });
    store.setState({ route: { name: "settings", section: "audio" } });
    expect(written).toEqual(["/index.html#/editor", "/index.html#/settings/audio"]);
    announceRestore(store, started);
    expect(toasts).toEqual([expect.objectContaining({ kind: "error", title: "page.crashLoop" })]);
    (toasts[0] as { action: { run: () => void } }).action.run();
    expect(navigated).toEqual([{ name: "editor", projectId: "p1" }]);
  });

  it.each<[string, string, string[]]>([
    ["restored", "?work=export,share&restored=1", ["page.lostExport", "page.lostShare"]],
    ["a plain start after a quit", "?work=share", []],
    ["restored with nothing running", "?restored=1", []],
  ])("says what work a page that ended was doing (%s)", (_label, search, titles) => {
    const { store, toasts } = fakeStore();
    const started = startPlace(store, { hash: "#/library", search, pathname: "/index.html" }, { replaceState: () => undefined });
    announceRestore(store, started);
    expect(toasts.map((t) => (t as { title: string }).title).filter((t) => t.startsWith("page.lost"))).toEqual(titles);
  });

  it("keeps the work running now named in the address while the place changes", () => {
    const { store } = fakeStore();
    const written: string[] = [];
    const endShare = beginWork("share");
    startPlace(store, { hash: "#/library", search: "?restored=1", pathname: "/index.html" }, { replaceState: (_d, _t, url) => void written.push(String(url)) });
    const endExport = beginWork("export");
    store.setState({ route: { name: "games" } });
    endShare();
    endShare(); // ending twice ends it once
    store.setState({ route: { name: "settings", section: "audio" } });
    endExport();
    store.setState({ route: { name: "library" } });
    expect(written).toEqual([
      "/index.html?work=share#/library",
      "/index.html?work=share,export#/games",
      "/index.html?work=export#/settings/audio",
      "/index.html#/library",
    ]);
  });
});
