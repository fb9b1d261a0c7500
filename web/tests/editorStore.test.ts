import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { useAppStore } from "../src/store/appStore";
import {
  deleteSelection,
  flushSave,
  freezeAtPlayhead,
  resetEditorStore,
  seekTo,
  splitAtPlayhead,
  trimAtPlayhead,
  useEditorStore,
  copySelection,
  pasteAtPlayhead,
  addTextAtPlayhead,
  jumpToCut,
} from "../src/editor/store/editorStore";
import { setPose, updateProject } from "../src/editor/model/operations";
import { itemLength, projectDuration } from "../src/editor/model/timing";
import { bridge, deferred, type Deferred } from "./fakeBridge";
import { doc, image, media, video } from "./editorModel.fixtures";
import type { ProjectInput } from "../src/api/types";

const appInitial = useAppStore.getState();
const store = () => useEditorStore.getState();
const settle = async () => {
  for (let i = 0; i < 5; i++) await Promise.resolve();
};

function projectRow(id: string, data: unknown, name = "P") {
  return { id, name, createdAt: 0, updatedAt: 0, durationMs: 0, thumbnailPath: null, data };
}

const m = media({ thumbnail: "/thumbs/a.jpg" });
const sample = () => doc([m], [["main", [video(m, 0, 4), video(m, 4, 8)]]]);

async function openSample(data = sample()) {
  bridge.on("get_project", () => projectRow("p1", data));
  await store().open("p1");
}

let saves: ProjectInput[];

beforeEach(() => {
  bridge.reset();
  useAppStore.setState(appInitial, true);
  resetEditorStore();
  saves = [];
  bridge.on("save_project", (args) => {
    saves.push((args as { project: ProjectInput }).project);
    return null;
  });
});

afterEach(() => {
  vi.useRealTimers();
});

const nudge = (x: number) => (p: ReturnType<typeof sample>) => updateProject(p, { fps: x % 2 ? 30 : 60 });

describe("autosave", () => {
  it("saves once, 700 ms after the last of ten quick changes", async () => {
    await openSample();
    vi.useFakeTimers();
    for (let i = 0; i < 10; i++) {
      store().commit(nudge(i));
      vi.advanceTimersByTime(60);
    }
    expect(store().save).toBe("pending");
    vi.advanceTimersByTime(699 - 60);
    await settle();
    expect(saves).toHaveLength(0);
    vi.advanceTimersByTime(1);
    await settle();
    expect(saves).toHaveLength(1);
    expect(store().save).toBe("saved");
    expect(saves[0]).toMatchObject({ name: "P", durationMs: 8000, thumbnailPath: "/thumbs/a.jpg" });
    expect(saves[0].data).toBe(store().history.present);
  });

  it("saves again when a change comes in while a save is in flight", async () => {
    await openSample();
    vi.useFakeTimers();
    const pending: Deferred<null>[] = [];
    bridge.on("save_project", (args) => {
      saves.push((args as { project: ProjectInput }).project);
      const d = deferred<null>();
      pending.push(d);
      return d.promise;
    });
    store().commit(nudge(1));
    vi.advanceTimersByTime(700);
    await settle();
    expect(store().save).toBe("saving");
    store().commit(nudge(2));
    pending[0].resolve(null);
    await settle();
    expect(store().save).toBe("pending");
    vi.advanceTimersByTime(700);
    await settle();
    expect(saves).toHaveLength(2);
    pending[1].resolve(null);
    await settle();
    expect(store().save).toBe("saved");
    expect(saves[1].data).toBe(store().history.present);
  });

  it("reports a failed save, keeps the document and retries on flush", async () => {
    await openSample();
    bridge.on("save_project", () => Promise.reject("disco lleno"));
    store().commit(nudge(1));
    await flushSave();
    expect(store().save).toBe("error");
    expect(useAppStore.getState().toasts.at(-1)).toMatchObject({ kind: "error", title: "editor.saveFailed", body: "disco lleno" });
    bridge.on("save_project", () => null);
    await flushSave();
    expect(store().save).toBe("saved");
  });

  it("does nothing on flush when everything is saved", async () => {
    await openSample();
    await flushSave();
    expect(bridge.callsOf("save_project")).toHaveLength(0);
  });
});

describe("history through the store", () => {
  it("records fifty drag moves as one undo step and a cancelled trim as none", async () => {
    const data = sample();
    await openSample(data);
    const id = store().history.present.tracks[0].items[0].id;
    store().beginDrag("insp");
    for (let i = 0; i < 50; i++) store().dragTo((base) => setPose(base, id, 0, { x: i / 50 }));
    store().endDrag("trim");
    expect(store().dragBase).not.toBeNull();
    store().endDrag("insp");
    expect(store().history.past).toHaveLength(1);
    store().beginDrag("trim");
    store().dragTo((base) => setPose(base, id, 0, { x: 0.9 }));
    const before = store().history.past[0];
    store().cancelDrag("trim");
    expect(store().history.past).toEqual([before]);
    expect(store().dragBase).toBeNull();
  });

  it("brings a deleted item back on undo without reselecting it", async () => {
    await openSample();
    const id = store().history.present.tracks[0].items[0].id;
    store().select([id]);
    deleteSelection();
    expect(store().selection).toEqual([]);
    store().undo();
    expect(store().history.present.tracks[0].items[0].id).toBe(id);
    expect(store().selection).toEqual([]);
    store().redo();
    expect(store().history.present.tracks[0].items).toHaveLength(1);
  });

  it("records nothing for a change that returns the same document", async () => {
    await openSample();
    store().commit((p) => p);
    expect(store().history.past).toHaveLength(0);
    expect(store().save).toBe("saved");
  });
});

describe("rename", () => {
  it.each([
    ["   ", "P"],
    ["  Nuevo  ", "Nuevo"],
    ["x".repeat(150), "x".repeat(120)],
  ])("renaming to %j gives %j", async (input, name) => {
    await openSample();
    store().rename(input);
    expect(store().name).toBe(name);
  });
});

describe("loading", () => {
  it("shows the later of two quick opens even when the earlier answers last", async () => {
    const answers = new Map<string, Deferred<unknown>>([
      ["a", deferred()],
      ["b", deferred()],
    ]);
    bridge.on("get_project", (args) => answers.get((args as { id: string }).id)!.promise);
    const first = store().open("a");
    const second = store().open("b");
    await settle();
    answers.get("b")!.resolve(projectRow("b", sample(), "B"));
    await second;
    answers.get("a")!.resolve(projectRow("a", sample(), "A"));
    await first;
    expect(store().id).toBe("b");
    expect(store().name).toBe("B");
  });

  it("keeps the load error text", async () => {
    bridge.on("get_project", () => Promise.reject("error.projectMissing"));
    await store().open("x");
    expect(store()).toMatchObject({ loading: false, loadError: "error.projectMissing" });
  });
});

describe("playhead commands", () => {
  it("moves the playhead to the start of a main item whose start was trimmed", async () => {
    await openSample();
    seekTo(6);
    trimAtPlayhead("start");
    expect(store().time).toBe(4);
    expect(projectDuration(store().history.present)).toBe(6);
  });

  it("splits at the playhead and selects the right parts of a selection", async () => {
    await openSample();
    const id = store().history.present.tracks[0].items[0].id;
    store().select([id]);
    seekTo(1);
    splitAtPlayhead();
    const items = store().history.present.tracks[0].items;
    expect(items.map(itemLength)).toEqual([1, 3, 4]);
    expect(store().selection).toEqual([items[1].id]);
  });

  it("only tells the user when there is no video to freeze", async () => {
    const shot = media({ kind: "image", duration: 0, clipId: null });
    await openSample(doc([shot], [["main", [image(shot, 3)]]]));
    seekTo(1);
    freezeAtPlayhead();
    expect(store().history.past).toHaveLength(0);
    expect(useAppStore.getState().toasts.at(-1)).toMatchObject({ kind: "info", title: "editor.freeze.none" });
  });

  it("pastes copied items at the playhead and selects them", async () => {
    await openSample();
    const id = store().history.present.tracks[0].items[1].id;
    store().select([id]);
    expect(copySelection()).toBe(true);
    seekTo(0);
    pasteAtPlayhead();
    const items = store().history.present.tracks[0].items;
    expect(items).toHaveLength(3);
    expect(store().selection).toEqual([items[0].id]);
  });

  it("adds a sample text at the playhead on a text track", async () => {
    await openSample();
    seekTo(7.99);
    addTextAtPlayhead("title");
    const p = store().history.present;
    expect(p.tracks[0].kind).toBe("text");
    expect(p.tracks[0].items[0].start).toBeCloseTo(7.9);
    expect(store().selection).toEqual([p.tracks[0].items[0].id]);
  });

  it("jumps between cuts", async () => {
    await openSample();
    seekTo(1);
    jumpToCut(1);
    expect(store().time).toBe(4);
    jumpToCut(1);
    expect(store().time).toBe(8);
    jumpToCut(-1);
    expect(store().time).toBe(4);
  });
});
