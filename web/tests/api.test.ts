import { beforeEach, describe, expect, it } from "vitest";
import { api, assetUrl, backendEvents, inDesktopShell } from "../src/api/client";
import { bridge } from "./fakeBridge";

beforeEach(() => bridge.reset());

describe("api", () => {
  it("has the 52 methods", () => {
    expect(Object.keys(api)).toHaveLength(52);
    expect(Object.keys(backendEvents)).toHaveLength(10);
    expect(inDesktopShell).toBe(true);
  });

  it("sends each command under its name with exactly its argument keys", async () => {
    const q = { view: "all" as const };
    const project = { name: "p", data: {}, thumbnailPath: null, durationMs: 0 };
    const meta = { title: "t", durationMs: 1, width: 1, height: 1, fps: 1, audioTracks: 0, gameId: null, gameName: null, markers: [] };
    const cases: [() => Promise<unknown>, string, unknown][] = [
      [() => api.bootstrap(), "bootstrap", undefined],
      [() => api.recorderStatus(), "recorder_status", undefined],
      [() => api.listClips(q), "list_clips", { query: q }],
      [() => api.listGames(), "list_games", undefined],
      [() => api.libraryCounts(), "library_counts", undefined],
      [() => api.getClip("a"), "get_clip", { id: "a" }],
      [() => api.setFavorite("a", true), "set_favorite", { id: "a", favorite: true }],
      [() => api.renameClip("a", null), "rename_clip", { id: "a", title: null }],
      [() => api.trashClips(["a"]), "trash_clips", { ids: ["a"] }],
      [() => api.restoreClips(["a"]), "restore_clips", { ids: ["a"] }],
      [() => api.deleteForever(["a"]), "delete_forever", { ids: ["a"] }],
      [() => api.emptyTrash(), "empty_trash", undefined],
      [() => api.copyClips(["a"]), "copy_clips", { ids: ["a"] }],
      [() => api.revealClip("a"), "reveal_clip", { id: "a" }],
      [() => api.openClipExternal("a"), "open_clip_external", { id: "a" }],
      [() => api.openFolder("/x"), "open_folder", { path: "/x" }],
      [() => api.trimClip("a", 1, 2), "trim_clip", { id: "a", startMs: 1, endMs: 2 }],
      [() => api.saveClipNow(), "save_clip_now", undefined],
      [() => api.setRecording(false), "set_recording", { enabled: false }],
      [() => api.setSession(true), "set_session", { active: true }],
      [() => api.getSettings(), "get_settings", undefined],
      [() => api.suspendHotkeys(true), "suspend_hotkeys", { suspended: true }],
      [() => api.storageInfo(), "storage_info", undefined],
      [() => api.storageLimitPreview(25), "storage_limit_preview", { limitGb: 25 }],
      [() => api.detectImportSources(), "detect_import_sources", undefined],
      [() => api.importFolder("/d"), "import_folder", { path: "/d" }],
      [() => api.quit(), "quit_app", undefined],
      [() => api.listProjects(), "list_projects", undefined],
      [() => api.getProject("p"), "get_project", { id: "p" }],
      [() => api.createProject(project), "create_project", { project }],
      [() => api.saveProject("p", project), "save_project", { id: "p", project }],
      [() => api.renameProject("p", "n"), "rename_project", { id: "p", name: "n" }],
      [() => api.duplicateProject("p", "n"), "duplicate_project", { id: "p", name: "n" }],
      [() => api.deleteProject("p"), "delete_project", { id: "p" }],
      [() => api.pickMedia("video"), "editor_pick_media", { kind: "video" }],
      [() => api.mediaOpen("/m"), "media_open", { path: "/m" }],
      [() => api.mediaRead(3, 10, 20), "media_read", { handle: 3, offset: 10, length: 20 }],
      [() => api.mediaClose(3), "media_close", { handle: 3 }],
      [() => api.exportBegin("n"), "export_begin", { name: "n" }],
      [() => api.exportFinish(7, meta), "export_finish", { id: 7, meta }],
      [() => api.exportAbort(7), "export_abort", { id: 7 }],
      [() => api.shareBegin("k", "n"), "share_begin", { key: "k", name: "n" }],
      [() => api.shareFinish(7), "share_finish", { id: 7 }],
      [() => api.shareCopy("/s"), "share_copy", { path: "/s" }],
      [() => api.shareReveal("/s"), "share_reveal", { path: "/s" }],
      [() => api.overlayPreview(), "overlay_preview", undefined],
      [() => api.updateState(), "update_state", undefined],
      [() => api.updateCheck(), "update_check", undefined],
      [() => api.updateInstall(), "update_install", undefined],
    ];
    for (const [run, cmd, args] of cases) {
      bridge.calls = [];
      await run();
      expect(bridge.calls, cmd).toEqual([{ cmd, args, options: undefined }]);
    }
    expect(cases.length + 3).toBe(52);
  });

  it("sends export bytes as a raw body with decimal headers", async () => {
    const bytes = new Uint8Array([1, 2, 3]);
    await api.exportWrite(7, 1048576, bytes);
    expect(bridge.calls).toEqual([{ cmd: "export_write", args: bytes, options: { headers: { "x-export-id": "7", "x-offset": "1048576" } } }]);
  });

  it("asks the folder picker with frozen options and gives null unless a path comes back", async () => {
    bridge.on("plugin:dialog|open", () => null);
    expect(await api.pickFolder("Pick")).toBeNull();
    const args = bridge.calls[0].args as { options: Record<string, unknown> };
    expect(args).toEqual({ options: { directory: true, multiple: false, title: "Pick" } });
    expect(Object.isFrozen(args.options)).toBe(true);
    bridge.on("plugin:dialog|open", () => "/home/u/clips");
    expect(await api.pickFolder("Pick", "/home")).toBe("/home/u/clips");
    expect(bridge.calls[1].args).toEqual({ options: { directory: true, multiple: false, title: "Pick", defaultPath: "/home" } });
    bridge.on("plugin:dialog|open", () => "");
    expect(await api.pickFolder("Pick")).toBe("");
    bridge.on("plugin:dialog|open", () => ["/a"]);
    expect(await api.pickFolder("Pick")).toBeNull();
  });

  it("rejects with the native error text untouched", async () => {
    bridge.on("copy_clips", () => Promise.reject("no hay archivos que copiar"));
    await expect(api.copyClips(["x"])).rejects.toBe("no hay archivos que copiar");
  });
});

describe("events and files", () => {
  it("hands handlers the payload alone", async () => {
    const seen: unknown[] = [];
    await backendEvents.onLibrary((change) => seen.push(change));
    bridge.fire("library://changed", { reason: "deleted", clip: null });
    expect(seen).toEqual([{ reason: "deleted", clip: null }]);
  });

  it("hands game events one by one, also when a burst comes as one list", async () => {
    const seen: unknown[] = [];
    await backendEvents.onGameEvent((event) => seen.push(event.label));
    const event = (label: string) => ({ gameId: "g", kind: "kill", label, at: 1 });
    bridge.fire("recorder://game-event", event("a"));
    bridge.fire("recorder://game-event", [event("b"), event("c")]);
    expect(seen).toEqual(["a", "b", "c"]);
  });

  it("turns paths into asset URLs and gives nothing for an empty path", () => {
    expect(assetUrl("")).toBeUndefined();
    expect(assetUrl(null)).toBeUndefined();
    expect(assetUrl(undefined)).toBeUndefined();
    expect(assetUrl("C:\\a b\\c.mp4")).toBe("asset://localhost/C%3A%5Ca%20b%5Cc.mp4");
  });
});
