// The palette's list: clip results first, then the go-to entries that match.
import type { LibraryView } from "../../api/types";
import type { SettingsSection } from "../../store/appStore";

/** How long typing must pause before the palette searches. */
export const kSearchDelayMs = 90;
/** At most this many clips are listed whatever the library holds. */
export const kMaxClipResults = 8;

export type GotoTarget =
  | { kind: "view"; view: LibraryView }
  | { kind: "games" }
  | { kind: "settings"; section: SettingsSection };

export interface GotoEntry {
  key: string;
  icon: string;
  label: string;
  meta: string;
  target: GotoTarget;
}

export const paletteViews: readonly { view: LibraryView; icon: string }[] = [
  { view: "all", icon: "clapperboard" },
  { view: "auto", icon: "zap" },
  { view: "sessions", icon: "film" },
  { view: "screenshots", icon: "camera" },
  { view: "favorites", icon: "star" },
  { view: "trash", icon: "trash" },
];

export const paletteSettingsSections: readonly { id: SettingsSection; label: string }[] = (
  ["hotkeys", "recording", "session", "quality", "audio", "games", "autoclip", "storage", "import", "general", "about"] as const
).map((id) => ({ id, label: `settings.${id}` }));

type T = (key: string) => string;

export function gotoEntries(t: T): GotoEntry[] {
  const views = paletteViews.map(({ view, icon }) => ({
    key: `view:${view}`,
    icon,
    label: t(`library.${view}`),
    meta: t("nav.library"),
    target: { kind: "view", view } as GotoTarget,
  }));
  const games: GotoEntry = { key: "games", icon: "gamepad-2", label: t("nav.games"), meta: "", target: { kind: "games" } };
  const settings = paletteSettingsSections.map(({ id, label }) => ({
    key: `settings:${id}`,
    icon: "settings",
    label: t(label),
    meta: t("nav.settings"),
    target: { kind: "settings", section: id } as GotoTarget,
  }));
  return [...views, games, ...settings];
}

/** Go-to entries whose label and meta hold the trimmed, lower-cased query. */
export function filterGoto(entries: readonly GotoEntry[], query: string): GotoEntry[] {
  const q = query.trim().toLowerCase();
  if (q === "") return entries.slice();
  return entries.filter((e) => `${e.label} ${e.meta}`.toLowerCase().includes(q));
}

/** Arrow keys move through the list and stop at its ends. */
export function stepIndex(index: number, count: number, step: 1 | -1): number {
  if (count === 0) return 0;
  return Math.min(count - 1, Math.max(0, index + step));
}
