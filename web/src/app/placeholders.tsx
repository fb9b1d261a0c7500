// Stand-ins that hold the places of the views still to come, so the frame
// keeps its final order and routes.
import { useT } from "../i18n/useT";
import type { SettingsSection } from "../store/appStore";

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

export function SettingsView({ section }: { section: SettingsSection }) {
  const t = useT();
  return <ViewPlaceholder title={t("settings.title")} detail={t(`settings.${section}`)} />;
}

export function Onboarding() {
  return null;
}
