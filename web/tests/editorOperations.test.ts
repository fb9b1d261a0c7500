import { describe, expect, it } from "vitest";
import type { AudioItem, ImageItem, TextItem, VideoItem } from "../src/editor/model/project";
import {
  addMedia,
  addMotion,
  clearKeyframes,
  copyItems,
  deleteItems,
  detachAudio,
  duplicateItems,
  freezeFrame,
  insertItem,
  moveItems,
  pasteItems,
  setKeyframeEase,
  setPose,
  setSpeed,
  setTransition,
  splitAt,
  toggleKeyframe,
  trimItem,
  trimToTime,
  updateItem,
  reframe,
} from "../src/editor/model/operations";
import {
  exportSize,
  largestSourceSide,
  newHistory,
  nearestPoint,
  pushHistory,
  redoHistory,
  snapMove,
  undoHistory,
  cutPoints,
} from "../src/editor/model/history";
import { itemEnd, itemLength, locateItem, poseAt, projectDuration } from "../src/editor/model/timing";
import { emptyProject } from "../src/editor/model/project";
import { audio, doc, image, kinds, media, starts, text, video } from "./editorModel.fixtures";

const stillMedia = () => media({ kind: "image", duration: 0, hasAudio: false });

describe("operations that find nothing to do return the very input", () => {
  const m = media();
  const shot = stillMedia();
  const v = video(m, 0, 4);
  const img = image(shot, 3);
  const p = doc([m, shot], [["overlay", [img]], ["main", [v]]]);
  const cases: [string, () => unknown][] = [
    ["updateItem of a missing id", () => updateItem(p, "nope", (i) => i)],
    ["setSpeed of a missing id", () => setSpeed(p, "nope", 2)],
    ["setSpeed of an image", () => setSpeed(p, img.id, 2)],
    ["setTransition of a missing id", () => setTransition(p, "nope", null)],
    ["setPose of a missing id", () => setPose(p, "nope", 0, { x: 0 })],
    ["toggleKeyframe of a missing id", () => toggleKeyframe(p, "nope", 0)],
    ["clearKeyframes without keyframes", () => clearKeyframes(p, v.id, 1)],
    ["setKeyframeEase with no keyframe there", () => setKeyframeEase(p, v.id, 1, "linear")],
    ["addMotion of a missing id", () => addMotion(p, "nope", "punch", 1)],
    ["trimItem of a missing id", () => trimItem(p, "nope", "end", 1)],
    ["splitAt past the end", () => splitAt(p, 10, []).project],
    ["trimToTime past the end", () => trimToTime(p, 10, "end", [])],
    ["freezeFrame of an image", () => freezeFrame(p, img.id, 1).project],
    ["detachAudio of an image", () => detachAudio(p, img.id).project],
  ];
  it.each(cases)("%s", (_name, run) => {
    expect(run()).toBe(p);
  });
});

describe("split", () => {
  it("does nothing 0.05 s from the start and halves a 4 s video at 2 s, moving the transition right", () => {
    const m = media();
    const v = video(m, 0, 4, { transition: { kind: "flash", duration: 0.3 } } as Partial<VideoItem>);
    const p = doc([m], [["main", [v, video(m, 10, 14)]]]);
    expect(splitAt(p, 0.05, [v.id]).project).toBe(p);
    const { project, ids } = splitAt(p, 2, [v.id]);
    const items = project.tracks[0].items as VideoItem[];
    expect(ids).toHaveLength(1);
    expect(items.map(itemLength)).toEqual([2, 2, 4]);
    expect(items[0].transition).toBeNull();
    expect(items[1].transition).toEqual({ kind: "flash", duration: 0.3 });
    expect(items[1].in).toBe(2);
    expect(items[1].id).toBe(ids[0]);
  });

  it("takes the exit animation off the left text part and the entrance off the right", () => {
    const m = media();
    const t = text(4);
    const p = doc([m], [["text", [t]], ["main", [video(m, 0, 4)]]]);
    const { project } = splitAt(p, 1, [t.id]);
    const [left, right] = project.tracks[0].items as TextItem[];
    expect(left.animOut.kind).toBe("none");
    expect(left.animIn.kind).toBe("pop");
    expect(right.animIn.kind).toBe("none");
    expect(right.start).toBe(1);
    expect([left.duration, right.duration]).toEqual([1, 3]);
  });

  it("splits everything under the time on shown tracks when nothing selected is there", () => {
    const m = media();
    const shot = stillMedia();
    const p = doc([m, shot], [["overlay", [image(shot, 4)]], ["main", [video(m, 0, 4)]]]);
    const hidden = { ...p, tracks: p.tracks.map((t) => (t.kind === "overlay" ? { ...t, hidden: true } : t)) };
    expect(splitAt(p, 2, ["other"]).ids).toHaveLength(2);
    expect(splitAt(hidden, 2, []).ids).toHaveLength(1);
  });
});

describe("trim", () => {
  it("extends an overlay image start only up to the previous item's end", () => {
    const shot = stillMedia();
    const a = image(shot, 2, { start: 0 });
    const b = image(shot, 3, { start: 3 });
    const p = doc([shot], [["overlay", [a, b]], ["main", []]]);
    const out = trimItem(p, b.id, "start", -5);
    const moved = locateItem(out, b.id)!.item;
    expect(moved.start).toBe(2);
    expect(itemLength(moved)).toBe(4);
  });

  it("extends a main video start only as far as the source allows", () => {
    const m = media();
    const v = video(m, 1, 4);
    const out = trimItem(doc([m], [["main", [v]]]), v.id, "start", -5);
    expect((out.tracks[0].items[0] as VideoItem).in).toBe(0);
    expect(projectDuration(out)).toBe(4);
  });

  it("stops an end extension at the end of the source and a shortening at 0.1 s", () => {
    const m = media({ duration: 12 });
    const v = video(m, 0, 4);
    const p = doc([m], [["main", [v]]]);
    expect((trimItem(p, v.id, "end", 10).tracks[0].items[0] as VideoItem).out).toBe(12);
    expect(itemLength(trimItem(p, v.id, "end", -10).tracks[0].items[0])).toBeCloseTo(0.1, 9);
  });

  it("moves image keyframes with a start trim", () => {
    const shot = stillMedia();
    const img = image(shot, 4, { keyframes: [{ at: 2, x: 0.2, y: 0.5, scale: 1, rotation: 0, opacity: 1, ease: "smooth" }] } as Partial<ImageItem>);
    const out = trimItem(doc([shot], [["main", [img]]]), img.id, "start", 1);
    expect((out.tracks[0].items[0] as ImageItem).keyframes[0].at).toBe(1);
  });

  it("trims items under the playhead to it", () => {
    const m = media();
    const v = video(m, 0, 4);
    const p = doc([m], [["main", [v, video(m, 4, 8)]]]);
    const out = trimToTime(p, 1, "start", []);
    expect(projectDuration(out)).toBe(7);
    expect((out.tracks[0].items[0] as VideoItem).in).toBe(1);
  });
});

describe("moving, inserting and deleting", () => {
  it("inserts a visual item into the main track at the insertion index of its start", () => {
    const m = media();
    const a = video(m, 0, 4);
    const b = video(m, 4, 8);
    const p = doc([m], [["main", [a, b]]]);
    const c = video(m, 10, 11);
    const out = insertItem(p, c, 3, p.tracks[0].id);
    expect(out.tracks[0].items.map((i) => i.id)).toEqual([a.id, c.id, b.id]);
  });

  it("puts an inserted text on a text track and an overlapping one on the next free text track", () => {
    const m = media();
    const p = doc([m], [["main", [video(m, 0, 4)]]]);
    const first = insertItem(p, text(2), 0, null);
    const second = insertItem(first, text(2), 1, first.tracks[0].id);
    expect(kinds(second)).toEqual(["text", "text", "main"]);
  });

  it("closes the main track up after a delete", () => {
    const m = media();
    const a = video(m, 0, 4);
    const p = doc([m], [["main", [a, video(m, 4, 6)]]]);
    expect(starts(deleteItems(p, [a.id]), "main")).toEqual([0]);
  });

  it("moves a main item to a new overlay track and drops its transition", () => {
    const m = media();
    const a = video(m, 0, 4, { transition: { kind: "flash", duration: 0.3 } } as Partial<VideoItem>);
    const p = doc([m], [["main", [a, video(m, 4, 8)]]]);
    const out = moveItems(p, [{ id: a.id, trackId: null, start: 1 }]);
    expect(kinds(out)).toEqual(["overlay", "main"]);
    const moved = locateItem(out, a.id)!.item as VideoItem;
    expect(moved.start).toBe(1);
    expect(moved.transition).toBeNull();
  });

  it("moves an overlay item into the main track at the given index", () => {
    const m = media();
    const shot = stillMedia();
    const img = image(shot, 2, { start: 5 });
    const a = video(m, 0, 4);
    const p = doc([m, shot], [["overlay", [img]], ["main", [a, video(m, 4, 8)]]]);
    const out = moveItems(p, [{ id: img.id, trackId: p.tracks[1].id, start: 0, mainIndex: 1 }]);
    expect(kinds(out)).toEqual(["main"]);
    expect(out.tracks[0].items[1].id).toBe(img.id);
    expect(starts(out, "main")).toEqual([0, 4, 6]);
  });

  it("duplicates a main item right after its source, moving the transition to the copy", () => {
    const m = media();
    const a = video(m, 0, 4, { transition: { kind: "flash", duration: 0.3 } } as Partial<VideoItem>);
    const b = video(m, 4, 8);
    const p = doc([m], [["main", [a, b]]]);
    const { project, ids } = duplicateItems(p, [a.id]);
    const items = project.tracks[0].items as VideoItem[];
    expect(items.map((i) => i.id)).toEqual([a.id, ids[0], b.id]);
    expect(items[0].transition).toBeNull();
    expect(items[1].transition).not.toBeNull();
  });

  it("duplicates an overlay item after its end, on a new track above when the place is taken", () => {
    const shot = stillMedia();
    const a = image(shot, 2, { start: 0 });
    const b = image(shot, 2, { start: 2 });
    const p = doc([shot], [["overlay", [a, b]], ["main", []]]);
    const { project, ids } = duplicateItems(p, [a.id]);
    expect(kinds(project)).toEqual(["overlay", "overlay", "main"]);
    expect(project.tracks[0].items[0].id).toBe(ids[0]);
    expect(project.tracks[0].items[0].start).toBe(2);
  });
});

describe("speed, transitions and poses", () => {
  it("clamps the speed and keeps in and out", () => {
    const m = media();
    const v = video(m, 2, 6);
    const out = setSpeed(doc([m], [["main", [v]]]), v.id, 9);
    const item = out.tracks[0].items[0] as VideoItem;
    expect([item.speed, item.in, item.out, itemLength(item)]).toEqual([4, 2, 6, 1]);
  });

  it("sets a static pose without keyframes and a keyframe with them", () => {
    const shot = stillMedia();
    const img = image(shot, 4);
    const p = doc([shot], [["main", [img]]]);
    const moved = setPose(p, img.id, 1, { x: 0.2 });
    expect((moved.tracks[0].items[0] as ImageItem).transform.x).toBe(0.2);
    const keyed = toggleKeyframe(moved, img.id, 1);
    expect((keyed.tracks[0].items[0] as ImageItem).keyframes).toHaveLength(1);
    const posed = setPose(keyed, img.id, 3, { x: 0.8 });
    const item = posed.tracks[0].items[0] as ImageItem;
    expect(item.keyframes.map((k) => [k.at, k.x])).toEqual([
      [1, 0.2],
      [3, 0.8],
    ]);
  });

  it("turns the last removed keyframe into the static pose", () => {
    const shot = stillMedia();
    const img = image(shot, 4, { keyframes: [{ at: 1, x: 0.3, y: 0.4, scale: 2, rotation: 10, opacity: 0.5, ease: "smooth" }] } as Partial<ImageItem>);
    const out = toggleKeyframe(doc([shot], [["main", [img]]]), img.id, 1.005);
    const item = out.tracks[0].items[0] as ImageItem;
    expect(item.keyframes).toEqual([]);
    expect(item.transform).toEqual({ x: 0.3, y: 0.4, scale: 2, rotation: 10 });
    expect(item.opacity).toBe(0.5);
  });

  it("punches at the marked time with four keyframes", () => {
    const m = media();
    const v = video(m, 10, 14);
    const out = addMotion(doc([m], [["main", [v]]]), v.id, "punch", 1);
    const item = out.tracks[0].items[0] as VideoItem;
    expect(item.keyframes.map((k) => [Math.round(k.at * 100) / 100, k.scale, k.ease])).toEqual([
      [11, 1, "linear"],
      [11.12, 1.35, "linear"],
      [11.62, 1.35, "smooth"],
      [11.92, 1, "smooth"],
    ]);
  });

  it("zooms in over the whole item", () => {
    const shot = stillMedia();
    const img = image(shot, 4);
    const out = addMotion(doc([shot], [["main", [img]]]), img.id, "zoomIn", 2);
    const item = out.tracks[0].items[0] as ImageItem;
    expect(poseAt(item, 0).scale).toBe(1);
    expect(poseAt(item, 4).scale).toBeCloseTo(1.25);
  });

  it("reframes the main track to fill", () => {
    const m = media();
    const v = video(m, 0, 4, { transform: { x: 0.2, y: 0.1, scale: 2, rotation: 30 } } as Partial<VideoItem>);
    const out = reframe(doc([m], [["main", [v]]]), "fill", () => 3);
    expect((out.tracks[0].items[0] as VideoItem).transform).toEqual({ x: 0.5, y: 0.5, scale: 3, rotation: 0 });
  });
});

describe("freeze frame and detached audio", () => {
  it("splits a main video and puts a 2 s still between the parts", () => {
    const m = media({ fps: 30 });
    const v = video(m, 0, 4);
    const { project, id } = freezeFrame(doc([m], [["main", [v]]]), v.id, 1.5);
    const items = project.tracks[0].items;
    expect(items.map((i) => i.type)).toEqual(["video", "image", "video"]);
    expect(items[1].id).toBe(id);
    expect((items[1] as ImageItem).frame).toBe(1.5);
    expect(starts(project, "main")).toEqual([0, 1.5, 3.5]);
  });

  it("pushes the later items of an overlay track 2 s back", () => {
    const m = media();
    const shot = stillMedia();
    const v = video(m, 0, 4, { start: 0 });
    const later = image(shot, 1, { start: 6 });
    const p = doc([m, shot], [["overlay", [v, later]], ["main", []]]);
    const { project } = freezeFrame(p, v.id, 2);
    expect(starts(project, "overlay")).toEqual([0, 2, 4, 8]);
  });

  it("puts the still after a video frozen at its very end, passing the transition on", () => {
    const m = media();
    const v = video(m, 0, 4, { transition: { kind: "zoom", duration: 0.4 } } as Partial<VideoItem>);
    const p = doc([m], [["main", [v, video(m, 4, 8)]]]);
    const { project } = freezeFrame(p, v.id, 3.99);
    const items = project.tracks[0].items as (VideoItem | ImageItem)[];
    expect(items.map((i) => i.type)).toEqual(["video", "image", "video"]);
    expect(items[0].transition).toBeNull();
    expect(items[1].transition?.kind).toBe("zoom");
    expect((items[1] as ImageItem).frame).toBeCloseTo(4 - 1 / 60, 9);
  });

  it("detaches the audio of a video onto an audio track and mutes the video", () => {
    const m = media();
    const v = video(m, 1, 5);
    const { project, id } = detachAudio(doc([m], [["main", [v]]]), v.id);
    expect(kinds(project)).toEqual(["main", "audio"]);
    const a = locateItem(project, id!)!.item as AudioItem;
    expect([a.in, a.out, a.start, a.muted]).toEqual([1, 5, 0, false]);
    expect((project.tracks[0].items[0] as VideoItem).muted).toBe(true);
    expect(detachAudio(project, v.id).project).toBe(project);
  });
});

describe("clipboard", () => {
  it("pastes a main video and an overlay text keeping their distance", () => {
    const m = media();
    const a = video(m, 0, 4);
    const b = video(m, 4, 8);
    const v = video(m, 10, 14);
    const t = text(2, { start: 1.5 });
    const source = doc([m], [["text", [t]], ["main", [v]]]);
    const clip = copyItems(source, [t.id, v.id])!;
    expect(clip.entries.map((e) => [e.main, e.offset])).toEqual([
      [true, 0],
      [false, 1.5],
    ]);
    const target = doc([media({ path: m.path, id: "other" })], [["main", [{ ...a, mediaId: "other" } as VideoItem, { ...b, mediaId: "other" } as VideoItem]]]);
    const { project, ids } = pasteItems(target, clip, 5);
    expect(ids).toHaveLength(2);
    const pastedVideo = locateItem(project, ids[0])!.item;
    const pastedText = locateItem(project, ids[1])!.item;
    expect(pastedVideo.start).toBe(4);
    expect(pastedText.start).toBe(5.5);
    expect((pastedVideo as VideoItem).mediaId).toBe("other");
    expect(project.media).toHaveLength(1);
  });

  it("has nothing to copy for unknown ids", () => {
    expect(copyItems(emptyProject(), ["x"])).toBeNull();
  });

  it("reuses a media entry with the same path", () => {
    const m = media({ clipId: null });
    const { project, ids } = addMedia(doc([m], [["main", []]]), [media({ path: m.path }), media()]);
    expect(ids[0]).toBe(m.id);
    expect(project.media).toHaveLength(2);
  });
});

describe("history", () => {
  it("keeps 200 past entries after 201 pushes and empties the future on a push after undo", () => {
    let h = newHistory(emptyProject());
    const docs = Array.from({ length: 201 }, () => emptyProject());
    for (const d of docs) h = pushHistory(h, d);
    expect(h.past).toHaveLength(200);
    expect(h.present).toBe(docs[200]);
    h = undoHistory(h);
    expect(h.present).toBe(docs[199]);
    expect(h.future).toEqual([docs[200]]);
    h = redoHistory(h);
    expect(h.present).toBe(docs[200]);
    h = undoHistory(h);
    h = pushHistory(h, emptyProject());
    expect(h.future).toEqual([]);
  });

  it("ignores a push of the present and undo/redo at the ends", () => {
    const h = newHistory(emptyProject());
    expect(pushHistory(h, h.present)).toBe(h);
    expect(undoHistory(h)).toBe(h);
    expect(redoHistory(h)).toBe(h);
  });
});

describe("snapping and sizes", () => {
  it("snaps the end when it is nearer than the start", () => {
    const pps = 40;
    const r = snapMove(10 + 3 / pps, 2, [10, 12 + 2 / pps + 3 / pps], 8 / pps);
    expect(r.snapped).toBeCloseTo(12 + 5 / pps);
    expect(r.start).toBeCloseTo(10 + 5 / pps);
  });

  it("prefers the later of two equally near points and nothing beyond the distance", () => {
    expect(nearestPoint(5, [4, 6], 1)).toBe(6);
    expect(nearestPoint(5, [1, 9], 1)).toBeNull();
  });

  it("lists the cut points once each", () => {
    const m = media();
    const p = doc([m], [["main", [video(m, 0, 4), video(m, 0, 2)]]]);
    expect(cutPoints(p)).toEqual([0, 4, 6]);
  });

  it.each([
    ["16:9", 1080, 1920, 1080],
    ["9:16", 1080, 1080, 1920],
    ["4:5", 1080, 1080, 1350],
    ["16:9", 721, 1282, 722],
    ["1:1", 1, 2, 2],
  ])("exportSize of %s at %d is %dx%d", (aspect, short, width, height) => {
    expect(exportSize(aspect, short)).toEqual({ width, height });
  });

  it("takes the largest short side of visual media", () => {
    const a = media({ width: 1280, height: 720 });
    const b = media({ width: 1080, height: 1920 });
    const p = doc([a, b], [["overlay", [video(b, 0, 1)]], ["main", [video(a, 0, 2)]]]);
    expect(largestSourceSide(p)).toBe(1080);
    expect(itemEnd(p.tracks[1].items[0])).toBe(2);
  });
});

describe("audio", () => {
  it("puts an audio item on an audio track", () => {
    const m = media({ kind: "audio" });
    const withMedia = insertItem(doc([m], [["main", []]]), audio(m), 2, null);
    expect(kinds(withMedia)).toEqual(["main", "audio"]);
  });
});
