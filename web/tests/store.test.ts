import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import type { AppSettings, Clip, ClipQuery } from "../src/api/types";
import { prepareSearch, useAppStore, type Route, type ToastInput } from "../src/store/appStore";
import { noteLibraryChanged, watchLibrary } from "../src/store/libraryVersion";
import { bridge, deferred, type Deferred } from "./fakeBridge";
import { makeClip, makeSettings } from "./fixtures";

const initial = useAppStore.getState();
const flush = () => new Promise((r) => setTimeout(r, 0));

beforeEach(() => {
  bridge.reset();
  useAppStore.setState(initial, true);
  // Lists a test before kept are no longer what the library holds, and no
  // change of the library reaches the store unless a test says so.
  watchLibrary(false);
});

afterEach(() => {
  vi.useRealTimers();
});

describe("navigation", () => {
  it("ignores a navigation to the route shown and keeps the viewer open", () => {
    useAppStore.setState({ viewerId: "a" });
    useAppStore.getState().navigate({ name: "library" });
    expect(useAppStore.getState().backStack).toEqual([]);
    expect(useAppStore.getState().viewerId).toBe("a");
  });

  it("keeps the last 50 routes and walks back through them", () => {
    const { navigate, back } = useAppStore.getState();
    for (let i = 0; i < 60; i++) navigate({ name: "editor", projectId: `p${i}` });
    expect(useAppStore.getState().backStack).toHaveLength(50);
    for (let i = 0; i < 50; i++) back();
    expect(useAppStore.getState().route).toEqual({ name: "editor", projectId: "p9" });
    back();
    expect(useAppStore.getState().route).toEqual({ name: "editor", projectId: "p9" });
    expect(useAppStore.getState().forwardStack).toHaveLength(50);
  });

  it("empties the forward stack on a new navigation and closes the viewer", () => {
    const { navigate, back, forward } = useAppStore.getState();
    navigate({ name: "games" });
    back();
    expect(useAppStore.getState().forwardStack).toEqual([{ name: "games" }]);
    forward();
    expect(useAppStore.getState().route).toEqual({ name: "games" });
    back();
    useAppStore.setState({ viewerId: "x" });
    navigate({ name: "settings", section: "about" } as Route);
    const s = useAppStore.getState();
    expect(s.forwardStack).toEqual([]);
    expect(s.viewerId).toBeNull();
  });
});

describe("library list", () => {
  it("shows the answer to the newest query when replies arrive in reverse order", async () => {
    const pending: Deferred<Clip[]>[] = [];
    bridge.on("list_clips", () => {
      const d = deferred<Clip[]>();
      pending.push(d);
      return d.promise;
    });
    const { setQuery } = useAppStore.getState();
    setQuery({ search: "a" });
    setQuery({ search: "ab" });
    pending[1].resolve([makeClip("new")]);
    await flush();
    pending[0].resolve([makeClip("old")]);
    await flush();
    expect(useAppStore.getState().clips.map((c) => c.id)).toEqual(["new"]);
    expect((bridge.callsOf("list_clips")[1].args as { query: ClipQuery }).query).toMatchObject({ search: "ab", view: "all" });
  });

  it("drops a reply even when the newer query changed nothing", async () => {
    const pending: Deferred<Clip[]>[] = [];
    bridge.on("list_clips", () => {
      const d = deferred<Clip[]>();
      pending.push(d);
      return d.promise;
    });
    useAppStore.getState().setQuery({});
    useAppStore.getState().setQuery({});
    pending[0].resolve([makeClip("first")]);
    await flush();
    expect(useAppStore.getState().clips).toEqual([]);
    expect(useAppStore.getState().loading).toBe(true);
  });

  it("keeps the selection on a search and clears it on a view change", () => {
    useAppStore.setState({ selecting: true, selection: ["a"] });
    useAppStore.getState().setQuery({ search: "x" });
    expect(useAppStore.getState().selection).toEqual(["a"]);
    useAppStore.getState().setQuery({ view: "all" });
    expect(useAppStore.getState().selection).toEqual(["a"]);
    useAppStore.getState().setQuery({ view: "trash" });
    expect(useAppStore.getState().selection).toEqual([]);
    expect(useAppStore.getState().selecting).toBe(false);
  });

  it("drops selected ids that the new list no longer holds, and keeps the list on failure", async () => {
    useAppStore.setState({ selection: ["a", "gone"] });
    bridge.on("list_clips", () => [makeClip("a"), makeClip("b")]);
    await useAppStore.getState().refreshLibrary();
    expect(useAppStore.getState().selection).toEqual(["a"]);
    bridge.on("list_clips", () => Promise.reject("db locked"));
    await useAppStore.getState().refreshLibrary();
    expect(useAppStore.getState().clips.map((c) => c.id)).toEqual(["a", "b"]);
    expect(useAppStore.getState().loading).toBe(false);
  });

  it("changes counts, games and storage together, and nothing when counts fail", async () => {
    bridge.on("library_counts", () => ({ all: 3 })).on("list_games", () => [{ gameId: "g" }]).on("storage_info", () => Promise.reject("x"));
    await useAppStore.getState().refreshMeta();
    let s = useAppStore.getState();
    expect(s.counts).toEqual({ all: 3 });
    expect(s.games).toEqual([{ gameId: "g" }]);
    expect(s.storage).toBeNull();
    bridge.on("library_counts", () => Promise.reject("x")).on("list_games", () => []);
    await useAppStore.getState().refreshMeta();
    s = useAppStore.getState();
    expect(s.games).toEqual([{ gameId: "g" }]);
  });
});

describe("search over the list shown", () => {
  let view: Clip[] = [];
  beforeEach(() => {
    view = [makeClip("a", { title: "Jugada uno" }), makeClip("b", { title: "Ronda", favorite: true }), makeClip("c", { title: "jugada dos" })];
  });
  // Answers list_clips from `answers` by search text; texts missing there wait.
  function answering(answers: Record<string, Clip[]>) {
    const waiting: { search: string; d: Deferred<Clip[]> }[] = [];
    bridge.on("list_clips", (args) => {
      const search = ((args as { query: ClipQuery }).query.search ?? "").trim();
      if (answers[search]) return structuredClone(answers[search]);
      const d = deferred<Clip[]>();
      waiting.push({ search, d });
      return d.promise;
    });
    return waiting;
  }

  it("shows the matches at once and keeps them when the answer agrees; clearing shows the view again", async () => {
    const waiting = answering({ "": view });
    await useAppStore.getState().refreshLibrary();
    const held = useAppStore.getState().clips;
    useAppStore.setState({ selecting: true, selection: ["a", "b"] });

    useAppStore.getState().setQuery({ search: "JUGADA" });
    let s = useAppStore.getState();
    expect(s.clips.map((c) => c.id)).toEqual(["a", "c"]);
    expect(s.clips[0]).toBe(held[0]);
    expect(s.selection).toEqual(["a"]);
    const shown = s.clips;
    waiting[0].d.resolve(structuredClone(view.filter((c) => c.id !== "b")));
    await flush();
    expect(useAppStore.getState().clips).toBe(shown);

    useAppStore.getState().setQuery({ search: "" });
    expect(useAppStore.getState().clips).toBe(held);
    await flush();
    expect(useAppStore.getState().clips).toBe(held);
  });

  it("works out the matches of a text being typed without showing them, and shows them once it is sent", async () => {
    const waiting = answering({ "": view });
    await useAppStore.getState().refreshLibrary();
    const before = useAppStore.getState();
    prepareSearch("jug");
    prepareSearch("jugada d");
    // Nothing shown or asked for changes while the text is typed.
    expect(useAppStore.getState()).toBe(before);
    expect(bridge.callsOf("list_clips")).toHaveLength(1);
    useAppStore.getState().setQuery({ search: "jugada d" });
    expect(useAppStore.getState().clips.map((c) => c.id)).toEqual(["c"]);
    // Typed further and back: the matches always follow the text sent.
    for (const [text, ids] of [["jugada", ["a", "c"]], ["jugada u", ["a"]], ["Ronda", ["b"]], ["jugada do", ["c"]]] as const) {
      prepareSearch(text);
      useAppStore.getState().setQuery({ search: text });
      expect(useAppStore.getState().clips.map((c) => c.id), text).toEqual(ids);
    }
    for (const w of waiting) w.d.resolve([]);
    await flush();
  });

  it("asks for a list asked for again while its answer is on its way once that answer is in, never twice at once", async () => {
    const waiting = answering({});
    const done = [useAppStore.getState().refreshLibrary()];
    await flush();
    done.push(useAppStore.getState().refreshLibrary(), useAppStore.getState().refreshLibrary());
    expect(bridge.callsOf("list_clips")).toHaveLength(1);
    waiting[0].d.resolve(structuredClone(view));
    await flush();
    expect(useAppStore.getState().clips.map((c) => c.id)).toEqual(["a", "b", "c"]);
    expect(bridge.callsOf("list_clips")).toHaveLength(2);
    waiting[1].d.resolve(structuredClone(view.slice(0, 2)));
    await Promise.all(done);
    expect(useAppStore.getState().clips.map((c) => c.id)).toEqual(["a", "b"]);
    expect(bridge.callsOf("list_clips")).toHaveLength(2);
    // Another list is asked for at once, whatever is on its way.
    void useAppStore.getState().refreshLibrary();
    useAppStore.getState().setQuery({ view: "trash" });
    expect(bridge.callsOf("list_clips")).toHaveLength(4);
    for (const w of waiting.slice(2)) w.d.resolve([]);
    await flush();
  });

  it("asks once more after a failed answer when asked again meanwhile, and stops when that one fails too", async () => {
    const waiting = answering({});
    useAppStore.setState({ clips: view, loading: false });
    const first = useAppStore.getState().refreshLibrary();
    await flush();
    const again = useAppStore.getState().refreshLibrary();
    waiting[0].d.reject("db locked");
    await flush();
    expect(bridge.callsOf("list_clips")).toHaveLength(2);
    waiting[1].d.reject("db locked");
    await Promise.all([first, again]);
    await flush();
    expect(bridge.callsOf("list_clips")).toHaveLength(2);
    expect(useAppStore.getState().clips).toBe(view);
    // The next ask is a new one, not held back by the failed ones.
    void useAppStore.getState().refreshLibrary();
    expect(bridge.callsOf("list_clips")).toHaveLength(3);
    waiting[2].d.resolve(structuredClone(view));
    await flush();
  });

  it("takes the answer where it differs from what was shown", async () => {
    const waiting = answering({ "": view });
    await useAppStore.getState().refreshLibrary();
    useAppStore.getState().setQuery({ search: "jugada" });
    expect(useAppStore.getState().clips.map((c) => c.id)).toEqual(["a", "c"]);
    const renamed = { ...structuredClone(view[0]), title: "Jugada uno bis" };
    waiting[0].d.resolve([renamed, makeClip("d", { title: "jugada nueva" })]);
    await flush();
    const clips = useAppStore.getState().clips;
    expect(clips.map((c) => c.id)).toEqual(["a", "d"]);
    expect(clips[0].title).toBe("Jugada uno bis");
  });

  it("shows a view it showed before at once, and its answer where it differs", async () => {
    bridge.on("list_clips", (args) => structuredClone((args as { query: ClipQuery }).query.view === "favorites" ? [view[1]] : view));
    await useAppStore.getState().refreshLibrary();
    const held = useAppStore.getState().clips;
    // Worked out from the list held at once, then asked for all the same.
    useAppStore.getState().setQuery({ view: "favorites" });
    expect(useAppStore.getState().clips).toEqual([held[1]]);
    await flush();
    expect(bridge.callsOf("list_clips")).toHaveLength(2);
    const favs = useAppStore.getState().clips;
    expect(favs.map((c) => c.id)).toEqual(["b"]);
    expect(favs[0]).toBe(held[1]);
    view[2] = { ...view[2], title: "jugada tres" };
    useAppStore.getState().setQuery({ view: "all" });
    expect(useAppStore.getState().clips).toBe(held);
    await flush();
    expect(useAppStore.getState().clips[2].title).toBe("jugada tres");
    expect(useAppStore.getState().clips[0]).toBe(held[0]);
  });

  it("asks again for a list it holds only when a change of the library was reported since", async () => {
    bridge.on("list_clips", (args) => structuredClone((args as { query: ClipQuery }).query.view === "favorites" ? [view[1]] : view));
    watchLibrary(true);
    await useAppStore.getState().refreshLibrary();
    useAppStore.getState().setQuery({ view: "favorites" });
    await flush();
    useAppStore.getState().setQuery({ view: "all" });
    useAppStore.getState().setQuery({ view: "favorites" });
    await flush();
    expect(bridge.callsOf("list_clips")).toHaveLength(2);
    expect(useAppStore.getState().clips.map((c) => c.id)).toEqual(["b"]);
    // A search shown from the view's list is still asked for.
    useAppStore.getState().setQuery({ view: "all", search: "jugada" });
    await flush();
    expect(bridge.callsOf("list_clips")).toHaveLength(3);
    noteLibraryChanged();
    useAppStore.getState().setQuery({ search: "" });
    await flush();
    expect(bridge.callsOf("list_clips")).toHaveLength(4);
    // Without the library's events heard, every list is asked for.
    watchLibrary(false);
    useAppStore.getState().setQuery({ view: "favorites" });
    useAppStore.getState().setQuery({ view: "all" });
    await flush();
    expect(bridge.callsOf("list_clips")).toHaveLength(6);
  });

  it("waits for the answer after a change in the library, in another view, or without a list held", async () => {
    const waiting = answering({ "": view });
    useAppStore.getState().setQuery({ search: "jugada" });
    expect(useAppStore.getState().loading).toBe(true);
    waiting[0].d.resolve([]);
    useAppStore.getState().setQuery({ search: "" });
    await flush();
    await flush();
    expect(useAppStore.getState().clips).toHaveLength(3);

    noteLibraryChanged();
    useAppStore.getState().setQuery({ search: "jugada" });
    expect(useAppStore.getState().clips).toHaveLength(3);
    useAppStore.getState().setQuery({ search: "" });
    await flush();
    await flush();

    useAppStore.getState().setQuery({ view: "trash", search: "jugada" });
    expect(useAppStore.getState().clips).toHaveLength(3);
    expect(waiting.map((w) => w.search)).toEqual(["jugada", "jugada", "jugada"]);
  });
});

describe("views and sorts from the list held", () => {
  const library = [
    makeClip("a", { createdAt: 30, durationMs: 10, trigger: "auto" }),
    makeClip("b", { createdAt: 20, durationMs: 50, kind: "screenshot" }),
    makeClip("c", { createdAt: 10, durationMs: 30, trigger: "session" }),
  ];
  const answer = (query: ClipQuery) => {
    const view = query.view ?? "all";
    const kept = library.filter((c) => view === "all" || (view === "auto" && c.trigger === "auto"));
    const order: Record<string, (a: Clip, b: Clip) => number> = {
      newest: (a, b) => b.createdAt - a.createdAt,
      oldest: (a, b) => a.createdAt - b.createdAt,
      longest: (a, b) => b.durationMs - a.durationMs,
    };
    return structuredClone(kept.sort(order[query.sort ?? "newest"]));
  };

  it("shows them at once, asks for none while every change is heard, and asks again after a change", async () => {
    bridge.on("list_clips", (args) => answer((args as { query: ClipQuery }).query));
    watchLibrary(true);
    await useAppStore.getState().refreshLibrary();
    const held = useAppStore.getState().clips;
    const shown = () => useAppStore.getState().clips.map((c) => c.id);

    useAppStore.getState().setQuery({ sort: "longest" });
    expect(shown()).toEqual(["b", "c", "a"]);
    expect(useAppStore.getState().clips[0]).toBe(held[1]);
    useAppStore.getState().setQuery({ view: "auto", sort: "oldest" });
    expect(shown()).toEqual(["a"]);
    useAppStore.getState().setQuery({ view: "all", sort: "oldest" });
    expect(shown()).toEqual(["c", "b", "a"]);
    await flush();
    expect(bridge.callsOf("list_clips")).toHaveLength(1);

    // After a change nothing held is trusted: the list is asked for and shown when it comes.
    noteLibraryChanged();
    useAppStore.getState().setQuery({ sort: "newest" });
    expect(shown()).toEqual(["c", "b", "a"]);
    await flush();
    expect(shown()).toEqual(["a", "b", "c"]);
    expect(bridge.callsOf("list_clips")).toHaveLength(2);
    // Once the library's events are no longer heard, every list waits for its answer.
    watchLibrary(false);
    useAppStore.getState().setQuery({ sort: "longest" });
    expect(shown()).toEqual(["a", "b", "c"]);
    await flush();
    expect(shown()).toEqual(["b", "c", "a"]);
    expect(bridge.callsOf("list_clips")).toHaveLength(3);
  });
});

describe("selection", () => {
  const clips = ["a", "b", "c", "d", "e"].map((id) => makeClip(id));

  it("adds shift ranges from a fixed anchor and never removes", () => {
    useAppStore.setState({ clips });
    const { startSelecting, toggleSelected } = useAppStore.getState();
    startSelecting("b");
    toggleSelected("d", true);
    expect(useAppStore.getState().selection).toEqual(["b", "c", "d"]);
    toggleSelected("a", true);
    expect(useAppStore.getState().selection).toEqual(["b", "c", "d", "a"]);
  });

  it("toggles a plain click and moves the anchor there", () => {
    useAppStore.setState({ clips });
    const { startSelecting, toggleSelected } = useAppStore.getState();
    startSelecting("b");
    toggleSelected("b", false);
    expect(useAppStore.getState().selection).toEqual([]);
    toggleSelected("d", true);
    expect(useAppStore.getState().selection).toEqual(["b", "c", "d"]);
  });

  it("selects all in list order and clears everything", () => {
    useAppStore.setState({ clips });
    useAppStore.getState().selectAll();
    expect(useAppStore.getState().selection).toEqual(["a", "b", "c", "d", "e"]);
    useAppStore.getState().clearSelection();
    expect(useAppStore.getState()).toMatchObject({ selection: [], selecting: false });
  });
});

describe("toasts", () => {
  const plain = (title: string): ToastInput => ({ kind: "info", title });

  it("keeps the newest four plain toasts, progress toasts first", () => {
    vi.useFakeTimers();
    const { toast } = useAppStore.getState();
    for (let i = 1; i <= 5; i++) toast(plain(`t${i}`));
    expect(useAppStore.getState().toasts.map((t) => t.title)).toEqual(["t2", "t3", "t4", "t5"]);
    toast({ kind: "info", title: "p", progress: 0 }, 0);
    expect(useAppStore.getState().toasts.map((t) => t.title)).toEqual(["p", "t3", "t4", "t5"]);
  });

  it("expires timed toasts and keeps untimed ones; updates and dismisses by id", () => {
    vi.useFakeTimers();
    const { toast, updateToast, dismissToast } = useAppStore.getState();
    const timed = toast(plain("timed"), 1000);
    const kept = toast(plain("kept"), 0);
    vi.advanceTimersByTime(999);
    expect(useAppStore.getState().toasts).toHaveLength(2);
    vi.advanceTimersByTime(1);
    expect(useAppStore.getState().toasts.map((t) => t.id)).toEqual([kept]);
    updateToast(kept, { progress: 0.5 });
    updateToast(timed, { progress: 0.9 });
    dismissToast(timed);
    expect(useAppStore.getState().toasts).toEqual([{ kind: "info", title: "kept", id: kept, progress: 0.5 }]);
    vi.advanceTimersByTime(60_000);
    expect(useAppStore.getState().toasts).toHaveLength(1);
  });
});

describe("settings saves", () => {
  it("keeps the second save's value when the first fails after it started", async () => {
    useAppStore.setState({ settings: makeSettings() });
    const replies: Deferred<AppSettings>[] = [];
    bridge.on("update_settings", () => {
      const d = deferred<AppSettings>();
      replies.push(d);
      return d.promise;
    });
    const { saveSettings } = useAppStore.getState();
    const first = saveSettings((s) => ({ ...s, trashDays: 7 }));
    const second = saveSettings((s) => ({ ...s, trashDays: 9 }));
    expect(useAppStore.getState().settings?.trashDays).toBe(9);
    replies[0].reject("disk full");
    await first;
    expect(useAppStore.getState().settings?.trashDays).toBe(9);
    expect(useAppStore.getState().toasts.at(-1)).toMatchObject({ kind: "error", title: "toast.error", body: "disk full" });
    replies[1].resolve(makeSettings({ trashDays: 9, libraryFolders: ["/native"] }));
    await second;
    expect(useAppStore.getState().settings?.libraryFolders).toEqual(["/native"]);
  });

  it("reverts the latest failed save and hands the mutator a copy", async () => {
    const before = makeSettings();
    useAppStore.setState({ settings: before });
    bridge.on("update_settings", () => Promise.reject("nope"));
    await useAppStore.getState().saveSettings((s) => {
      s.recorder.fps = 120;
      return s;
    });
    expect(useAppStore.getState().settings).toBe(before);
    expect(before.recorder.fps).toBe(60);
  });

  it("does nothing before settings arrive", async () => {
    await useAppStore.getState().saveSettings((s) => s);
    await useAppStore.getState().setRecording(false);
    expect(bridge.calls).toEqual([]);
  });

  it("keeps the optimistic recording flag when the recorder fails", async () => {
    useAppStore.setState({ settings: makeSettings() });
    bridge.on("set_recording", () => Promise.reject("offline"));
    await useAppStore.getState().setRecording(false);
    expect(useAppStore.getState().settings?.recorder.recordingEnabled).toBe(false);
    expect(bridge.callsOf("set_recording")[0].args).toEqual({ enabled: false });
    expect(useAppStore.getState().toasts.at(-1)).toMatchObject({ title: "toast.error", body: "offline" });
  });

  it("reports a failed session toggle for 8 s", async () => {
    vi.useFakeTimers();
    bridge.on("set_session", () => Promise.reject("busy"));
    await useAppStore.getState().setSession(true);
    expect(useAppStore.getState().toasts.at(-1)).toMatchObject({ title: "toast.sessionFailed", body: "busy" });
    vi.advanceTimersByTime(7999);
    expect(useAppStore.getState().toasts).toHaveLength(1);
    vi.advanceTimersByTime(1);
    expect(useAppStore.getState().toasts).toHaveLength(0);
  });
});

describe("confirmations", () => {
  it("answers a pending confirmation false before showing the next", async () => {
    const { askConfirm } = useAppStore.getState();
    const first = askConfirm({ title: "a", body: "b", action: "c" });
    const second = askConfirm({ title: "x", body: "y", action: "z" });
    await expect(first).resolves.toBe(false);
    expect(useAppStore.getState().confirm?.title).toBe("x");
    useAppStore.getState().confirm?.resolve(true);
    await expect(second).resolves.toBe(true);
    expect(useAppStore.getState().confirm).toBeNull();
  });
});

describe("sidebar", () => {
  it("stores the flag and still changes it when storage fails", () => {
    const store = new Map<string, string>();
    vi.stubGlobal("localStorage", { getItem: (k: string) => store.get(k) ?? null, setItem: (k: string, v: string) => store.set(k, v) });
    useAppStore.getState().setSidebarCollapsed(true);
    expect(store.get("talvo.sidebarCollapsed")).toBe("1");
    vi.stubGlobal("localStorage", { setItem: () => { throw new Error("quota"); } });
    useAppStore.getState().setSidebarCollapsed(false);
    expect(useAppStore.getState().sidebarCollapsed).toBe(false);
    vi.unstubAllGlobals();
  });
});
