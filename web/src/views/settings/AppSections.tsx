// The storage and app groups' pages: clip folder and disk, imports, general
// behaviour, updates and the about page.
import { Check, FolderInput, FolderOpen } from "lucide-react";
import { useEffect, useState, type CSSProperties } from "react";
import { api } from "../../api/client";
import type { ImportSource } from "../../api/types";
import { Select, Switch } from "../../components/controls";
import { useT } from "../../i18n/useT";
import { accentColors, accentNames } from "../../lib/accent";
import { showErrorToast } from "../../lib/clipActions";
import { formatBytes } from "../../lib/format";
import { chooseClipFolder, chooseStorageLimit } from "../../lib/settingsActions";
import { useAppStore } from "../../store/appStore";
import { SettingsCard, SettingsNote, SettingsRow, useSettingsBinding } from "./frame";
import {
  discordLimits,
  diskShares,
  encoderList,
  gpuNames,
  languages,
  recorderLine,
  storageLimitLabel,
  storageLimits,
  trashDayChoices,
  updateBusy,
  updateDetail,
  updateStateText,
} from "./rules";

// The select's stand-in for "no limit" (null in the record).
const kNoLimit = -1;

function FolderField({ path }: { path: string }) {
  const t = useT();
  return (
    <div className="folder-field">
      <FolderOpen className="folder-field__icon" />
      <span className="folder-field__path selectable" title={path}>
        {path}
      </span>
      <button type="button" className="btn btn--ghost btn--sm" onClick={() => void api.openFolder(path).catch(showErrorToast)}>
        {t("settings.storage.open")}
      </button>
      <button type="button" className="btn btn--sm" onClick={() => void chooseClipFolder(t("settings.storage.folder"))}>
        {t("settings.storage.change")}
      </button>
    </div>
  );
}

function DiskBar() {
  const storage = useAppStore((s) => s.storage);
  const shares = diskShares(storage);
  return (
    <div className="disk-bar" aria-hidden="true">
      <span className="disk-bar__clips" style={{ width: `${shares.clips}%` }} />
      <span className="disk-bar__other" style={{ width: `${shares.other}%` }} />
    </div>
  );
}

export function StorageSection() {
  const t = useT();
  const { settings, rec, setApp } = useSettingsBinding();
  const storage = useAppStore((s) => s.storage);
  useEffect(() => {
    void useAppStore.getState().refreshMeta();
  }, []);
  const usage = t("settings.storage.usage.desc", {
    used: formatBytes(storage?.usedBytes ?? 0, t.locale),
    free: formatBytes(storage?.freeBytes ?? 0, t.locale),
    total: formatBytes(storage?.totalBytes ?? 0, t.locale),
  });
  return (
    <>
      {storage?.folderProblem && <SettingsNote kind="warn">{storage.folderProblem}</SettingsNote>}
      <SettingsCard>
        <SettingsRow stack label={t("settings.storage.folder")} description={t("settings.storage.folder.desc")} control={<FolderField path={rec.clipFolder} />} />
        <SettingsRow stack label={t("settings.storage.usage")} description={usage} control={<DiskBar />} />
        <SettingsRow
          label={t("settings.storage.limit")}
          description={t("settings.storage.limit.desc")}
          control={
            <Select
              label={t("settings.storage.limit")}
              value={settings.storageLimitGb ?? kNoLimit}
              options={storageLimits.map((limit) => ({ value: limit ?? kNoLimit, label: storageLimitLabel(limit, t) }))}
              onChange={(v) => {
                const limit = v === kNoLimit ? null : v;
                void chooseStorageLimit(limit, storageLimitLabel(limit, t));
              }}
            />
          }
        />
        <SettingsRow
          label={t("settings.storage.trash")}
          control={
            <Select
              label={t("settings.storage.trash")}
              value={settings.trashDays}
              options={trashDayChoices.map((days) => ({ value: days, label: t("settings.storage.trashDays", { days }) }))}
              onChange={(days) => setApp({ trashDays: days })}
            />
          }
        />
      </SettingsCard>
      <SettingsNote kind="shield">{t("settings.storage.desc")}</SettingsNote>
    </>
  );
}

// The import command reports its own progress through the store's events;
// only a refusal (a path that is no folder, a database error) needs telling.
function startImport(path: string): void {
  api.importFolder(path).catch((error) => {
    useAppStore.getState().toast({ kind: "error", title: "toast.error", body: String(error) });
  });
}

function ImportSourceLabel({ source }: { source: ImportSource }) {
  const t = useT();
  return (
    <>
      {t(`settings.import.kind.${source.kind}`)} · {t("settings.import.videos", { count: source.videos })}
    </>
  );
}

export function ImportSection() {
  const t = useT();
  const progress = useAppStore((s) => s.importProgress);
  const [sources, setSources] = useState<ImportSource[] | null>(null);
  useEffect(() => {
    let live = true;
    api
      .detectImportSources()
      .then((found) => live && setSources(Array.isArray(found) ? found : []))
      .catch(() => live && setSources([]));
    return () => {
      live = false;
    };
  }, []);
  const busy = progress !== null;
  const importOther = async () => {
    const title = t("settings.import.other");
    let chosen: string | null;
    try {
      chosen = await api.pickFolder(title);
    } catch (error) {
      useAppStore.getState().toast({ kind: "error", title: "toast.error", body: String(error) });
      return;
    }
    if (chosen !== null) startImport(chosen);
  };
  return (
    <SettingsCard title={t("settings.import.detected")}>
      <SettingsRow
        stack
        control={
          <div className="import-sources">
            {progress && <div className="set-row__desc num">{t("library.importing", { done: progress.done, total: progress.total })}</div>}
            {sources !== null && sources.length === 0 && <div className="set-row__desc">{t("settings.import.none")}</div>}
            {(sources ?? []).map((source) => (
              <div key={source.path} className="import-source">
                <span className="import-source__icon">
                  <FolderInput />
                </span>
                <span className="import-source__text">
                  <span className="import-source__label">
                    <ImportSourceLabel source={source} />
                  </span>
                  <span className="import-source__path" title={source.path}>
                    {source.path}
                  </span>
                </span>
                <button type="button" className="btn btn--primary btn--sm" disabled={busy} onClick={() => startImport(source.path)}>
                  {t("settings.import.action")}
                </button>
              </div>
            ))}
            <button type="button" className="btn import-other" disabled={busy} onClick={() => void importOther()}>
              <FolderOpen />
              {t("settings.import.other")}
            </button>
          </div>
        }
      />
    </SettingsCard>
  );
}

function AccentSwatches() {
  const t = useT();
  const { settings, setApp } = useSettingsBinding();
  return (
    <div className="accent-swatches" role="radiogroup" aria-label={t("settings.accent")}>
      {accentNames.map((name) => {
        const label = t(`settings.accent.${name}`);
        const chosen = settings.accent === name;
        return (
          <button
            key={name}
            type="button"
            className="accent-swatch"
            role="radio"
            aria-checked={chosen}
            aria-label={label}
            data-tip={label}
            style={{ "--swatch": accentColors[name].main } as CSSProperties}
            onClick={() => setApp({ accent: name })}
          >
            {chosen && <Check />}
          </button>
        );
      })}
    </div>
  );
}

export function GeneralSection() {
  const t = useT();
  const { settings, setApp } = useSettingsBinding();
  return (
    <SettingsCard>
      <SettingsRow
        label={t("settings.general.language")}
        control={<Select label={t("settings.general.language")} value={settings.language} options={languages} onChange={(language) => setApp({ language })} />}
      />
      <SettingsRow label={t("settings.accent")} description={t("settings.accent.desc")} control={<AccentSwatches />} />
      <SettingsRow
        label={t("settings.general.startup")}
        description={t("settings.general.startup.desc")}
        control={<Switch checked={settings.launchAtStartup} onChange={(on) => setApp({ launchAtStartup: on })} label={t("settings.general.startup")} />}
      />
      <SettingsRow
        label={t("settings.general.minimized")}
        control={<Switch checked={settings.startMinimized} onChange={(on) => setApp({ startMinimized: on })} label={t("settings.general.minimized")} />}
      />
      <SettingsRow
        label={t("settings.general.closeToTray")}
        description={t("settings.general.closeToTray.desc")}
        control={<Switch checked={settings.closeToTray} onChange={(on) => setApp({ closeToTray: on })} label={t("settings.general.closeToTray")} />}
      />
      <SettingsRow
        label={t("settings.general.notifications")}
        description={t("settings.general.notifications.desc")}
        control={<Switch checked={settings.notifications} onChange={(on) => setApp({ notifications: on })} label={t("settings.general.notifications")} />}
      />
      <SettingsRow
        label={t("settings.discord")}
        description={t("settings.discord.desc")}
        control={
          <Select
            label={t("settings.discord")}
            value={settings.discordLimitMb}
            options={discordLimits.map((mb) => ({ value: mb, label: t(`settings.discord.${mb}`) }))}
            onChange={(mb) => setApp({ discordLimitMb: mb })}
          />
        }
      />
    </SettingsCard>
  );
}

export function UpdatesCard() {
  const t = useT();
  const { settings, setApp } = useSettingsBinding();
  const update = useAppStore((s) => s.update);
  const [checking, setChecking] = useState(false);
  const check = () => {
    setChecking(true);
    // The outcome arrives as update state events; the answer itself is not needed.
    void api
      .updateCheck()
      .catch(() => undefined)
      .finally(() => setChecking(false));
  };
  const control =
    update.state === "ready" ? (
      <button type="button" className="btn btn--primary btn--sm" onClick={() => void api.updateInstall().catch(() => undefined)}>
        {t("update.restart")}
      </button>
    ) : (
      <button type="button" className="btn btn--sm" disabled={checking || updateBusy(update)} onClick={check}>
        {t("update.check")}
      </button>
    );
  return (
    <SettingsCard>
      <SettingsRow
        label={t("update.title")}
        description={<span title={updateDetail(update)}>{updateStateText(update, t)}</span>}
        control={control}
      />
      <SettingsRow
        label={t("update.auto")}
        description={t("update.auto.desc")}
        control={<Switch checked={settings.autoUpdate} onChange={(on) => setApp({ autoUpdate: on })} label={t("update.auto")} />}
      />
    </SettingsCard>
  );
}

export function AboutSection() {
  const t = useT();
  const version = useAppStore((s) => s.version);
  const status = useAppStore((s) => s.status);
  const capabilities = status?.capabilities ?? null;
  return (
    <>
      <UpdatesCard />
      <SettingsCard>
        <SettingsRow label={t("settings.about.version")} control={<span className="set-value selectable num">{version}</span>} />
        <SettingsRow
          label={t("settings.about.recorder")}
          description={status?.lastError ?? undefined}
          control={<span className="set-value selectable">{recorderLine(status, t)}</span>}
        />
        {capabilities && (capabilities.gpus ?? []).length > 0 && (
          <SettingsRow
            label={t("settings.about.gpu")}
            description={`${t("settings.about.encoders")}: ${encoderList(capabilities)}`}
            control={<span className="set-value">{gpuNames(capabilities)}</span>}
          />
        )}
        {capabilities && <SettingsRow label={t("settings.about.os")} control={<span className="set-value num">build {capabilities.osBuild}</span>} />}
      </SettingsCard>
      <SettingsNote kind="shield">{t("settings.about.privacy")}</SettingsNote>
      <div className="settings-page__actions">
        <button type="button" className="btn btn--danger" onClick={() => void api.quit().catch(() => undefined)}>
          {t("settings.about.quit")}
        </button>
      </div>
    </>
  );
}
