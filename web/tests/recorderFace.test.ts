import { describe, expect, it } from "vitest";
import type { RecorderStatus, StateEvent } from "../src/api/types";
import { translateUi } from "../src/i18n/translate";
import { encoderValue, micValue, perfLine, sessionAction, sessionMeta, statusFace, targetHint } from "../src/views/titlebar/recorderFace";
import { makeSettings } from "./fixtures";

const t = (key: string, vars?: Record<string, string | number>) => translateUi("en", key, vars);

function status(state: Partial<StateEvent> | null, patch: Partial<RecorderStatus> = {}): RecorderStatus {
  return {
    connected: true,
    recorderVersion: "1.0.0",
    state: state && { state: "idle", game: null, encoder: null, softwareEncoder: false, message: null, session: null, ...state },
    capabilities: null,
    perf: null,
    lastError: null,
    ...patch,
  };
}

const game = (id: string, name = "Counter-Strike 2") => ({ id, name, exe: "cs2.exe", pid: 1 });
const session = { startedAt: 0, auto: false, game: null, path: null, bytes: 0, part: 1 };

describe("recorder status button", () => {
  it("reads the first matching row", () => {
    const cases: [RecorderStatus | null, [string, string, string]][] = [
      [null, ["rec-status__dot rec-status__dot--error", "Recorder offline", "TALVO"]],
      [status({ state: "recording" }, { connected: false }), ["rec-status__dot rec-status__dot--error", "Recorder offline", "TALVO"]],
      [status({ state: "recording", game: game("cs2") }), ["rec-dot", "Recording", "Counter-Strike 2"]],
      [status({ state: "recording", game: game("desktop", "x") }), ["rec-dot", "Recording", "Desktop"]],
      [status({ state: "recording" }), ["rec-dot", "Recording", "Recording"]],
      [status({ state: "paused" }), ["rec-status__dot rec-status__dot--paused", "Record with TALVO", "Recording paused"]],
      // During a full recording the recorder's own state still decides the row (the REC button shows the recording).
      [status({ state: "paused", session }), ["rec-status__dot rec-status__dot--paused", "Record with TALVO", "Recording paused"]],
      [status({ state: "idle", session }), ["rec-status__dot", "Record with TALVO", "Waiting for a game"]],
      [status({ state: "recording", game: game("cs2"), session }), ["rec-dot", "Recording", "Counter-Strike 2"]],
      [status({ state: "paused", session }, { connected: false }), ["rec-status__dot rec-status__dot--error", "Recorder offline", "TALVO"]],
      [status({ state: "error" }), ["rec-status__dot rec-status__dot--error", "Recorder error", ""]],
      [status({ state: "idle" }), ["rec-status__dot", "Record with TALVO", "Waiting for a game"]],
      [status(null), ["rec-status__dot", "Record with TALVO", "Starting recorder…"]],
    ];
    for (const [s, [dot, label, value]] of cases) expect(statusFace(s, t), JSON.stringify(s?.state)).toEqual({ dot, label, value });
  });
});

describe("record popover values", () => {
  it("promises recording by itself only while background recording is on", () => {
    const on = makeSettings();
    const off = makeSettings();
    off.recorder.recordingEnabled = false;
    const auto = "Open a game and TALVO will start recording on its own.";
    const paused = "Recording is paused: switch on “Record with TALVO” to record your games again.";
    expect(targetHint(status({ state: "idle" }), on, t)).toBe(auto);
    expect(targetHint(status({ state: "paused" }), on, t)).toBe(paused);
    // Switched off: the page knows before the recorder's next state arrives.
    expect(targetHint(status({ state: "idle" }), off, t)).toBe(paused);
    expect(targetHint(null, off, t)).toBe(paused);
    expect(targetHint(null, on, t)).toBe(auto);
  });

  it("names the microphone, falling back to the system default", () => {
    const settings = makeSettings();
    const caps = { gpus: [], displays: [], audioInputs: [{ id: "m1", name: "Headset", isDefault: false }], audioOutputs: [], osBuild: 1 };
    expect(micValue(settings, status(null), t)).toBe("System default");
    settings.recorder.audio.micDevice = "m1";
    expect(micValue(settings, status(null, { capabilities: caps }), t)).toBe("Headset");
    settings.recorder.audio.micDevice = "gone";
    expect(micValue(settings, status(null, { capabilities: caps }), t)).toBe("System default");
    settings.recorder.audio.micEnabled = false;
    expect(micValue(settings, status(null), t)).toBe("Off");
  });

  it("labels the encoder in use, else the first GPU encoder, else a dash", () => {
    const caps = { gpus: [{ name: "GPU", luid: 1, encoders: ["AMD HEVC Encoder"] }], displays: [], audioInputs: [], audioOutputs: [], osBuild: 1 };
    expect(encoderValue(status({ encoder: "NVIDIA H.264 Encoder MFT" }))).toBe("NVIDIA NVENC · H.264");
    expect(encoderValue(status({}, { capabilities: caps }))).toBe("AMD AMF · HEVC");
    expect(encoderValue(status(null))).toBe("—");
  });

  it("shows performance only while recording, with dots whatever the language", () => {
    const perf = { captureFps: 59.6, encodeFps: 60, encodeLatencyMs: 4.26, droppedFrames: 0, bufferMb: 100, bufferSeconds: 59.5 };
    expect(perfLine(status({ state: "recording" }, { perf }), (k, v) => translateUi("es", k, v))).toBe("60 fps · 4.3 ms · buffer 60 s");
    expect(perfLine(status({ state: "paused" }, { perf }), t)).toBe(null);
    expect(perfLine(status({ state: "recording" }), t)).toBe(null);
  });

  it("describes the session: size, part after the first, file name or waiting", () => {
    const base = { startedAt: 0, auto: false, game: null };
    expect(sessionMeta({ ...base, path: null, bytes: 0, part: 1 }, "en-US", t)).toBe("0 B · Waiting for the first frame…");
    expect(sessionMeta({ ...base, path: "C:\\Clips\\cs2\\session.mp4", bytes: 1536, part: 3 }, "en-US", t)).toBe("1.5 KB · part 3 · session.mp4");
    expect(sessionMeta({ ...base, path: "/home/p/s/a.mp4", bytes: 10, part: 1 }, "en-US", t)).toBe("10 B · a.mp4");
  });
});

describe("the full-recording button", () => {
  it("starts only when connected and not paused, and always stops", () => {
    const cases: [RecorderStatus | null, { enabled: boolean; paused: boolean }][] = [
      [null, { enabled: false, paused: false }],
      [status({ state: "idle" }, { connected: false }), { enabled: false, paused: false }],
      [status({ state: "idle" }), { enabled: true, paused: false }],
      [status({ state: "recording" }), { enabled: true, paused: false }],
      [status({ state: "paused" }), { enabled: false, paused: true }],
      [status({ state: "paused", session }), { enabled: true, paused: false }],
      [status(null), { enabled: true, paused: false }],
    ];
    for (const [s, want] of cases) expect(sessionAction(s), JSON.stringify(s?.state)).toEqual(want);
  });
});
