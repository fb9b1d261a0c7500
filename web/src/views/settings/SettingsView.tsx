// The settings route: the section navigation with its search, and the page
// of the current section. Every control saves at once; there is no Save.
import { Search } from "lucide-react";
import { useState, type ComponentType } from "react";
import { useT } from "../../i18n/useT";
import { useAppStore, type SettingsSection } from "../../store/appStore";
import { AboutSection, GeneralSection, ImportSection, StorageSection } from "./AppSections";
import { AutoClipSection, GamesSection } from "./GameSections";
import { AudioSection, HotkeysSection, QualitySection, RecordingSection, SessionSection } from "./RecordingSections";
import { filterSections, findSection } from "./sections";

const sectionBodies: Record<SettingsSection, ComponentType> = {
  hotkeys: HotkeysSection,
  recording: RecordingSection,
  session: SessionSection,
  quality: QualitySection,
  audio: AudioSection,
  games: GamesSection,
  autoclip: AutoClipSection,
  storage: StorageSection,
  import: ImportSection,
  general: GeneralSection,
  about: AboutSection,
};

export function SettingsPage({ section }: { section: SettingsSection }) {
  const t = useT();
  const entry = findSection(section);
  // Every entry point names one of the known sections; anything else shows an empty page.
  if (!entry) return null;
  const Body = sectionBodies[entry.id];
  return (
    <>
      <header className="settings-page__head">
        <h1>{t(entry.label)}</h1>
        <p>{t(entry.description)}</p>
      </header>
      <Body />
    </>
  );
}

function SettingsNav({ section }: { section: SettingsSection }) {
  const t = useT();
  const version = useAppStore((s) => s.version);
  const navigate = useAppStore((s) => s.navigate);
  const [query, setQuery] = useState("");
  const groups = filterSections(query, t);
  return (
    <nav className="settings-nav" aria-label={t("settings.title")}>
      <label className="settings-nav__search">
        <Search />
        <input type="text" value={query} placeholder={t("settings.search")} onChange={(e) => setQuery(e.currentTarget.value)} />
      </label>
      <div className="settings-nav__scroll">
        {groups.map((group) => (
          <div key={group.label} className="settings-nav__group">
            <div className="settings-nav__label">{t(group.label)}</div>
            {group.sections.map((entry) => (
              <button
                key={entry.id}
                type="button"
                className="side-item"
                aria-current={entry.id === section ? "true" : "false"}
                onClick={() => navigate({ name: "settings", section: entry.id })}
              >
                <span className="side-item__name">{t(entry.label)}</span>
              </button>
            ))}
          </div>
        ))}
      </div>
      <div className="settings-nav__foot num">TALVO DEDOR {version}</div>
    </nav>
  );
}

export function SettingsView({ section }: { section: SettingsSection }) {
  const hasSettings = useAppStore((s) => s.settings !== null);
  return (
    <div className="settings">
      <SettingsNav section={section} />
      {/* Re-created per section: the page starts at the top and its local state afresh. */}
      <div key={section} className="settings-page">
        <div className="settings-page__inner">{hasSettings && <SettingsPage section={section} />}</div>
      </div>
    </div>
  );
}
