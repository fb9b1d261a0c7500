import { describe, expect, it } from "vitest";
import { translateUi } from "../src/i18n/translate";
import {
  clipDisplayName,
  dayKey,
  dayLabel,
  encoderLabel,
  formatBytes,
  formatDate,
  formatDuration,
  formatDurationPrecise,
  formatRelativeTime,
  formatSeconds,
} from "../src/lib/format";
import { plainName } from "../src/lib/bidi";
import { makeClip } from "./fixtures";

const t = (key: string, vars?: Record<string, unknown>) => translateUi("en", key, vars);

describe("lengths and sizes", () => {
  it("formats durations, rounding halves up and reading negatives as zero", () => {
    const cases: [number, string][] = [
      [0, "0:00"], [65_400, "1:05"], [59_500, "1:00"], [59_499, "0:59"], [3_599_500, "1:00:00"],
      [3_661_000, "1:01:01"], [-5_000, "0:00"], [36_000_000, "10:00:00"],
    ];
    for (const [ms, text] of cases) expect(formatDuration(ms), String(ms)).toBe(text);
  });

  it("formats precise durations by cutting to the tenth", () => {
    const cases: [number, string][] = [[65_432, "1:05.4"], [999, "0:00.9"], [59_999, "0:59.9"], [-1, "0:00.0"], [3_600_050, "1:00:00.0"]];
    for (const [ms, text] of cases) expect(formatDurationPrecise(ms), String(ms)).toBe(text);
  });

  it("formats clip lengths in seconds and minutes", () => {
    const cases: [number, string][] = [[45, "45 s"], [60, "1 min"], [90, "1 min 30 s"], [300, "5 min"], [0, "0 s"]];
    for (const [s, text] of cases) expect(formatSeconds(s)).toBe(text);
  });

  it("formats byte sizes in 1024 steps with at most one decimal", () => {
    const cases: [number, string, string][] = [
      [0, "en-US", "0 B"], [1023, "en-US", "1,023 B"], [1023, "es-ES", "1023 B"], [1024, "en-US", "1 KB"], [1536, "en-US", "1.5 KB"],
      [1536, "es-ES", "1,5 KB"], [99.96 * 1024, "en-US", "100 KB"], [157_286_400, "en-US", "150 MB"],
      [5 * 1024 ** 5, "en-US", "5,120 TB"], [1.25 * 1024 ** 3, "en-US", "1.3 GB"],
    ];
    for (const [bytes, locale, text] of cases) expect(formatBytes(bytes, locale), `${bytes} ${locale}`).toBe(text);
  });
});

describe("names", () => {
  it("names clips by title, kind, trigger, last marker and game", () => {
    const cases: [Parameters<typeof makeClip>[1], string][] = [
      [{ title: "My ace" }, "My ace"],
      [{ title: "", gameId: "desktop", gameName: null, markers: [{ kind: "k", label: "Ace", offsetMs: 1 }] }, "Ace · Desktop"],
      [{ kind: "screenshot", gameId: null, gameName: null }, "Screenshots"],
      [{ kind: "screenshot" }, "Counter-Strike 2 screenshot"],
      [{ trigger: "session" }, "Counter-Strike 2 session"],
      [{ trigger: "session", gameId: null, gameName: null }, "Full recording"],
      [{ markers: [{ kind: "a", label: "First", offsetMs: 1 }, { kind: "b", label: "Triple", offsetMs: 2 }] }, "Triple · Counter-Strike 2"],
      [{ gameId: null, gameName: null, markers: [{ kind: "a", label: "Solo", offsetMs: 1 }] }, "Solo"],
      [{}, "Counter-Strike 2 clip"],
      [{ gameId: null, gameName: null }, "Untitled clip"],
    ];
    for (const [patch, name] of cases) expect(clipDisplayName(makeClip("c", patch), t), JSON.stringify(patch)).toBe(name);
  });

  it("labels encoders by vendor and codec", () => {
    const cases: [string, string][] = [
      ["NVIDIA H.264 Encoder MFT", "NVIDIA NVENC · H.264"],
      ["H264 Encoder MFT", "H264 Encoder"],
      ["Intel® Quick Sync Video H.265 Encoder MFT", "Intel Quick Sync · HEVC"],
      ["AMDh265Encoder", "AMD AMF · HEVC"],
      ["NVIDIA AV1 Encoder", "NVIDIA NVENC · AV1"],
      ["Radeon thing", "AMD AMF · H.264"],
      ["Some mft", "Some"],
      ["x264", "x264"],
    ];
    for (const [name, label] of cases) expect(encoderLabel(name), name).toBe(label);
  });
});

describe("times", () => {
  const now = new Date(2026, 5, 15, 12, 0, 0).getTime();

  it("phrases relative times and falls back to the date from a week on", () => {
    const cases: [number, string][] = [
      [0, "now"],
      [-30_000, "30 seconds ago"],
      [-59_999, "59 seconds ago"],
      [-90_000, "1 minute ago"],
      [-7_200_000, "2 hours ago"],
      [-86_400_000, "yesterday"],
      [-3 * 86_400_000, "3 days ago"],
      [-604_800_000, formatDate(now - 604_800_000, "en-US")],
    ];
    for (const [delta, text] of cases) expect(formatRelativeTime(now + delta, "en-US", now), String(delta)).toBe(text);
    expect(formatRelativeTime(now - 86_400_000, "es-ES", now)).toBe("ayer");
  });

  it("labels days as today, yesterday or the long date", () => {
    const label = (time: number) => dayLabel(time, "en-US", "Today", "Yesterday", now);
    expect(label(new Date(2026, 5, 15, 0, 0).getTime())).toBe("Today");
    expect(label(new Date(2026, 5, 14, 0, 0).getTime())).toBe("Yesterday");
    expect(label(new Date(2026, 5, 13, 23, 59).getTime())).toBe("Saturday, June 13");
    expect(label(new Date(2025, 11, 31, 10, 0).getTime())).toBe("Wednesday, December 31, 2025");
  });

  it("keys days without leading zeros and months from zero", () => {
    expect(dayKey(new Date(2026, 0, 5, 10).getTime())).toBe("2026-0-5");
  });
});

describe("names with bidirectional controls", () => {
  const rlo = "\u202e";
  it("leaves every control out and nothing else", () => {
    const cases: [string, string][] = [
      [`clip${rlo}gnp.exe`, "clipgnp.exe"],
      ["\u202a\u202b\u202c\u202d\u202e\u2066\u2067\u2068\u2069\u200e\u200f\u061c", ""],
      ["Counter-Strike 2", "Counter-Strike 2"],
      ["مرحبا world", "مرحبا world"],
      ["a\u200db\u00a0c", "a\u200db\u00a0c"],
    ];
    for (const [name, shown] of cases) expect(plainName(name), JSON.stringify(name)).toBe(shown);
  });

  it("never reorders a clip's name or the sentence it is put in", () => {
    const game = `clip${rlo}gnp.exe`;
    expect(clipDisplayName(makeClip("a", { gameId: "x", gameName: game, title: null }), t)).toBe("clipgnp.exe clip");
    expect(clipDisplayName(makeClip("b", { title: `${rlo}4pm.exe` }), t)).toBe("4pm.exe");
    expect(translateUi("es", "library.sessionOf", { game })).toBe("Sesión de clipgnp.exe");
    expect(translateUi("en", "toast.trashed", { count: `3${rlo}` })).toBe("3 moved to trash");
  });
});
