import { beforeEach, describe, expect, it, vi } from "vitest";
import { useAppStore } from "../src/store/appStore";
import { runShare, shareProgressBody } from "../src/editor/share/share";
import { nextShareStep, type SharePlan } from "../src/editor/share/sharePlan";
import { workQuery } from "../src/lib/lostWork";
import { bridge } from "./fakeBridge";
import { makeClip, makeSettings } from "./fixtures";

const encoded: {
  written: number[];
  calls: unknown[][];
  fail?: unknown;
  during?: (progress: (fraction: number) => void) => void;
} = { written: [], calls: [] };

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
      encoded.during?.(args[5] as (fraction: number) => void);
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
  encoded.during = undefined;
  let n = 0;
  bridge.on("media_open", () => ({ handle: 99, size: 1 }));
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

  it("makes an over-limit copy again lighter and hands out only the one that fits, with its measured size", async () => {
    encoded.written = [12_000_000, 9_500_000];
    bridge.on("share_finish", (args) => ({ id: null, path: `/share/k/${(args as { id: number }).id}.mp4`, sizeBytes: 9_400_000 }));
    await runShare(makeClip("c1", { sizeBytes: 50_000_000 }), [10, 40]);
    expect(encoded.calls).toHaveLength(2);
    expect(bridge.callsOf("export_abort").map((c) => c.args)).toEqual([{ id: 1 }]);
    expect(bridge.callsOf("share_finish").map((c) => c.args)).toEqual([{ id: 2 }]);
    // An earlier copy over the limit is never reused.
    expect(bridge.callsOf("share_begin")[0].args).toEqual({ key: "c1-100-400-10", name: expect.any(String), maxBytes: 9_850_000 });
    expect(encoded.calls[0][3]).toEqual({ start: 10, end: 40 });
    const [first, second] = encoded.calls.map((c) => (c[2] as SharePlan).videoBitrate);
    expect(second).toBeLessThan(first);
    expect(bridge.callsOf("share_copy").map((c) => c.args)).toEqual([{ path: "/share/k/2.mp4" }]);
    // The size shown is the one measured on the disk (9,400,000 bytes; binary megabytes).
    expect(lastToast()).toMatchObject({ kind: "success", title: "share.ready", body: "9 MB · 720p30" });
  });

  it("refuses, with nothing on the clipboard and no work file, when even the lightest rung does not fit", async () => {
    encoded.written = Array(20).fill(45_000_000);
    await runShare(makeClip("c1", { sizeBytes: 50_000_000 }), [0, 20]);
    const rungs = encoded.calls.map((c) => `${(c[2] as SharePlan).height}p${(c[2] as SharePlan).fps}`);
    expect(rungs).toEqual(["720p60", "720p30", "540p30", "480p30", "360p30"]);
    expect(bridge.callsOf("export_abort")).toHaveLength(5);
    expect(bridge.callsOf("share_finish")).toHaveLength(0);
    expect(bridge.callsOf("share_copy")).toHaveLength(0);
    expect(bridge.callsOf("copy_clips")).toHaveLength(0);
    expect(lastToast()).toMatchObject({ kind: "error", title: "share.tooBig", vars: { limit: 10 } });
    expect(useAppStore.getState().toasts.some((t) => t.title === "share.preparing" || t.title === "share.refitting")).toBe(false);
  });

  it("does not announce a copy that measures over the limit on the disk", async () => {
    encoded.written = [9_000_000, 9_000_000];
    let finishes = 0;
    bridge.on("share_finish", (args) => ({ id: null, path: `/share/k/${(args as { id: number }).id}.mp4`, sizeBytes: ++finishes === 1 ? 10_000_000 : 9_000_000 }));
    await runShare(makeClip("c1", { sizeBytes: 50_000_000 }), [0, 20]);
    expect(encoded.calls).toHaveLength(2);
    expect(bridge.callsOf("share_copy").map((c) => c.args)).toEqual([{ path: "/share/k/2.mp4" }]);
    expect(lastToast()).toMatchObject({ title: "share.ready", body: "8,6 MB · 720p60" });
  });

  it("shows the percentage and the time left while encoding, and notes the work while it runs", async () => {
    const seen: (string | undefined)[] = [];
    const notes: string[] = [];
    encoded.written = [9_000_000];
    encoded.during = (progress) => {
      progress(0.5);
      seen.push(useAppStore.getState().toasts.find((t) => t.title === "share.preparing")?.body);
      notes.push(workQuery());
    };
    await runShare(makeClip("c1", { sizeBytes: 50_000_000 }), [0, 20]);
    expect(seen[0]).toMatch(/^720p60 · 10 MB · 50 % · Quedan \d+:\d\d$/);
    expect(notes).toEqual(["?work=share"]);
    expect(workQuery()).toBe("");
  });

  it.each([
    ["a copy that fits", [0, 20] as [number, number], 50_000_000],
    ["a whole clip that already fits", undefined, 5_000_000],
  ])("says that the file is gone for %s, and copies or encodes nothing", async (_label, range, size) => {
    bridge.on("media_open", () => Promise.reject("El archivo ya no está en el disco: /c1.mp4"));
    await runShare(makeClip("c1", { sizeBytes: size }), range);
    expect(lastToast()).toMatchObject({ kind: "error", title: "share.failed", body: "El archivo ya no está en el disco: /c1.mp4" });
    expect(bridge.callsOf("copy_clips")).toHaveLength(0);
    expect(bridge.callsOf("share_begin")).toHaveLength(0);
    expect(encoded.calls).toHaveLength(0);
  });

  it("stops between two encodes when cancelled there", async () => {
    encoded.written = [45_000_000];
    bridge.on("export_abort", () => {
      useAppStore.getState().toasts.find((t) => t.title === "share.preparing")!.action!.run();
      return null;
    });
    await runShare(makeClip("c1", { sizeBytes: 50_000_000 }), [0, 20]);
    expect(encoded.calls).toHaveLength(1);
    expect(bridge.callsOf("share_begin")).toHaveLength(1);
    expect(lastToast()?.title).toBe("share.canceled");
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
    const preparing = await vi.waitFor(() => {
      const notice = useAppStore.getState().toasts.find((t) => t.title === "share.preparing");
      if (!notice) throw new Error("no progress notice yet");
      return notice;
    });
    preparing.action!.run();
    await new Promise((r) => setTimeout(r, 0));
    release();
    await first;
    expect(lastToast()?.title).toBe("share.canceled");
    // The session begun after the cancel is thrown away, nothing encoded.
    expect(bridge.callsOf("export_abort").map((c) => c.args)).toEqual([{ id: 1 }]);
    expect(encoded.calls).toHaveLength(0);
    expect(useAppStore.getState().toasts.some((t) => t.title === "share.preparing")).toBe(false);
  });

  it("copies a screenshot as it is", async () => {
    await runShare(makeClip("s1", { kind: "screenshot" }));
    expect(bridge.callsOf("copy_clips").map((c) => c.args)).toEqual([{ ids: ["s1"] }]);
    expect(lastToast()?.title).toBe("toast.copiedShot");
  });
});

describe("the ladder of a copy over its limit", () => {
  // 20 s of a 1280x720, 60 fps clip at 10 MB: the planner's first rung is
  // 720p60 at 3,552,000 bit/s; 1080 rungs are above the source.
  const source = { width: 1280, height: 720, fps: 60 };
  const limit = 10_000_000;
  const p720p60: SharePlan = { width: 1280, height: 720, fps: 60, videoBitrate: 3_552_000, audioBitrate: 128_000 };
  const at = (plan: Partial<SharePlan>) => ({ ...p720p60, ...plan });
  it.each<[string, { plan: SharePlan; bytes: number }[], ReturnType<typeof nextShareStep>]>([
    ["a copy at the limit's 98.5 % is taken", [{ plan: p720p60, bytes: 9_850_000 }], { kind: "accept" }],
    [
      "a small overshoot: the same rung, the bitrate scaled by it",
      [{ plan: p720p60, bytes: 11_000_000 }],
      { kind: "retry", plan: at({ videoBitrate: 2_822_225 }) },
    ],
    [
      "an encoder that ignores the rate: the scaled bitrate is under the least bits per pixel, so a lower frame rate",
      [{ plan: p720p60, bytes: 45_000_000 }],
      { kind: "retry", plan: at({ fps: 30, videoBitrate: 691_200 }) },
    ],
    [
      "still over after the correction: the next rung down, asking the corrected rate",
      [
        { plan: p720p60, bytes: 11_000_000 },
        { plan: at({ videoBitrate: 2_822_225 }), bytes: 10_500_000 },
      ],
      { kind: "retry", plan: at({ fps: 30, videoBitrate: 2_349_166 }) },
    ],
    [
      "after the frame rate, the size",
      [{ plan: at({ fps: 30, videoBitrate: 691_200 }), bytes: 22_000_000 }, { plan: at({ fps: 30, videoBitrate: 691_200 }), bytes: 22_000_000 }],
      { kind: "retry", plan: { width: 960, height: 540, fps: 30, videoBitrate: 388_800, audioBitrate: 128_000 } },
    ],
    [
      "an encoder that did not follow a correction gets none on the next rung",
      [
        { plan: p720p60, bytes: 22_000_000 },
        { plan: at({ videoBitrate: 1_411_090 }), bytes: 21_500_000 },
        { plan: at({ fps: 30, videoBitrate: 691_200 }), bytes: 12_000_000 },
      ],
      { kind: "retry", plan: { width: 960, height: 540, fps: 30, videoBitrate: 503_424, audioBitrate: 128_000 } },
    ],
    ["the lowest rung over the limit: refused", [{ plan: { width: 640, height: 360, fps: 30, videoBitrate: 172_800, audioBitrate: 128_000 }, bytes: 11_000_000 }, { plan: { width: 640, height: 360, fps: 30, videoBitrate: 172_800, audioBitrate: 128_000 }, bytes: 11_000_000 }], { kind: "refuse" }],
    ["an empty file is no copy", [{ plan: p720p60, bytes: 0 }], { kind: "refuse" }],
  ])("%s", (_label, attempts, step) => {
    expect(nextShareStep(source, limit, attempts)).toEqual(step);
  });

  it("steps a 1080p60 copy down to 1080p30 before any smaller frame", () => {
    const plan = { width: 1920, height: 1080, fps: 60, videoBitrate: 12_138_666, audioBitrate: 128_000 };
    expect(nextShareStep({ width: 1920, height: 1080, fps: 60 }, 50_000_000, [{ plan, bytes: 200_000_000 }])).toEqual({
      kind: "retry",
      plan: { ...plan, fps: 30, videoBitrate: 2_652_298 },
    });
  });

  it.each([
    [0, 0, "720p60 · 10 MB"],
    [0.01, 500, "720p60 · 10 MB · 1 %"],
    [0.5, 30_000, "720p60 · 10 MB · 50 % · Quedan 0:30"],
  ])("the progress body at %d after %d ms", (fraction, elapsed, body) => {
    expect(shareProgressBody("es", p720p60, 10, fraction, elapsed)).toBe(body);
  });
});
