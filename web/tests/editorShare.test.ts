import { beforeEach, describe, expect, it, vi } from "vitest";
import { useAppStore } from "../src/store/appStore";
import { runShare } from "../src/editor/share/share";
import { bridge } from "./fakeBridge";
import { makeClip, makeSettings } from "./fixtures";

const encoded: { written: number[]; calls: unknown[][]; fail?: unknown } = { written: [], calls: [] };

vi.mock("../src/editor/share/shareEncode", () => {
  class ShareEncodeError extends Error {
    key: string;
    constructor(key: string) {
      super(key);
      this.key = key;
    }
  }
  class Canceled extends Error {}
  return {
    ShareEncodeError,
    isCanceled: (e: unknown) => e instanceof Canceled,
    cancelEncode: () => {
      encoded.fail = new Canceled("canceled");
    },
    encodeShare: async (...args: unknown[]) => {
      encoded.calls.push(args);
      if (encoded.fail) throw encoded.fail;
      return encoded.written.shift() ?? 1;
    },
  };
});

const appInitial = useAppStore.getState();
const lastToast = () => useAppStore.getState().toasts.at(-1);

beforeEach(() => {
  bridge.reset();
  useAppStore.setState(appInitial, true);
  useAppStore.setState({ settings: makeSettings({ discordLimitMb: 10 }) });
  encoded.written = [];
  encoded.calls = [];
  encoded.fail = undefined;
  let n = 0;
  bridge.on("share_begin", () => ({ id: ++n, path: `/share/k/${n}.mp4`, sizeBytes: 0 }));
  bridge.on("share_finish", (args) => ({ id: null, path: `/share/k/${(args as { id: number }).id}.mp4`, sizeBytes: 9_000_000 }));
});

// The first share loads the encoder's modules (seconds on a busy machine);
// every case here gets far more time than Vitest's default 5 s.
describe("shareClip", { timeout: 60_000 }, () => {
  it.each([
    [9_850_000, "share.fits", 0],
    [9_850_001, "share.ready", 1],
    [0, "share.ready", 1],
  ])("a whole clip of %d bytes ends with %s after %d encodes", async (size, title, encodes) => {
    await runShare(makeClip("c1", { sizeBytes: size }));
    expect(lastToast()?.title).toBe(title);
    expect(encoded.calls).toHaveLength(encodes);
  });

  it("refuses a range too long for the limit and says how long may fit", async () => {
    await runShare(makeClip("c1", { durationMs: 400_000 }), [0, 311]);
    expect(lastToast()).toMatchObject({ title: "share.tooLong", vars: { limit: 10, seconds: 310 } });
    expect(bridge.callsOf("share_begin")).toHaveLength(0);
  });

  it("retries over the limit with a lower bitrate and accepts the third attempt", async () => {
    encoded.written = [12_000_000, 11_000_000, 10_500_000];
    await runShare(makeClip("c1", { sizeBytes: 50_000_000 }), [10, 40]);
    expect(encoded.calls).toHaveLength(3);
    expect(bridge.callsOf("export_abort")).toHaveLength(2);
    expect(bridge.callsOf("share_finish").map((c) => c.args)).toEqual([{ id: 3 }]);
    expect(bridge.callsOf("share_begin")[0].args).toEqual({ key: "c1-100-400-10", name: expect.any(String) });
    expect(encoded.calls[0][3]).toEqual({ start: 10, end: 40 });
    const first = (encoded.calls[0][2] as { videoBitrate: number }).videoBitrate;
    expect(first).toBeGreaterThan(0);
    expect(bridge.callsOf("share_copy").map((c) => c.args)).toEqual([{ path: "/share/k/3.mp4" }]);
    expect(lastToast()).toMatchObject({ kind: "success", title: "share.ready" });
  });

  it("reuses an earlier copy without encoding", async () => {
    bridge.on("share_begin", () => ({ id: null, path: "/share/k/done.mp4", sizeBytes: 5_000_000 }));
    await runShare(makeClip("c1", { sizeBytes: 50_000_000 }));
    expect(encoded.calls).toHaveLength(0);
    expect(bridge.callsOf("share_copy").map((c) => c.args)).toEqual([{ path: "/share/k/done.mp4" }]);
    expect(useAppStore.getState().toasts.some((t) => t.title === "share.preparing")).toBe(false);
  });

  it("shows one share at a time and tells a cancellation apart", async () => {
    encoded.fail = undefined;
    let release!: () => void;
    bridge.on("share_begin", () => new Promise((r) => (release = () => r({ id: 1, path: "/p", sizeBytes: 0 }))));
    const first = runShare(makeClip("c1", { sizeBytes: 50_000_000 }));
    await runShare(makeClip("c2", { sizeBytes: 50_000_000 }));
    expect(lastToast()?.title).toBe("share.busy");
    const preparing = useAppStore.getState().toasts.find((t) => t.title === "share.preparing")!;
    preparing.action!.run();
    await new Promise((r) => setTimeout(r, 0));
    release();
    await first;
    expect(lastToast()?.title).toBe("share.canceled");
    expect(useAppStore.getState().toasts.some((t) => t.title === "share.preparing")).toBe(false);
  });

  it("copies a screenshot as it is", async () => {
    await runShare(makeClip("s1", { kind: "screenshot" }));
    expect(bridge.callsOf("copy_clips").map((c) => c.args)).toEqual([{ ids: ["s1"] }]);
    expect(lastToast()?.title).toBe("toast.copiedShot");
  });
});
