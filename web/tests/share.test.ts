import { beforeEach, describe, expect, it, vi } from "vitest";
import { shareClip } from "../src/editor/share";
import { useAppStore } from "../src/store/appStore";
import { bridge } from "./fakeBridge";
import { makeClip, makeSettings } from "./fixtures";

const initial = useAppStore.getState();
const toasts = () => useAppStore.getState().toasts.map((t) => [t.kind, t.title, t.vars]);

beforeEach(() => {
  bridge.reset();
  useAppStore.setState({ ...initial, settings: makeSettings({ discordLimitMb: 10 }) }, true);
});

describe("sharing a clip", () => {
  it("copies what already fits and refuses what needs encoding here", async () => {
    const MB = 1024 * 1024;
    // Each share reports with one toast; wait for it before the next (one share runs at a time).
    const shares: [ReturnType<typeof makeClip>, [number, number]?][] = [
      [makeClip("shot", { kind: "screenshot", sizeBytes: 50 * MB })],
      [makeClip("small", { sizeBytes: 9.8 * MB })],
      [makeClip("edge", { sizeBytes: 9.9 * MB })],
      [makeClip("small", { sizeBytes: 2 * MB }), [1, 5]],
    ];
    for (const [n, [clip, range]] of shares.entries()) {
      shareClip(clip, range);
      await vi.waitFor(() => expect(toasts()).toHaveLength(n + 1));
    }
    expect(bridge.calls.filter((c) => c.cmd === "copy_clips").map((c) => c.args)).toEqual([{ ids: ["shot"] }, { ids: ["small"] }]);
    expect(toasts()).toEqual([
      ["success", "toast.copiedShot", undefined],
      ["success", "share.fits", { size: "9,8 MB" }],
      ["error", "share.unsupported", undefined],
      ["error", "share.unsupported", undefined],
    ]);
  });
});
