import { beforeEach, describe, expect, it } from "vitest";
import type { AppSettings, Capabilities, GameSummary, RecorderStatus, UpdateState } from "../src/api/types";
import { translateUi } from "../src/i18n/translate";
import { formatBytes } from "../src/lib/format";
import { changeHotkey, chooseClipFolder, chooseClipLength, chooseQualityPreset, chooseStorageLimit } from "../src/lib/settingsActions";
import { currentPreset, isHotkeyTaken, withClipLength, withIdListed, type HotkeyName } from "../src/lib/settingsRules";
import { useAppStore } from "../src/store/appStore";
import {
  addCustomGame,
  bufferChoices,
  bufferMemoryMb,
  clipSizeBytes,
  diskShares,
  encoderLine,
  encoderList,
  gpuNames,
  recordedGames,
  recorderLine,
  sessionBytesPerHour,
  storageLimitLabel,
  updateBusy,
  updateDetail,
  updateStateText,
} from "../src/views/settings/rules";
import { filterSections, sectionIds } from "../src/views/settings/sections";
import { bridge } from "./fakeBridge";
import { makeSettings, offlineStatus } from "./fixtures";

const en = (key: string, vars?: Record<string, unknown>) => translateUi("en", key, vars);
const es = (key: string, vars?: Record<string, unknown>) => translateUi("es", key, vars);
const flush = () => new Promise((r) => setTimeout(r, 0));
const initial = useAppStore.getState();

describe("settings navigation search", () => {
  const names = (query: string, t = en) => filterSections(query, t).map((g) => [g.label, g.sections.map((s) => s.id)]);

  it("lists the eleven sections in their groups when the query is empty or blank", () => {
    expect(sectionIds).toEqual(["hotkeys", "recording", "session", "quality", "audio", "games", "autoclip", "storage", "import", "general", "about"]);
    for (const query of ["", "   "]) expect(names(query).flatMap(([, ids]) => ids)).toEqual(sectionIds);
  });

  it("matches labels and descriptions in the current language, in any case", () => {
    const cases: { query: string; t: typeof en; out: unknown[] }[] = [
      { query: "MeDaL", t: en, out: [["settings.group.storage", ["import"]]] },
      { query: " fps ", t: en, out: [["settings.group.recording", ["quality"]]] },
      { query: "teclas", t: es, out: [["settings.group.recording", ["hotkeys"]]] },
      { query: "hotkeys", t: es, out: [] },
      { query: "zzz", t: en, out: [] },
    ];
    for (const { query, t, out } of cases) expect(names(query, t), query).toEqual(out);
  });
});

describe("hotkey duplicates", () => {
  const hotkeys = { saveClip: "F8", screenshot: "", toggleRecording: "Ctrl+Alt+F9", toggleSession: "Ctrl+Alt+F10" };
  it.each<[HotkeyName, string, boolean]>([
    ["screenshot", "ctrl + alt + f9", true],
    ["screenshot", "F8", true],
    ["saveClip", "F8", false],
    ["toggleRecording", "Ctrl+Alt+F9", false],
    ["saveClip", "", false],
    ["saveClip", "F7", false],
    ["toggleSession", "Ctrl+Alt+F1", false],
  ])("%s ← %j taken: %s", (field, text, taken) => {
    expect(isHotkeyTaken(hotkeys, field, text)).toBe(taken);
  });

  it("never counts an empty hotkey as holding a key", () => {
    expect(isHotkeyTaken({ ...hotkeys, saveClip: "" }, "screenshot", " ")).toBe(false);
  });
});

describe("recording figures", () => {
  it("offers buffers no shorter than the clip and raises the buffer with a longer clip only", () => {
    expect(bufferChoices(300)).toEqual([300, 600]);
    expect(bufferChoices(30)).toEqual([30, 60, 120, 180, 300, 600]);
    const cases = [
      { buffer: 60, clip: 300, out: [300, 300] },
      { buffer: 300, clip: 30, out: [30, 300] },
      { buffer: 90, clip: 60, out: [60, 90] },
    ];
    for (const { buffer, clip, out } of cases) {
      const s = withClipLength(makeSettings({ recorder: { ...makeSettings().recorder, bufferSeconds: buffer } }), clip);
      expect([s.recorder.clipSeconds, s.recorder.bufferSeconds]).toEqual(out);
    }
  });

  it("estimates disk space per hour, clip size and buffer memory", () => {
    const hour = [8, 20, 30].map((mbps) => formatBytes(sessionBytesPerHour(mbps), "en-US"));
    expect(hour).toEqual(["3.6 GB", "8.6 GB", "12.8 GB"]);
    expect(formatBytes(sessionBytesPerHour(20), "es-ES")).toBe("8,6 GB");
    expect(formatBytes(clipSizeBytes(20, 30), "en-US")).toBe("73.2 MB");
    expect(bufferMemoryMb(20, 60)).toBe(150);
    expect(bufferMemoryMb(3, 60)).toBe(23);
  });

  it("finds the preset of the current values, or none", () => {
    const cases = [
      { v: [720, 30, 8], out: "light" },
      { v: [1080, 60, 20], out: "balanced" },
      { v: [1440, 60, 30], out: "high" },
      { v: [1080, 60, 25], out: null },
      { v: [1440, 120, 30], out: null },
    ];
    for (const { v, out } of cases) expect(currentPreset({ maxHeight: v[0], fps: v[1], bitrateMbps: v[2] })).toBe(out);
  });
});

describe("encoder line", () => {
  const caps = (encoders: string[]): Capabilities => ({
    gpus: [{ name: "GeForce", luid: 1, encoders }],
    displays: [],
    audioOutputs: [],
    audioInputs: [],
    osBuild: 22631,
  });
  const state = (patch: object) => ({ state: "idle" as const, game: null, encoder: null, message: null, session: null, ...patch });
  const cases: { name: string; status: RecorderStatus | null; out: string }[] = [
    { name: "software", status: { ...offlineStatus, connected: true, state: state({ softwareEncoder: true, encoder: "NVIDIA H.264 Encoder MFT" }) }, out: "CPU (no GPU encoder) · up to 720p30" },
    { name: "state's encoder", status: { ...offlineStatus, connected: true, state: state({ encoder: "NVIDIA HEVC Encoder MFT" }), capabilities: caps(["AMD x"]) }, out: "NVIDIA NVENC · HEVC" },
    { name: "first card's first", status: { ...offlineStatus, capabilities: caps(["Intel Quick Sync H.264", "AMD x"]) }, out: "Intel Quick Sync · H.264" },
    { name: "no card encoder", status: { ...offlineStatus, capabilities: caps([]) }, out: "Automatic" },
    { name: "no status", status: null, out: "Automatic" },
  ];
  it.each(cases)("$name", ({ status, out }) => expect(encoderLine(status, en)).toBe(out));
});

describe("storage, update and about lines", () => {
  it("splits the disk bar into clips and other files, never below zero", () => {
    const GB = 2 ** 30;
    const cases = [
      { s: { clipFolder: "", usedBytes: 100 * GB, freeBytes: 400 * GB, totalBytes: 1000 * GB }, out: { clips: 10, other: 50 } },
      { s: { clipFolder: "", usedBytes: 900 * GB, freeBytes: 400 * GB, totalBytes: 1000 * GB }, out: { clips: 90, other: 0 } },
      { s: { clipFolder: "", usedBytes: 5, freeBytes: 0, totalBytes: 0 }, out: { clips: 0, other: 0 } },
      { s: null, out: { clips: 0, other: 0 } },
    ];
    for (const { s, out } of cases) expect(diskShares(s)).toEqual(out);
  });

  it("labels the storage limits", () => {
    expect([null, 25, 1000].map((v) => storageLimitLabel(v, en))).toEqual(["No limit", "25 GB", "1 TB"]);
  });

  it("words every update state", () => {
    const cases: [UpdateState, string, boolean][] = [
      [{ state: "idle" }, "Checked automatically at startup and every few hours.", false],
      [{ state: "checking" }, "Checking for updates…", true],
      [{ state: "upToDate" }, "You have the latest version.", false],
      [{ state: "downloading", version: "1.2.0", progress: 0.456 }, "Downloading version 1.2.0… 46%", true],
      [{ state: "downloading", version: "1.2.0", progress: -1 }, "Downloading version 1.2.0…", true],
      [{ state: "ready", version: "1.2.0", notes: null }, "Version 1.2.0 is ready: it installs itself when you're not playing, or right now.", false],
      [{ state: "installing", version: "1.2.0" }, "Installing version 1.2.0: TALVO restarts in a few seconds.", true],
      [{ state: "error", message: "error sending request for url (https://updates.talvo.es/updates/latest.json)" }, "Couldn't check. It'll try again later.", false],
    ];
    for (const [state, text, busy] of cases) {
      expect(updateStateText(state, en)).toBe(text);
      expect(updateBusy(state)).toBe(busy);
      expect(updateDetail(state)).toBe(state.state === "error" ? state.message : undefined);
    }
  });

  it("describes the recorder link", () => {
    const st = (patch: Partial<RecorderStatus>): RecorderStatus => ({ ...offlineStatus, ...patch });
    const state = { state: "recording" as const, game: null, encoder: null, message: null, session: null };
    expect(recorderLine(null, en)).toBe("Recorder offline");
    expect(recorderLine(st({ connected: false, recorderVersion: "1.4.0", state }), en)).toBe("Recorder offline");
    expect(recorderLine(st({ connected: true, recorderVersion: "1.4.0", state }), en)).toBe("1.4.0 · Recording");
    expect(recorderLine(st({ connected: true, recorderVersion: null }), en)).toBe(" · Starting recorder…");
  });

  it("lists graphics cards and encoder labels once each, in order of first appearance", () => {
    const caps: Capabilities = {
      gpus: [
        { name: "RTX 4070", luid: 1, encoders: ["NVIDIA HEVC Encoder MFT", "NVIDIA H.264 Encoder MFT"] },
        { name: "RTX 4070", luid: 2, encoders: ["NVIDIA H.264 Encoder MFT"] },
        { name: "Arc A380", luid: 3, encoders: ["Intel Quick Sync Video H.264 Encoder MFT"] },
      ],
      displays: [],
      audioOutputs: [],
      audioInputs: [],
      osBuild: 22631,
    };
    expect(gpuNames(caps)).toBe("RTX 4070 · Arc A380");
    expect(encoderList(caps)).toBe("NVIDIA NVENC · HEVC, NVIDIA NVENC · H.264, Intel Quick Sync · H.264");
    expect(encoderList({ ...caps, gpus: [{ name: "x", luid: 1, encoders: [] }] })).toBe("—");
  });
});

describe("games", () => {
  it("adds a custom game under its executable's name", () => {
    const cases: { name: string; exe: string; out: unknown }[] = [
      { name: " Mi Juego ", exe: '"C:\\Games\\My Game\\MYGAME.EXE"', out: [{ id: "mygame", name: "Mi Juego", exe: "mygame.exe" }] },
      { name: "Mine", exe: "mygame", out: [{ id: "mygame", name: "Mine", exe: "mygame.exe" }] },
      { name: "Unix", exe: "/opt/games/Run.exe ", out: [{ id: "run", name: "Unix", exe: "run.exe" }] },
      { name: "Folder", exe: "C:\\Games\\", out: null },
      { name: "  ", exe: "game.exe", out: null },
      { name: "Quotes", exe: '""', out: null },
    ];
    for (const { name, exe, out } of cases) expect(addCustomGame([], name, exe), exe).toEqual(out);
  });

  it("replaces a game added again with the same executable and moves it to the end", () => {
    const list = [
      { id: "a", name: "A", exe: "a.exe" },
      { id: "b", name: "B", exe: "b.exe" },
    ];
    expect(addCustomGame(list, "A again", "A.exe")).toEqual([
      { id: "b", name: "B", exe: "b.exe" },
      { id: "a", name: "A again", exe: "a.exe" },
    ]);
  });

  it("leaves imported folders and the desktop out of the recorded games", () => {
    const g = (gameId: string): GameSummary => ({ gameId, gameName: gameId, count: 1, lastAt: 0, thumbnailPath: null, sizeBytes: 0 });
    expect(recordedGames([g("import:Medal"), g("cs2"), g("desktop"), g("lol")]).map((x) => x.gameId)).toEqual(["cs2", "lol"]);
  });

  it("appends an id once and removes every occurrence", () => {
    expect(withIdListed(["a"], "b", true)).toEqual(["a", "b"]);
    expect(withIdListed(["a", "b"], "b", true)).toEqual(["a", "b"]);
    expect(withIdListed(["b", "a", "b"], "b", false)).toEqual(["a"]);
  });
});

describe("settings changes through the store", () => {
  let sent: AppSettings[];

  beforeEach(() => {
    bridge.reset();
    useAppStore.setState(initial, true);
    useAppStore.setState({ settings: makeSettings() });
    sent = [];
    bridge.on("update_settings", (args) => {
      const settings = (args as { settings: AppSettings }).settings;
      sent.push(settings);
      return settings;
    });
  });

  it("refuses a hotkey another action holds with a toast and saves nothing", async () => {
    changeHotkey("screenshot", "ctrl + alt + f9");
    await flush();
    expect(sent).toEqual([]);
    expect(useAppStore.getState().toasts.map((t) => [t.kind, t.title, t.body])).toEqual([["error", "settings.hotkeys.taken", undefined]]);
  });

  it("saves a free hotkey, the same value again and a cleared one", async () => {
    changeHotkey("screenshot", "Shift+F7");
    changeHotkey("saveClip", "F8");
    changeHotkey("toggleSession", "");
    await flush();
    expect(sent.map((s) => s.recorder.hotkeys)).toEqual([
      { saveClip: "F8", screenshot: "Shift+F7", toggleRecording: "Ctrl+Alt+F9", toggleSession: "Ctrl+Alt+F10" },
      { saveClip: "F8", screenshot: "Shift+F7", toggleRecording: "Ctrl+Alt+F9", toggleSession: "Ctrl+Alt+F10" },
      { saveClip: "F8", screenshot: "Shift+F7", toggleRecording: "Ctrl+Alt+F9", toggleSession: "" },
    ]);
    expect(useAppStore.getState().toasts).toEqual([]);
  });

  it("sends the whole record with the clip length and the raised buffer in one save", async () => {
    chooseClipLength(300);
    await flush();
    expect(sent).toEqual([makeSettings({ recorder: { ...makeSettings().recorder, clipSeconds: 300, bufferSeconds: 300 } })]);
  });

  it("carries an earlier quick change into the next save", async () => {
    chooseQualityPreset("high");
    chooseClipLength(60);
    await flush();
    expect(sent).toHaveLength(2);
    expect([sent[1].recorder.maxHeight, sent[1].recorder.bitrateMbps, sent[1].recorder.clipSeconds]).toEqual([1440, 30, 60]);
  });

  it("saves a picked clip folder and nothing when the picker is cancelled", async () => {
    const answers: (string | null)[] = [null, "/mnt/games/Clips"];
    bridge.on("plugin:dialog|open", () => answers.shift());
    await chooseClipFolder("Clip folder");
    expect(sent).toEqual([]);
    await chooseClipFolder("Clip folder");
    expect(sent.map((s) => s.recorder.clipFolder)).toEqual(["/mnt/games/Clips"]);
    const asked = bridge.callsOf("plugin:dialog|open").map((c) => c.args);
    expect(asked[0]).toEqual({ options: { directory: true, multiple: false, title: "Clip folder", defaultPath: "/home/u/Videos/TALVO Clips" } });
  });

  it("asks before a storage limit that would delete clips, and saves only what was agreed", async () => {
    const gb = 2 ** 30;
    const previews: Record<number, object> = {
      25: { usedBytes: 42 * gb, limitBytes: 25 * gb, clips: 4003, bytes: 17.5 * gb, reachable: true },
      50: { usedBytes: 42 * gb, limitBytes: 50 * gb, clips: 0, bytes: 0, reachable: true },
      100: { usedBytes: 420 * gb, limitBytes: 100 * gb, clips: 0, bytes: 0, reachable: false },
    };
    bridge.on("storage_limit_preview", (args) => previews[(args as { limitGb: number }).limitGb]);
    const answer = async (agree: boolean) => {
      for (let i = 0; i < 50 && !useAppStore.getState().confirm; i++) await flush();
      const confirm = useAppStore.getState().confirm;
      expect(confirm).not.toBeNull();
      confirm?.resolve(agree);
    };
    // Cancelled: nothing saved, the select stays where it was.
    let choice = chooseStorageLimit(25, "25 GB");
    await answer(false);
    await choice;
    expect(sent).toEqual([]);
    expect(useAppStore.getState().settings?.storageLimitGb).toBeNull();
    // Agreed: saved, after the question said how many and how much.
    choice = chooseStorageLimit(25, "25 GB");
    for (let i = 0; i < 50 && !useAppStore.getState().confirm; i++) await flush();
    const asked = useAppStore.getState().confirm!;
    expect([asked.title, asked.body, asked.action]).toEqual([
      "settings.storage.limitAsk.title",
      "settings.storage.limitAsk.body",
      "settings.storage.limitAsk.action",
    ]);
    expect(es(asked.body, asked.vars)).toContain(`los 4003 más antiguos (${formatBytes(17.5 * gb, "es-ES")})`);
    expect(en(asked.body, asked.vars)).toContain(
      `Your clips take ${formatBytes(42 * gb, "es-ES")}. With a 25 GB limit, the next saved clip will delete the 4003 oldest ones for good (${formatBytes(17.5 * gb, "es-ES")})`,
    );
    await answer(true);
    await choice;
    // A limit that deletes nothing now (it fits, or nothing it may touch is
    // enough) and no limit at all are saved without a question.
    await chooseStorageLimit(50, "50 GB");
    await chooseStorageLimit(100, "100 GB");
    await chooseStorageLimit(null, "No limit");
    expect(sent.map((s) => s.storageLimitGb)).toEqual([25, 50, 100, null]);
    expect(bridge.callsOf("storage_limit_preview").map((c) => c.args)).toEqual([{ limitGb: 25 }, { limitGb: 25 }, { limitGb: 50 }, { limitGb: 100 }]);
  });

  it("saves no storage limit when what it would delete cannot be known", async () => {
    bridge.on("storage_limit_preview", () => Promise.reject("database is locked"));
    await chooseStorageLimit(25, "25 GB");
    expect(sent).toEqual([]);
    expect(useAppStore.getState().toasts.map((t) => [t.title, t.body])).toEqual([["toast.error", "database is locked"]]);
  });

  it("puts the folder back and shows the native text when the folder cannot be used", async () => {
    bridge.on("plugin:dialog|open", () => "/root/nope");
    bridge.on("update_settings", () => Promise.reject("No se puede usar esa carpeta: Permiso denegado"));
    await chooseClipFolder("Carpeta");
    await flush();
    const s = useAppStore.getState();
    expect(s.settings?.recorder.clipFolder).toBe("/home/u/Videos/TALVO Clips");
    expect(s.toasts.map((t) => [t.title, t.body])).toEqual([["toast.error", "No se puede usar esa carpeta: Permiso denegado"]]);
  });
});

describe("texts the pages use", () => {
  it("has every key in both languages", () => {
    const keys = [
      ...sectionIds.flatMap((id) => [`settings.${id}`]),
      "settings.storage.lead",
      "settings.hotkeys.taken",
      "common.seconds",
      "onboarding.ready.body",
    ];
    for (const key of keys) {
      expect(en(key), key).not.toBe(key);
      expect(es(key), key).not.toBe(key);
    }
    expect(en("common.seconds", { n: 5 })).toBe("5s");
    expect(es("common.seconds", { n: 5 })).toBe("5 s");
    expect(en("settings.storage.trashDays", { days: 30 })).toBe("30 days");
  });
});
