// The settings navigation: three groups of sections, and the search that
// narrows it.
import type { SettingsSection } from "../../store/appStore";

export interface SectionEntry {
  id: SettingsSection;
  label: string;
  description: string;
}

export interface SectionGroup {
  label: string;
  sections: readonly SectionEntry[];
}

const entry = (id: SettingsSection, description = `settings.${id}.desc`): SectionEntry => ({ id, label: `settings.${id}`, description });

export const settingsSections: readonly SectionGroup[] = [
  {
    label: "settings.group.recording",
    sections: [entry("hotkeys"), entry("recording"), entry("session"), entry("quality"), entry("audio"), entry("games"), entry("autoclip")],
  },
  { label: "settings.group.storage", sections: [entry("storage", "settings.storage.lead"), entry("import")] },
  { label: "settings.group.app", sections: [entry("general"), entry("about")] },
];

export const sectionIds: readonly SettingsSection[] = settingsSections.flatMap((g) => g.sections.map((s) => s.id));

export function findSection(id: string): SectionEntry | undefined {
  for (const group of settingsSections) {
    const found = group.sections.find((s) => s.id === id);
    if (found) return found;
  }
  return undefined;
}

/**
 * The groups and sections whose label and description, in the current
 * language, contain the query; an empty query keeps everything.
 */
export function filterSections(query: string, t: (key: string) => string): SectionGroup[] {
  const wanted = query.trim().toLowerCase();
  if (wanted === "") return [...settingsSections];
  const groups: SectionGroup[] = [];
  for (const group of settingsSections) {
    const kept = group.sections.filter((s) => `${t(s.label)} ${t(s.description)}`.toLowerCase().includes(wanted));
    if (kept.length > 0) groups.push({ label: group.label, sections: kept });
  }
  return groups;
}
