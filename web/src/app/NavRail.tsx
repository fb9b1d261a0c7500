import { Clapperboard, Film, Gamepad2, Settings } from "lucide-react";
import type { ReactNode } from "react";
import { useT } from "../i18n/useT";
import { useAppStore, type Route } from "../store/appStore";

function RailItem({ route, icon, label, current }: { route: Route; icon: ReactNode; label: string; current: boolean }) {
  const navigate = useAppStore((s) => s.navigate);
  return (
    <button
      type="button"
      className="rail__item"
      aria-label={label}
      data-tip={label}
      data-tip-side="right"
      aria-current={current ? "page" : undefined}
      onClick={() => navigate(route)}
    >
      {icon}
    </button>
  );
}

export function NavRail() {
  const t = useT();
  const name = useAppStore((s) => s.route.name);
  return (
    <nav className="rail" aria-label="TALVO">
      <RailItem route={{ name: "library" }} icon={<Clapperboard />} label={t("nav.library")} current={name === "library"} />
      <RailItem route={{ name: "games" }} icon={<Gamepad2 />} label={t("nav.games")} current={name === "games"} />
      <RailItem route={{ name: "editor" }} icon={<Film />} label={t("nav.editor")} current={name === "editor"} />
      <div className="rail__spacer" />
      <RailItem
        route={{ name: "settings", section: "hotkeys" }}
        icon={<Settings />}
        label={t("nav.settings")}
        current={name === "settings"}
      />
    </nav>
  );
}
