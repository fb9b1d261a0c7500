import { beforeEach, describe, expect, it } from "vitest";
import { shareClip } from "../src/editor/share";
import { useAppStore } from "../src/store/appStore";
import { bridge } from "./fakeBridge";
import { makeClip, makeSettings } from "./fixtures";

const initial = useAppStore.getState();
const settle = () => new Promise((r) => setTimeout(r, 20));
const toasts = () => useAppStore.getState().toasts.map((t) => [t.kind, t.title, t.vars]);

beforeEach(() => {
  bridge.reset();
  useAppStore.setState({ ...initial, settings: makeSettings({ discordLimitMb: 10 }) }, true);
});

describe("sharing a clip", () => {
  it("copies what already fits and refuses what needs encoding here", async () => {
    const MB = 1024 * 1024;
    shareClip(makeClip("shot", { kind: "screenshot", sizeBytes: 50 * MB }));
    await settle();
    shareClip(makeClip("small", { sizeBytes: 9.8 * MB }));
    await settle();
    shareClip(makeClip("edge", { sizeBytes: 9.9 * MB }));
    await settle();
    shareClip(makeClip("small", { sizeBytes: 2 * MB }), [1, 5]);
    await settle();
    expect(bridge.calls.filter((c) => c.cmd === "copy_clips").map((c) => c.args)).toEqual([{ ids: ["shot"] }, { ids: ["small"] }]);
    expect(toasts()).toEqual([
      ["success", "toast.copiedShot", undefined],
      ["success", "share.fits", { size: "9,8 MB" }],
      ["error", "share.unsupported", undefined],
      ["error", "share.unsupported", undefined],
    ]);
  });
});
