import { describe, expect, it } from "vitest";
import { frameSecondsFromSizes, paintedBitrate } from "../src/editor/media/frameTiming";

describe("frames drawn on a canvas and the encoder's idea of their length", () => {
  it.each([
    // The first frame is a key frame and says nothing; the others show the length believed.
    ["frames held to a second's worth of bits", [40_000, 9_800, 11_200, 10_400, 12_100, 9_900], 1],
    ["frames held to 1/30 s worth of bits", [40_000, 480, 512, 430, 505, 470], 0],
    ["one large frame among small ones is not enough", [40_000, 480, 12_000, 430, 505, 470], 0],
    ["too few frames to tell", [40_000, 9_800], 0],
    ["nothing came out", [], 0],
  ])("%s", (_what, sizes, seconds) => {
    expect(frameSecondsFromSizes(sizes)).toBe(seconds);
  });

  it("asks for a frame's share of the rate when each frame is taken to last a second, and leaves it otherwise", () => {
    // At 60 fps a frame believed to last a second must be asked 1/60 of the rate, so the file gets the rate.
    expect(paintedBitrate(9_953_280, 60, 1)).toBe(165_888);
    expect(paintedBitrate(6_000_000, 30, 1)).toBe(200_000);
    expect(paintedBitrate(9_953_280, 60, 0)).toBe(9_953_280);
    // Never asks for less than the encoder takes.
    expect(paintedBitrate(50_000, 60, 1)).toBe(2_000);
  });
});
