import { beforeEach, describe, expect, it, vi } from "vitest";
import { shareClip } from "../src/editor/share";
import { useAppStore } from "../src/store/appStore";
import { bridge } from "./fakeBridge";
import { makeClip, makeSettings } from "./fixtures";

const initial = useAppStore.getState();
// Each share ends in one toast: wait for it, not for a fixed time, since the
// encoder's chunk may take a while to load on a busy machine.
const settle = (toastCount: number) => vi.waitFor(() => expect(useAppStore.getState().toasts).toHaveLength(toastCount), { timeout: 5000 });
const toasts = () => useAppStore.getState().toasts.map((t) => [t.kind, t.title, t.vars]);

beforeEach(() => {
  bridge.reset();
  useAppStore.setState({ ...initial, settings: makeSettings({ discordLimitMb: 10 }) }, true);
});

describe("sharing a clip", () => {
  it("copies what already fits and refuses what needs encoding here", async () => {
    const MB = 1024 * 1024;
    shareClip(makeClip("shot", { kind: "screenshot", sizeBytes: 50 * MB }));
    await settle(1);
    shareClip(makeClip("small", { sizeBytes: 9.8 * MB }));
    await settle(2);
    shareClip(makeClip("edge", { sizeBytes: 9.9 * MB }));
    await settle(3);
    shareClip(makeClip("small", { sizeBytes: 2 * MB }), [1, 5]);
    await settle(4);
    expect(bridge.calls.filter((c) => c.cmd === "copy_clips").map((c) => c.args)).toEqual([{ ids: ["shot"] }, { ids: ["small"] }]);
    expect(toasts()).toEqual([
      ["success", "toast.copiedShot", undefined],
      ["success", "share.fits", { size: "9,8 MB" }],
      ["error", "share.unsupported", undefined],
      ["error", "share.unsupported", undefined],
    ]);
  });
});
