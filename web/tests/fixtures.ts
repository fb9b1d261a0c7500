import type { AppSettings, Clip, RecorderStatus } from "../src/api/types";

export function makeClip(id: string, patch: Partial<Clip> = {}): Clip {
  return {
    id,
    kind: "clip",
    path: `/clips/${id}.mp4`,
    thumbnailPath: null,
    createdAt: 1_700_000_000_000,
    durationMs: 30_000,
    width: 1920,
    height: 1080,
    fps: 60,
    sizeBytes: 1_000_000,
    audioTracks: 2,
    gameId: "cs2",
    gameName: "Counter-Strike 2",
    trigger: "hotkey",
    markers: [],
    title: null,
    favorite: false,
    deletedAt: null,
    ...patch,
  };
}

export function makeSettings(patch: Partial<AppSettings> = {}): AppSettings {
  return {
    language: "es",
    launchAtStartup: true,
    startMinimized: false,
    closeToTray: true,
    notifications: true,
    overlay: true,
    overlayCorner: "topRight",
    discordLimitMb: 10,
    accent: "amber",
    autoUpdate: true,
    storageLimitGb: null,
    trashDays: 30,
    libraryFolders: [],
    onboardingDone: true,
    recorder: {
      recordingEnabled: true,
      clipFolder: "/home/u/Videos/TALVO Clips",
      clipSeconds: 30,
      bufferSeconds: 60,
      fps: 60,
      bitrateMbps: 20,
      maxHeight: 1080,
      recordDesktopWithoutGame: false,
      hotkeys: { saveClip: "F8", screenshot: "F7", toggleRecording: "Ctrl+Alt+F9", toggleSession: "Ctrl+Alt+F10" },
      audio: { systemEnabled: true, systemDevice: null, systemVolume: 100, micEnabled: true, micDevice: null, micVolume: 100 },
      autoClip: { enabled: true, preSeconds: 10, postSeconds: 3, disabledGames: [] },
      customGames: [],
      disabledGames: [],
      soundAlerts: true,
      language: "es",
      autoSession: false,
    },
    ...patch,
  };
}

export const offlineStatus: RecorderStatus = {
  connected: false,
  recorderVersion: null,
  state: null,
  capabilities: null,
  perf: null,
  lastError: null,
};
