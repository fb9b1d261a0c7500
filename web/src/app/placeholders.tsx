// Stand-ins that hold the places of the views still to come, so the frame
// keeps its final order and routes.
import { BrandMark } from "../components/BrandMark";
import { useT } from "../i18n/useT";
import { useAppStore, type SettingsSection } from "../store/appStore";

export function TitleBar() {
  return (
    <header className="titlebar">
      <div className="titlebar__brand">
        <BrandMark size={22} />
      </div>
      <div className="titlebar__drag" />
    </header>
  );
}

function ViewPlaceholder({ title, detail }: { title: string; detail?: string }) {
  return (
    <section className="view-placeholder">
      <div className="empty">
        <h2>{title}</h2>
        {detail && <p>{detail}</p>}
      </div>
    </section>
  );
}

export function LibraryView() {
  const t = useT();
  const count = useAppStore((s) => s.clips.length);
  return <ViewPlaceholder title={t("library.title")} detail={t("library.items", { count })} />;
}

export function Viewer() {
  return null;
}

export function GamesView() {
  const t = useT();
  return <ViewPlaceholder title={t("games.title")} />;
}

export function SettingsView({ section }: { section: SettingsSection }) {
  const t = useT();
  return <ViewPlaceholder title={t("settings.title")} detail={t(`settings.${section}`)} />;
}

export function CommandPalette() {
  return null;
}

export function Onboarding() {
  return null;
}
