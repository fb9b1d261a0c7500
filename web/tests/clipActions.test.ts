import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import {
  confirmDeleteForever,
  confirmEmptyTrash,
  copyClipsToClipboard,
  kPendingSignMs,
  moveClipsToTrash,
  renameClipTitle,
  restoreClipsFromTrash,
  setClipsFavorite,
} from "../src/lib/clipActions";
import { useAppStore } from "../src/store/appStore";
import { bridge } from "./fakeBridge";
import { makeSettings } from "./fixtures";

const initial = useAppStore.getState();
const flush = () => new Promise((r) => setTimeout(r, 0));

beforeEach(() => {
  bridge.reset();
  useAppStore.setState(initial, true);
});

afterEach(() => vi.useRealTimers());

describe("clip actions", () => {
  it("copies with the toast that matches what was copied", async () => {
    const cases: [string[], boolean, string, unknown][] = [
      [["a"], true, "toast.copiedShot", undefined],
      [["a"], false, "toast.copied", undefined],
      [["a", "b", "c"], false, "toast.copiedMany", { count: 3 }],
    ];
    for (const [ids, shot, title, vars] of cases) {
      useAppStore.setState({ toasts: [] });
      expect(await copyClipsToClipboard(ids, shot)).toBe(true);
      expect(useAppStore.getState().toasts.map((t) => [t.kind, t.title, t.vars])).toEqual([["success", title, vars]]);
    }
    bridge.on("copy_clips", () => Promise.reject("no hay archivos que copiar"));
    expect(await copyClipsToClipboard(["x"])).toBe(false);
    expect(useAppStore.getState().toasts.at(-1)).toMatchObject({ kind: "error", title: "toast.error", body: "no hay archivos que copiar" });
  });

  it("trashes with an undo that restores the same ids without another toast", async () => {
    useAppStore.setState({ settings: makeSettings({ language: "en" }), selection: ["a", "b"], selecting: true });
    await moveClipsToTrash(["a", "b"]);
    const [toast] = useAppStore.getState().toasts;
    expect(toast).toMatchObject({ kind: "info", title: "toast.trashed", vars: { count: 2 }, action: { label: "Undo" } });
    expect(useAppStore.getState().selection).toEqual([]);
    toast.action?.run();
    await flush();
    expect(bridge.callsOf("restore_clips")[0].args).toEqual({ ids: ["a", "b"] });
    expect(useAppStore.getState().toasts).toHaveLength(1);
  });

  it("says at once that a slow move is under way, and only while it is", async () => {
    vi.useFakeTimers();
    const titles = () => useAppStore.getState().toasts.map((t) => t.title);
    let answer: () => void = () => undefined;
    bridge.on("trash_clips", () => new Promise<null>((resolve) => (answer = () => resolve(null))));
    const ids = Array.from({ length: 909 }, (_, i) => `c${i}`);
    const moving = moveClipsToTrash(ids);
    await vi.advanceTimersByTimeAsync(kPendingSignMs);
    expect(useAppStore.getState().toasts).toMatchObject([{ kind: "info", title: "toast.trashing", vars: { count: 909 } }]);
    answer();
    await moving;
    expect(titles()).toEqual(["toast.trashed"]);

    // A move that answers at once shows only its result.
    useAppStore.setState({ toasts: [] });
    bridge.on("restore_clips", () => Promise.resolve(null));
    await restoreClipsFromTrash(["a"]);
    await vi.advanceTimersByTimeAsync(kPendingSignMs * 2);
    expect(titles()).toEqual(["toast.restored"]);

    // A failure takes the sign away too.
    useAppStore.setState({ toasts: [] });
    let fail: () => void = () => undefined;
    bridge.on("trash_clips", () => new Promise<null>((_, reject) => (fail = () => reject("database is locked"))));
    const failing = moveClipsToTrash(ids);
    await vi.advanceTimersByTimeAsync(kPendingSignMs);
    expect(titles()).toEqual(["toast.trashing"]);
    fail();
    await failing;
    expect(titles()).toEqual(["toast.error"]);
  });

  it("deletes forever only after a yes, counting what the native side deleted", async () => {
    expect(await confirmDeleteForever([])).toBe(false);
    expect(useAppStore.getState().confirm).toBeNull();

    const declined = confirmDeleteForever(["a"]);
    expect(useAppStore.getState().confirm).toMatchObject({ title: "confirm.delete.title", body: "confirm.delete.body", action: "menu.deleteForever", vars: { count: 1 } });
    useAppStore.getState().confirm?.resolve(false);
    expect(await declined).toBe(false);
    expect(bridge.callsOf("delete_forever")).toHaveLength(0);

    bridge.on("delete_forever", () => ({ deleted: 1, kept: [] }));
    const accepted = confirmDeleteForever(["a", "b"]);
    useAppStore.getState().confirm?.resolve(true);
    expect(await accepted).toBe(true);
    expect(useAppStore.getState().toasts.at(-1)).toMatchObject({ title: "toast.deleted", vars: { count: 1 } });
  });

  it("says which clips stayed because their files could not be deleted, and never that they went", async () => {
    const kept = (n: number) =>
      Array.from({ length: n }, (_, i) => ({ id: `k${i}`, path: `/v/Juego/k${i}.mp4`, reason: "Read-only file system" }));
    const cases = [
      { deleted: 0, kept: kept(1), titles: ["toast.deleteKept"], body: "k0.mp4: Read-only file system" },
      { deleted: 2, kept: kept(3), titles: ["toast.deleted", "toast.deleteKept"], body: "k0.mp4: Read-only file system (+2)" },
      { deleted: 0, kept: [], titles: ["toast.deleted"], body: undefined },
    ];
    for (const c of cases) {
      useAppStore.setState({ toasts: [] });
      bridge.on("delete_forever", () => ({ deleted: c.deleted, kept: c.kept }));
      const done = confirmDeleteForever(["x"]);
      useAppStore.getState().confirm?.resolve(true);
      await done;
      const toasts = useAppStore.getState().toasts;
      expect(toasts.map((t) => t.title)).toEqual(c.titles);
      const keptToast = toasts.find((t) => t.title === "toast.deleteKept");
      expect(keptToast?.body).toBe(c.body);
      if (keptToast) expect(keptToast).toMatchObject({ kind: "error", vars: { count: c.kept.length } });
    }
  });

  it("asks nothing when the trash is empty", async () => {
    await confirmEmptyTrash();
    expect(useAppStore.getState().confirm).toBeNull();
    expect(bridge.calls).toEqual([]);
  });

  it("sends a blank title as null and trims the rest", async () => {
    await renameClipTitle("a", "   ");
    await renameClipTitle("b", "  Ace  ");
    expect(bridge.callsOf("rename_clip").map((c) => c.args)).toEqual([{ id: "a", title: null }, { id: "b", title: "Ace" }]);
  });

  it("shows one error toast when several favourites fail", async () => {
    bridge.on("set_favorite", () => Promise.reject("locked"));
    await setClipsFavorite(["a", "b", "c"], true);
    expect(bridge.callsOf("set_favorite")).toHaveLength(3);
    expect(useAppStore.getState().toasts).toHaveLength(1);
  });
});
