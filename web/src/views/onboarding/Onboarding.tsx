// The first-run dialog: welcome, basics, import, ready. Every choice is saved
// the moment it is made; the last button marks the onboarding done and starts
// the chosen imports. There is no other way out.
import { FolderInput, FolderOpen } from "lucide-react";
import { useEffect, useRef, useState } from "react";
import { api } from "../../api/client";
import type { ImportSource } from "../../api/types";
import { BrandMark } from "../../components/BrandMark";
import { useDialogFocus } from "../../components/dialogFocus";
import { HotkeyField } from "../../components/HotkeyField";
import { KeyChips, Segmented, Select } from "../../components/controls";
import { useT } from "../../i18n/useT";
import { clipLengths, formatSeconds } from "../../lib/format";
import { changeHotkey, chooseClipFolder, chooseClipLength, chooseQualityPreset, saveApp } from "../../lib/settingsActions";
import { qualityPresets } from "../../lib/settingsRules";
import { useAppStore } from "../../store/appStore";
import { importInOrder, initiallyChosen, kSteps, readyKey, shownPreset, withChosen } from "./rules";

const languages = [
  { value: "es", label: "Español" },
  { value: "en", label: "English" },
];

function Mark() {
  return (
    <div className="onboarding__mark">
      <BrandMark size={56} className="mark-intro" />
    </div>
  );
}

function WelcomeStep() {
  const t = useT();
  const language = useAppStore((s) => s.settings?.language ?? "es");
  return (
    <>
      <Mark />
      <h1>{t("onboarding.welcome.title")}</h1>
      <p>{t("onboarding.welcome.body")}</p>
      <p className="onboarding__points">{t("onboarding.welcome.points")}</p>
      <div className="onboarding__field">
        <span>{t("settings.general.language")}</span>
        <Select label={t("settings.general.language")} value={language} options={languages} onChange={(value) => void saveApp({ language: value })} />
      </div>
    </>
  );
}

function SetupStep() {
  const t = useT();
  const rec = useAppStore((s) => s.settings?.recorder);
  if (!rec) return null;
  return (
    <>
      <h1>{t("onboarding.setup.title")}</h1>
      <p>{t("onboarding.setup.body")}</p>
      <div className="onboarding__fields">
        <div className="onboarding__field">
          <span>{t("onboarding.setup.key")}</span>
          <HotkeyField
            value={rec.hotkeys.saveClip}
            onChange={(text) => changeHotkey("saveClip", text)}
            placeholder={t("settings.hotkeys.press")}
            emptyLabel={t("settings.hotkeys.none")}
            clearLabel={t("settings.hotkeys.clear")}
          />
        </div>
        <div className="onboarding__field">
          <span>{t("settings.hotkeys.clipLength")}</span>
          <Segmented
            label={t("settings.hotkeys.clipLength")}
            value={rec.clipSeconds}
            options={clipLengths.map((s) => ({ value: s, label: formatSeconds(s) }))}
            onChange={chooseClipLength}
          />
        </div>
        <div className="onboarding__field">
          <span>{t("onboarding.setup.quality")}</span>
          <Segmented
            label={t("onboarding.setup.quality")}
            value={shownPreset(rec)}
            options={qualityPresets.map((p) => ({ value: p.name, label: t(`settings.quality.preset.${p.name}`) }))}
            onChange={chooseQualityPreset}
          />
        </div>
        <div className="onboarding__field onboarding__field--stack">
          <span>{t("onboarding.setup.folder")}</span>
          <div className="folder-field">
            <FolderOpen />
            <span className="folder-field__path" title={rec.clipFolder}>
              {rec.clipFolder}
            </span>
            <button type="button" className="btn btn--sm" onClick={() => void chooseClipFolder(t("onboarding.setup.folder"))}>
              {t("settings.storage.change")}
            </button>
          </div>
        </div>
      </div>
    </>
  );
}

function ImportStep({
  sources,
  chosen,
  onToggle,
}: {
  sources: readonly ImportSource[];
  chosen: readonly string[];
  onToggle: (path: string, ticked: boolean) => void;
}) {
  const t = useT();
  return (
    <>
      <h1>{t("onboarding.import.title")}</h1>
      <p>{sources.length > 0 ? t("onboarding.import.body") : t("onboarding.import.nothing")}</p>
      {sources.length > 0 && (
        <div className="import-sources">
          {sources.map((source) => (
            <label key={source.path} className="import-source">
              <span className="import-source__icon">
                <FolderInput />
              </span>
              <span className="import-source__text">
                <span className="import-source__label">
                  {t(`settings.import.kind.${source.kind}`)} · {t("settings.import.videos", { count: source.videos })}
                </span>
                <span className="import-source__path" title={source.path}>
                  {source.path}
                </span>
              </span>
              <input type="checkbox" checked={chosen.includes(source.path)} onChange={(e) => onToggle(source.path, e.currentTarget.checked)} />
            </label>
          ))}
        </div>
      )}
    </>
  );
}

function ReadyStep() {
  const t = useT();
  const hotkeys = useAppStore((s) => s.settings?.recorder.hotkeys);
  const key = hotkeys ? readyKey(hotkeys) : "F8";
  return (
    <>
      <Mark />
      <h1>{t("onboarding.ready.title")}</h1>
      <p>{t("onboarding.ready.body", { key })}</p>
      <div>
        <KeyChips hotkey={key} />
      </div>
    </>
  );
}

// Runs after the dialog has gone: it belongs to no view.
function finish(chosen: readonly string[]): void {
  const store = useAppStore.getState();
  void store.saveSettings((s) => ({ ...s, onboardingDone: true }));
  void importInOrder(chosen, api.importFolder, (error) => {
    useAppStore.getState().toast({ kind: "error", title: "toast.error", body: String(error) });
  });
}

export function Onboarding() {
  const t = useT();
  const [step, setStep] = useState(0);
  const [sources, setSources] = useState<ImportSource[]>([]);
  const [chosen, setChosen] = useState<string[]>([]);
  const box = useRef<HTMLDivElement>(null);
  useDialogFocus(box);

  useEffect(() => {
    let live = true;
    api
      .detectImportSources()
      .then((found) => {
        if (!live || !Array.isArray(found)) return;
        setSources(found);
        setChosen(initiallyChosen(found));
      })
      .catch(() => undefined);
    return () => {
      live = false;
    };
  }, []);

  const last = step === kSteps - 1;
  return (
    <div className="dialog-backdrop">
      <div ref={box} className="dialog onboarding" role="dialog" aria-modal="true" aria-label={t("onboarding.welcome.title")} data-step={step}>
        {step === 0 && <WelcomeStep />}
        {step === 1 && <SetupStep />}
        {step === 2 && <ImportStep sources={sources} chosen={chosen} onToggle={(path, ticked) => setChosen((c) => withChosen(c, path, ticked))} />}
        {step === 3 && <ReadyStep />}
        <div className="onboarding__actions">
          <div className="onboarding__steps" aria-hidden="true">
            {Array.from({ length: kSteps }, (_, i) => (
              <span key={i} data-on={i === step ? "true" : "false"} />
            ))}
          </div>
          {step > 0 && (
            <button type="button" className="btn btn--ghost" onClick={() => setStep(step - 1)}>
              {t("common.back")}
            </button>
          )}
          {last ? (
            <button type="button" className="btn btn--primary" onClick={() => finish(chosen)}>
              {t("onboarding.start")}
            </button>
          ) : (
            <button type="button" className="btn btn--primary" onClick={() => setStep(step + 1)}>
              {t("common.next")}
            </button>
          )}
        </div>
      </div>
    </div>
  );
}
