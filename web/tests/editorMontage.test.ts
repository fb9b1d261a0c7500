import { beforeEach, describe, expect, it } from "vitest";
import type { ProjectInput, ProjectSummary } from "../src/api/types";
import { useAppStore } from "../src/store/appStore";
import { buildMontage, createMontage, montageDefaults, montageEstimate, momentWindows } from "../src/editor/projects/montage";
import { createProjectFromClips, uniqueProjectName } from "../src/editor/projects/createProjects";
import type { ImageItem, TextItem, VideoItem } from "../src/editor/model/project";
import { itemLength, projectDuration } from "../src/editor/model/timing";
import { bridge } from "./fakeBridge";
import { makeClip } from "./fixtures";
import { media } from "./editorModel.fixtures";

const appInitial = useAppStore.getState();
const settle = async () => {
  for (let i = 0; i < 20; i++) await new Promise((r) => setTimeout(r, 0));
};

beforeEach(() => {
  bridge.reset();
  useAppStore.setState(appInitial, true);
});

const marked = (...at: number[]) => at.map((a) => ({ kind: "kill", label: "Kill", at: a }));

describe("momentWindows", () => {
  it.each([
    ["a 30 s clip without markers keeps its last 5 s", 30, [], "normal", [[25, 30, []]]],
    ["markers 3 s apart merge into one window", 30, [10, 13], "normal", [[6.5, 14.5, [10, 13]]]],
    ["a marker near the start is cut at 0", 30, [0.2], "fast", [[0, 1.2, [0.2]]]],
    ["a window below 0.5 s is dropped", 0.3, [], "normal", []],
    ["markers outside the clip are ignored", 10, [-1, 12], "normal", [[5, 10, []]]],
    ["far markers give separate windows", 60, [10, 40], "fast", [[8, 11, [10]], [38, 41, [40]]]],
  ] as const)("%s", (_name, duration, at, pace, expected) => {
    const windows = momentWindows(media({ duration, markers: marked(...at) }), pace);
    expect(windows.map((w) => [w.in, w.out, w.marks])).toEqual(expected);
  });

  it("has no windows for an image", () => {
    expect(momentWindows(media({ kind: "image", duration: 0 }), "normal")).toEqual([]);
  });
});

describe("buildMontage", () => {
  it("joins the windows with 0.3 s flashes, punches the first mark and lays a title on top", () => {
    const a = media({ markers: marked(10, 13) });
    const b = media({ kind: "image", duration: 0 });
    const p = buildMontage([a, b], { ...montageDefaults, title: "  Top  " });
    const main = p.tracks.find((t) => t.kind === "main")!.items as (VideoItem | ImageItem)[];
    expect(main.map((i) => i.type)).toEqual(["video", "image"]);
    expect(main[0].transition).toEqual({ kind: "flash", duration: 0.3 });
    expect(main[1].transition).toBeNull();
    expect(itemLength(main[1])).toBe(1.8);
    const punch = (main[0] as VideoItem).keyframes;
    expect(punch).toHaveLength(4);
    expect(punch[0].at).toBeCloseTo(10);
    const title = p.tracks.find((t) => t.kind === "text")!.items[0] as TextItem;
    expect(title.text).toBe("Top");
    expect(title.duration).toBe(2.5);
    expect(title.style.gradient).toBe(true);
  });

  it("makes hard cuts without a transition and no punch when it is off", () => {
    const p = buildMontage([media({ duration: 60, markers: marked(10, 40) })], { ...montageDefaults, transition: null, punch: false });
    const main = p.tracks[0].items as VideoItem[];
    expect(main).toHaveLength(2);
    expect(main.every((i) => i.transition === null && i.keyframes.length === 0)).toBe(true);
  });

  it("fills a vertical frame with wide clips", () => {
    const p = buildMontage([media()], { ...montageDefaults, aspect: "9:16" });
    expect((p.tracks[0].items[0] as VideoItem).transform.scale).toBeCloseTo(3.16, 2);
  });

  it("shortens transitions between short pieces and adds nothing for empty media", () => {
    const p = buildMontage([media({ duration: 0.55 }), media({ duration: 0.55 })], { ...montageDefaults, transition: "crossfade" });
    expect((p.tracks[0].items[0] as VideoItem).transition).toEqual({ kind: "crossfade", duration: 0.275 });
    expect(projectDuration(buildMontage([media({ duration: 0.3 })], { ...montageDefaults, title: "x" }))).toBe(0);
  });

  it("estimates moments and seconds", () => {
    expect(montageEstimate([media({ duration: 60, markers: marked(10, 40) }), media({ kind: "image", duration: 0 })], "normal")).toEqual({
      moments: 3,
      seconds: 11.8,
    });
  });
});

describe("creating projects", () => {
  function captureCreate(existing: string[] = []) {
    const created: ProjectInput[] = [];
    bridge.on("media_open", () => ({ handle: 7, size: 1 }));
    bridge.on("list_projects", () => existing.map((name, i) => ({ id: `p${i}`, name }) as ProjectSummary));
    bridge.on("create_project", (args) => {
      created.push((args as { project: ProjectInput }).project);
      return { id: "new" };
    });
    return created;
  }

  it("numbers a name taken in any letter case", async () => {
    captureCreate(["Mejores jugadas", "MEJORES JUGADAS (2)"]);
    expect(await uniqueProjectName("mejores jugadas")).toBe("mejores jugadas (3)");
  });

  it("uses the name when the list cannot be read", async () => {
    bridge.on("list_projects", () => Promise.reject("no"));
    expect(await uniqueProjectName("A")).toBe("A");
  });

  it("creates a montage from the clips in time order and opens it", async () => {
    const created = captureCreate();
    const late = makeClip("late", { createdAt: 2, thumbnailPath: "/t/late.jpg" });
    const early = makeClip("early", { createdAt: 1, thumbnailPath: "/t/early.jpg" });
    useAppStore.setState({ selection: ["late"] });
    expect(await createMontage([late, early], { ...montageDefaults }, "Mi montaje")).toBe(true);
    expect(created[0]).toMatchObject({ name: "Mi montaje", thumbnailPath: "/t/early.jpg", durationMs: 9700 });
    expect(useAppStore.getState().route).toEqual({ name: "editor", projectId: "new" });
    expect(useAppStore.getState().selection).toEqual([]);
  });

  it("tells the user when nothing can be built", async () => {
    const created = captureCreate();
    expect(await createMontage([makeClip("a", { durationMs: 300 })], { ...montageDefaults }, "x")).toBe(false);
    expect(created).toEqual([]);
    expect(useAppStore.getState().toasts.at(-1)).toMatchObject({ kind: "info", title: "montage.empty" });
  });

  it("creates a plain project with one item per clip, a range kept", async () => {
    const created = captureCreate();
    createProjectFromClips([{ clip: makeClip("a", { title: "Ace" }), range: { in: 2, out: 5 } }]);
    await settle();
    expect(created[0].name).toBe("Ace");
    expect(created[0].durationMs).toBe(3000);
    expect(useAppStore.getState().route).toEqual({ name: "editor", projectId: "new" });
  });

  it("says that a clip's file is gone instead of making a project without a picture", async () => {
    const created = captureCreate();
    bridge.on("media_open", (args) =>
      (args as { path: string }).path === "/clips/b.mp4" ? Promise.reject("El archivo ya no está en el disco: /clips/b.mp4") : { handle: 7, size: 1 },
    );
    createProjectFromClips([{ clip: makeClip("a", { path: "/clips/a.mp4" }) }, { clip: makeClip("b", { path: "/clips/b.mp4" }) }]);
    await settle();
    expect(created).toEqual([]);
    expect(useAppStore.getState().route).not.toEqual({ name: "editor", projectId: "new" });
    expect(useAppStore.getState().toasts.at(-1)).toMatchObject({
      kind: "error",
      title: "editor.createFailed",
      body: "El archivo ya no está en el disco: /clips/b.mp4",
    });
  });

  it("shows the failure of a refused create", async () => {
    bridge.on("media_open", () => ({ handle: 7, size: 1 }));
    bridge.on("list_projects", () => []);
    bridge.on("create_project", () => Promise.reject("error.projectTooBig"));
    createProjectFromClips([{ clip: makeClip("a") }, { clip: makeClip("b") }]);
    await settle();
    expect(useAppStore.getState().toasts.at(-1)).toMatchObject({ kind: "error", title: "editor.createFailed", body: "error.projectTooBig" });
  });
});

describe("stored montage choices", () => {
  it.each([
    ['{"pace":"fast","transition":null,"aspect":"9:16","punch":false,"title":"x"}', { pace: "fast", transition: null, aspect: "9:16", punch: false }],
    ['{"pace":"slow","transition":"spin","aspect":"4:3","punch":"yes"}', {}],
    ["not json", {}],
    ["[1]", {}],
  ])("reads %s", async (text, expected) => {
    const { readMontageChoices } = await import("../src/editor/projects/montage");
    (globalThis as { localStorage?: unknown }).localStorage = { getItem: () => text };
    try {
      expect(readMontageChoices()).toEqual(expected);
    } finally {
      delete (globalThis as { localStorage?: unknown }).localStorage;
    }
  });
});
