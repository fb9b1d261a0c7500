// The building blocks every settings page is made of, and the binding
// through which the pages save.
import { Info, ShieldCheck, TriangleAlert } from "lucide-react";
import type { ReactNode } from "react";
import type { AppSettings, RecorderSettings } from "../../api/types";
import { saveApp, saveRec } from "../../lib/settingsActions";
import { useAppStore } from "../../store/appStore";

export function SettingsCard({ title, children }: { title?: string; children?: ReactNode }) {
  return (
    <section className="set-card">
      {title && <h2 className="set-card__title">{title}</h2>}
      {children}
    </section>
  );
}

// A row without a label is a bare stacked block under a card's title.
export function SettingsRow({
  label,
  description,
  control,
  stack,
}: {
  label?: ReactNode;
  description?: ReactNode;
  control?: ReactNode;
  stack?: boolean;
}) {
  return (
    <div className={stack ? "set-row set-row--stack" : "set-row"}>
      {label !== undefined && (
        <div className="set-row__text">
          <div className="set-row__label">{label}</div>
          {description !== undefined && description !== null && description !== "" && <div className="set-row__desc">{description}</div>}
        </div>
      )}
      {control !== undefined && <div className="set-row__control">{control}</div>}
    </div>
  );
}

/** A line under a card: reassurance (shield) or technical detail (info). */
export function SettingsNote({ kind, children }: { kind: "shield" | "info" | "warn"; children: ReactNode }) {
  if (kind === "warn") {
    return (
      <div className="set-note set-note--warn" role="alert">
        <TriangleAlert />
        <span>{children}</span>
      </div>
    );
  }
  return (
    <div className="set-note">
      {kind === "shield" ? <ShieldCheck /> : <Info />}
      <span>{children}</span>
    </div>
  );
}

export interface SettingsBinding {
  settings: AppSettings;
  rec: RecorderSettings;
  setApp: (patch: Partial<AppSettings>) => void;
  setRec: (patch: Partial<RecorderSettings>) => void;
  save: (mutator: (settings: AppSettings) => AppSettings) => void;
}

const setApp = (patch: Partial<AppSettings>) => void saveApp(patch);
const setRec = (patch: Partial<RecorderSettings>) => void saveRec(patch);
const save = (mutator: (settings: AppSettings) => AppSettings) => void useAppStore.getState().saveSettings(mutator);

/** The pages are only drawn once the store holds settings. */
export function useSettingsBinding(): SettingsBinding {
  const settings = useAppStore((s) => s.settings) as AppSettings;
  return { settings, rec: settings.recorder, setApp, setRec, save };
}
