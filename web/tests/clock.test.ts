import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { clockNow, kClockTickMs, subscribeClock } from "../src/lib/clock";

describe("the shared clock", () => {
  beforeEach(() => {
    vi.useFakeTimers();
    vi.setSystemTime(new Date("2026-03-01T10:00:00Z"));
  });
  afterEach(() => vi.useRealTimers());

  it("runs one timer for every listener and stops with the last", () => {
    const heard: string[] = [];
    const stops = ["a", "b", "c"].map((name) => subscribeClock(() => heard.push(name)));
    expect(vi.getTimerCount()).toBe(1);
    const start = clockNow();
    vi.advanceTimersByTime(kClockTickMs * 2);
    expect(heard).toEqual(["a", "b", "c", "a", "b", "c"]);
    // Every listener reads the same time: the one of the last tick.
    expect(clockNow()).toBe(start + 2 * kClockTickMs);
    vi.advanceTimersByTime(kClockTickMs / 2);
    expect(clockNow()).toBe(start + 2 * kClockTickMs);
    stops[0]();
    stops[1]();
    expect(vi.getTimerCount()).toBe(1);
    stops[2]();
    expect(vi.getTimerCount()).toBe(0);
    // Idle, it reads the true time.
    vi.advanceTimersByTime(60_000);
    expect(clockNow()).toBe(Date.now());
  });
});
