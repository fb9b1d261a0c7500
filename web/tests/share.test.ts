import { beforeEach, describe, expect, it } from "vitest";
import { runShare } from "../src/editor/share/share";
import { useAppStore } from "../src/store/appStore";
import { bridge } from "./fakeBridge";
import { makeClip, makeSettings } from "./fixtures";

const initial = useAppStore.getState();
const toasts = () => useAppStore.getState().toasts.map((t) => [t.kind, t.title, t.vars]);

beforeEach(() => {
  bridge.reset();
  useAppStore.setState({ ...initial, settings: makeSettings({ discordLimitMb: 10 }) }, true);
  bridge.on("media_open", () => ({ handle: 1, size: 1 }));
});

// Loads the encoder's modules on first use: more time than the default 5 s.
describe("sharing a clip", { timeout: 60_000 }, () => {
  it("copies what already fits and reuses an earlier copy of the rest", async () => {
    // The limit is in decimal megabytes; a file fits up to 98.5 % of it.
    const MB = 1_000_000;
    bridge.on("share_begin", () => ({ id: null, path: "/share/k/copy.mp4", sizeBytes: 4 * MB }));
    // One share runs at a time: each is awaited before the next.
    const shares: [ReturnType<typeof makeClip>, [number, number]?][] = [
      [makeClip("shot", { kind: "screenshot", sizeBytes: 50 * MB })],
      [makeClip("small", { sizeBytes: 9.8 * MB })],
      [makeClip("edge", { sizeBytes: 9.9 * MB })],
      [makeClip("small", { sizeBytes: 2 * MB }), [1, 5]],
    ];
    for (const [clip, range] of shares) await runShare(clip, range);
    expect(bridge.calls.filter((c) => c.cmd === "copy_clips").map((c) => c.args)).toEqual([{ ids: ["shot"] }, { ids: ["small"] }]);
    expect(toasts()).toEqual([
      ["success", "toast.copiedShot", undefined],
      ["success", "share.fits", { size: "9,3 MB" }],
      ["success", "share.ready", undefined],
      ["success", "share.ready", undefined],
    ]);
    expect(bridge.calls.filter((c) => c.cmd === "share_begin").map((c) => (c.args as { key: string }).key)).toEqual(["edge-0-300-10", "small-10-50-10"]);
  });
});
