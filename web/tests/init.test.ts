import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { resetInitState } from "../src/store/init";
import { kFolderRecheckMs, useAppStore } from "../src/store/appStore";
import { translateUi } from "../src/i18n/translate";
import { formatBytes } from "../src/lib/format";
import { bridge, deferred } from "./fakeBridge";
import { makeClip, makeSettings, offlineStatus } from "./fixtures";

const initial = useAppStore.getState();
const counts = { all: 1, clips: 1, auto: 0, sessions: 0, screenshots: 0, favorites: 0, trash: 0, sizeBytes: 10 };

function answerBoot(): void {
  bridge
    .on("bootstrap", () => ({ version: "0.2.2", settings: makeSettings(), status: offlineStatus, counts }))
    .on("list_clips", () => [])
    .on("library_counts", () => counts)
    .on("list_games", () => [])
    .on("storage_info", () => null)
    .on("update_state", () => ({ state: "upToDate" }));
}

beforeEach(() => {
  bridge.reset();
  resetInitState();
  useAppStore.setState(initial, true);
  vi.useFakeTimers();
});

afterEach(() => {
  vi.useRealTimers();
});

async function started(): Promise<void> {
  answerBoot();
  await useAppStore.getState().init();
}

describe("start-up", () => {
  it("loads the first state, reloads the lists and subscribes to the events in order", async () => {
    await started();
    const s = useAppStore.getState();
    expect(s).toMatchObject({ ready: true, version: "0.2.2", counts, update: { state: "upToDate" } });
    expect(bridge.calls.slice(0, 1).map((c) => c.cmd)).toEqual(["bootstrap"]);
    expect(bridge.callsOf("list_clips")).toHaveLength(1);
    // The library's changes are heard before its list is asked for.
    expect([...bridge.listeners.keys()]).toEqual([
      "library://changed",
      "recorder://status",
      "update://state",
      "library://import-progress",
      "library://clip-not-stored",
      "recorder://clip-failed",
      "recorder://session-failed",
      "recorder://warning",
      "settings://changed",
    ]);
  });

  it("asks for the counts, games and storage only once the first list is in, answered or failed", async () => {
    for (const outcome of ["answered", "failed"] as const) {
      bridge.reset();
      resetInitState();
      useAppStore.setState(initial, true);
      answerBoot();
      const list = deferred<unknown>();
      bridge.on("list_clips", () => list.promise);
      await useAppStore.getState().init();
      expect(bridge.callsOf("list_clips")).toHaveLength(1);
      expect(bridge.callsOf("library_counts")).toHaveLength(0);
      expect(bridge.callsOf("list_games")).toHaveLength(0);
      expect(bridge.callsOf("storage_info")).toHaveLength(0);
      if (outcome === "answered") list.resolve([makeClip("a")]);
      else list.reject("db error");
      await vi.waitFor(() => expect(bridge.callsOf("list_games")).toHaveLength(1));
      expect(bridge.callsOf("library_counts")).toHaveLength(1);
      expect(bridge.callsOf("storage_info")).toHaveLength(1);
      if (outcome === "answered") expect(useAppStore.getState().clips.map((c) => c.id)).toEqual(["a"]);
    }
  });

  it("stays not ready and subscribes to nothing when bootstrap fails", async () => {
    bridge.on("bootstrap", () => Promise.reject("db error"));
    await useAppStore.getState().init();
    expect(useAppStore.getState().ready).toBe(false);
    expect(bridge.listeners.size).toBe(0);
    expect(bridge.calls.map((c) => c.cmd)).toEqual(["bootstrap"]);
  });

  it("keeps the update state when asking for it fails", async () => {
    answerBoot();
    bridge.on("update_state", () => Promise.reject("x"));
    await useAppStore.getState().init();
    expect(useAppStore.getState().update).toEqual({ state: "idle" });
    bridge.fire("update://state", { state: "checking" });
    expect(useAppStore.getState().update).toEqual({ state: "checking" });
  });
});

describe("native events", () => {
  it("reloads once 120 ms after a burst of library changes, with a toast per saved clip", async () => {
    await started();
    bridge.calls = [];
    for (let i = 0; i < 10; i++) {
      bridge.fire("library://changed", { reason: i % 3 === 0 ? "clipSaved" : "updated", clip: makeClip(`c${i}`) });
      vi.advanceTimersByTime(50);
    }
    expect(bridge.callsOf("list_clips")).toHaveLength(0);
    vi.advanceTimersByTime(70);
    expect(bridge.callsOf("list_clips")).toHaveLength(1);
    expect(bridge.callsOf("library_counts")).toHaveLength(1);
    expect(useAppStore.getState().toasts.map((t) => t.title)).toEqual(["toast.saved", "toast.saved", "toast.saved", "toast.saved"]);
  });

  it("chooses the saved toast by reason and trigger, and shows none without a clip", async () => {
    await started();
    const cases: [string, ReturnType<typeof makeClip> | null, string | undefined][] = [
      ["clipSaved", makeClip("a", { trigger: "auto" }), "toast.savedAuto"],
      ["clipSaved", makeClip("b", { trigger: "hotkey" }), "toast.saved"],
      ["sessionSaved", makeClip("c", { trigger: "session" }), "toast.sessionSaved"],
      ["screenshotSaved", makeClip("d", { kind: "screenshot" }), "toast.screenshot"],
      ["clipSaved", null, undefined],
      ["trimmed", makeClip("e"), undefined],
    ];
    for (const [reason, clip, title] of cases) {
      useAppStore.setState({ toasts: [] });
      bridge.fire("library://changed", { reason, clip });
      const toasts = useAppStore.getState().toasts;
      if (title) expect(toasts, reason).toEqual([expect.objectContaining({ kind: "saved", title, clip })]);
      else expect(toasts, reason).toEqual([]);
    }
  });

  it("says in the window what the storage limit deleted", async () => {
    await started();
    bridge.fire("library://changed", { reason: "storageLimit", clip: null, count: 4003, bytes: 17.5 * 2 ** 30 });
    const toasts = useAppStore.getState().toasts;
    expect(toasts).toEqual([expect.objectContaining({ kind: "info", title: "toast.storageFreed" })]);
    expect(translateUi("es", toasts[0].title, toasts[0].vars)).toBe(
      `El límite de almacenamiento borró 4003 clips antiguos (${formatBytes(17.5 * 2 ** 30, "es-ES")})`,
    );
    expect(translateUi("en", toasts[0].title, { ...toasts[0].vars, count: 1 })).toMatch(/^The storage limit deleted an old clip \(/);
    // A limit that deleted nothing (an older emitter, or every row already gone) says nothing.
    useAppStore.setState({ toasts: [] });
    bridge.fire("library://changed", { reason: "storageLimit", clip: null });
    bridge.fire("library://changed", { reason: "storageLimit", clip: null, count: 0, bytes: 0 });
    expect(useAppStore.getState().toasts).toEqual([]);
  });

  it("tracks import progress and toasts how a finished import ended", async () => {
    await started();
    bridge.fire("library://import-progress", { done: 1, total: 3, imported: 1, finished: false });
    expect(useAppStore.getState().importProgress).toEqual({ done: 1, total: 3, imported: 1, finished: false });
    bridge.fire("library://import-progress", { done: 3, total: 3, imported: 2, finished: true });
    expect(useAppStore.getState().importProgress).toBeNull();
    expect(useAppStore.getState().toasts).toEqual([expect.objectContaining({ kind: "success", title: "settings.import.done", vars: { count: 2 } })]);
    useAppStore.setState({ toasts: [] });
    // A folder already imported: nothing left to import, and the user is told so.
    bridge.fire("library://import-progress", { done: 0, total: 0, imported: 0, finished: true });
    expect(useAppStore.getState().importProgress).toBeNull();
    expect(useAppStore.getState().toasts).toEqual([expect.objectContaining({ kind: "info", title: "settings.import.nothingNew" })]);
  });

  it("shows the encoder fallback once and other warnings by kind", async () => {
    await started();
    bridge.fire("recorder://warning", { kind: "encoderFallback", message: "cpu" });
    bridge.fire("recorder://warning", { kind: "encoderFallback", message: "cpu" });
    bridge.fire("recorder://warning", { kind: "settings", message: "no se aplicó" });
    expect(useAppStore.getState().toasts.map((t) => [t.title, t.body])).toEqual([
      ["warning.encoderFallback", "cpu"],
      ["warning.settings", "no se aplicó"],
    ]);
    vi.advanceTimersByTime(6999);
    expect(useAppStore.getState().toasts).toHaveLength(2);
    vi.advanceTimersByTime(1);
    expect(useAppStore.getState().toasts).toHaveLength(1);
  });

  it("gathers hotkey failures for 400 ms into one toast whose action opens the hotkey settings", async () => {
    await started();
    bridge.fire("recorder://warning", { kind: "accessDenied", message: "No se pudo registrar la tecla F8: en uso" });
    vi.advanceTimersByTime(100);
    bridge.fire("recorder://warning", { kind: "accessDenied", message: "Couldn't register the key F7: busy" });
    bridge.fire("recorder://warning", { kind: "accessDenied", message: "No se pudo registrar la tecla F8: en uso" });
    vi.advanceTimersByTime(399);
    expect(useAppStore.getState().toasts).toHaveLength(0);
    useAppStore.setState({ settings: makeSettings({ language: "en" }) });
    vi.advanceTimersByTime(1);
    const [toast] = useAppStore.getState().toasts;
    expect(toast).toMatchObject({ title: "warning.hotkeysBusy", body: "F8 · F7", action: { label: "Change" } });
    toast.action?.run();
    expect(useAppStore.getState().route).toEqual({ name: "settings", section: "hotkeys" });
    vi.advanceTimersByTime(500);
    bridge.fire("recorder://warning", { kind: "accessDenied", message: "Couldn't register the key F9: busy" });
    vi.advanceTimersByTime(400);
    expect(useAppStore.getState().toasts.map((t) => t.body)).toEqual(["F8 · F7", "F9"]);
  });

  it("replaces status, settings and failures as they arrive", async () => {
    await started();
    bridge.fire("recorder://status", { ...offlineStatus, connected: true });
    expect(useAppStore.getState().status?.connected).toBe(true);
    const changed = makeSettings({ accent: "violet" });
    bridge.fire("settings://changed", changed);
    expect(useAppStore.getState().settings).toBe(changed);
    bridge.fire("recorder://clip-failed", { reason: "disk" });
    bridge.fire("recorder://session-failed", { reason: "gone" });
    bridge.fire("library://clip-not-stored", { path: "/c/a.mp4", reason: "database or disk is full" });
    expect(useAppStore.getState().toasts.map((t) => [t.kind, t.title, t.body])).toEqual([
      ["error", "toast.failed", "disk"],
      ["error", "toast.sessionFailed", "gone"],
      ["error", "toast.notStored", "database or disk is full"],
    ]);
  });

  it("takes the saving sign away when the clip or its failure is told", async () => {
    await started();
    const saving = () => useAppStore.getState().toasts.filter((t) => t.tag === "saving").length;
    const sign = () => useAppStore.getState().toast({ kind: "info", title: "toast.savingClip", tag: "saving" }, 60_000);
    sign();
    bridge.fire("library://changed", { reason: "clipSaved", clip: makeClip("n") });
    expect(saving()).toBe(0);
    expect(useAppStore.getState().toasts.at(-1)?.title).toBe("toast.saved");
    sign();
    // A screenshot is no answer to "save clip now".
    bridge.fire("library://changed", { reason: "screenshotSaved", clip: makeClip("s", { kind: "screenshot" }) });
    expect(saving()).toBe(1);
    bridge.fire("recorder://clip-failed", { reason: "disk" });
    expect(saving()).toBe(0);
  });

  it("follows a clip folder that cannot take clips until it is mended", async () => {
    await started();
    const broken = { clipFolder: "/v/c", usedBytes: 0, freeBytes: 1, totalBytes: 2, folderProblem: "No se pueden guardar clips en la carpeta de clips: x" };
    const mended = { ...broken, folderProblem: null };
    let now: unknown = broken;
    bridge.on("storage_info", () => now);
    // A failed clip makes the page look at the folder again.
    bridge.fire("recorder://clip-failed", { reason: "couldn't create the folder /v/c: Not a directory" });
    await vi.advanceTimersByTimeAsync(0);
    expect(useAppStore.getState().storage?.folderProblem).toBe(broken.folderProblem);
    const asked = () => bridge.callsOf("storage_info").length;
    const before = asked();
    await vi.advanceTimersByTimeAsync(kFolderRecheckMs);
    expect(asked()).toBe(before + 1);
    now = mended;
    await vi.advanceTimersByTimeAsync(kFolderRecheckMs);
    expect(useAppStore.getState().storage?.folderProblem).toBeNull();
    // Mended: no more asking.
    await vi.advanceTimersByTimeAsync(kFolderRecheckMs * 3);
    expect(asked()).toBe(before + 2);
  });
});
