// The recording group's pages that set how the recorder captures: hotkeys,
// full recording, background recording, quality and audio.
import { api } from "../../api/client";
import type { AudioDevice, AudioSettings } from "../../api/types";
import { HotkeyField } from "../../components/HotkeyField";
import { KeyChips, Segmented, Select, Slider, Switch } from "../../components/controls";
import { useT } from "../../i18n/useT";
import { clipLengths, formatBytes, formatSeconds } from "../../lib/format";
import { changeHotkey, chooseClipLength, chooseQualityPreset } from "../../lib/settingsActions";
import { currentPreset, qualityPresets, withRec, type HotkeyName, type QualityPresetName } from "../../lib/settingsRules";
import { useAppStore } from "../../store/appStore";
import { SettingsCard, SettingsNote, SettingsRow, useSettingsBinding } from "./frame";
import {
  bufferChoices,
  bufferMemoryMb,
  clipSizeBytes,
  encoderLine,
  frameRates,
  isSoftwareEncoder,
  overlayCorners,
  resolutionLabel,
  resolutions,
  sessionBytesPerHour,
} from "./rules";

function HotkeyControl({ field }: { field: HotkeyName }) {
  const t = useT();
  const { rec } = useSettingsBinding();
  return (
    <HotkeyField
      value={rec.hotkeys[field]}
      onChange={(text) => changeHotkey(field, text)}
      placeholder={t("settings.hotkeys.press")}
      emptyLabel={t("settings.hotkeys.none")}
      clearLabel={t("settings.hotkeys.clear")}
    />
  );
}

export function ClipLengthControl() {
  const t = useT();
  const { rec } = useSettingsBinding();
  return (
    <Segmented
      label={t("settings.hotkeys.clipLength")}
      value={rec.clipSeconds}
      options={clipLengths.map((s) => ({ value: s, label: formatSeconds(s) }))}
      onChange={chooseClipLength}
    />
  );
}

export function HotkeysSection() {
  const t = useT();
  return (
    <SettingsCard>
      <SettingsRow label={t("settings.hotkeys.saveClip")} description={t("settings.hotkeys.saveClip.desc")} control={<HotkeyControl field="saveClip" />} />
      <SettingsRow label={t("settings.hotkeys.clipLength")} description={t("settings.hotkeys.clipLength.desc")} control={<ClipLengthControl />} />
      <SettingsRow label={t("settings.hotkeys.screenshot")} description={t("settings.hotkeys.screenshot.desc")} control={<HotkeyControl field="screenshot" />} />
      <SettingsRow label={t("settings.hotkeys.toggle")} description={t("settings.hotkeys.toggle.desc")} control={<HotkeyControl field="toggleRecording" />} />
      <SettingsRow label={t("settings.hotkeys.session")} description={t("settings.hotkeys.session.desc")} control={<HotkeyControl field="toggleSession" />} />
    </SettingsCard>
  );
}

export function SessionSection() {
  const t = useT();
  const { rec, setRec } = useSettingsBinding();
  const navigate = useAppStore((s) => s.navigate);
  const hotkey = rec.hotkeys.toggleSession;
  return (
    <>
      <SettingsCard>
        <SettingsRow
          label={t("settings.session.auto")}
          description={t("settings.session.auto.desc")}
          control={<Switch checked={rec.autoSession} onChange={(on) => setRec({ autoSession: on })} label={t("settings.session.auto")} />}
        />
        <SettingsRow
          label={t("settings.session.hotkey")}
          description={t("settings.session.hotkey.desc")}
          control={
            <button type="button" className="btn btn--sm" onClick={() => navigate({ name: "settings", section: "hotkeys" })}>
              {hotkey ? <KeyChips hotkey={hotkey} /> : t("settings.hotkeys.none")}
            </button>
          }
        />
        <SettingsRow
          label={t("settings.session.size")}
          description={t("settings.session.size.desc", { size: formatBytes(sessionBytesPerHour(rec.bitrateMbps), t.locale) })}
        />
      </SettingsCard>
      <SettingsNote kind="shield">{t("settings.session.note")}</SettingsNote>
    </>
  );
}

export function RecordingSection() {
  const t = useT();
  const { settings, rec, setApp, setRec } = useSettingsBinding();
  const setRecording = useAppStore((s) => s.setRecording);
  return (
    <>
      <SettingsCard>
        <SettingsRow
          label={t("settings.recording.enabled")}
          description={t("settings.recording.enabled.desc")}
          control={<Switch checked={rec.recordingEnabled} onChange={(on) => void setRecording(on)} label={t("settings.recording.enabled")} />}
        />
        <SettingsRow
          label={t("settings.recording.desktop")}
          description={t("settings.recording.desktop.desc")}
          control={
            <Switch
              checked={rec.recordDesktopWithoutGame}
              onChange={(on) => setRec({ recordDesktopWithoutGame: on })}
              label={t("settings.recording.desktop")}
            />
          }
        />
        <SettingsRow
          label={t("settings.recording.buffer")}
          description={t("settings.recording.buffer.desc", { mb: bufferMemoryMb(rec.bitrateMbps, rec.bufferSeconds) })}
          control={
            <Select
              label={t("settings.recording.buffer")}
              value={rec.bufferSeconds}
              options={bufferChoices(rec.clipSeconds).map((s) => ({ value: s, label: formatSeconds(s) }))}
              onChange={(s) => setRec({ bufferSeconds: s })}
            />
          }
        />
        <SettingsRow
          label={t("settings.recording.alerts")}
          description={t("settings.recording.alerts.desc")}
          control={<Switch checked={rec.soundAlerts} onChange={(on) => setRec({ soundAlerts: on })} label={t("settings.recording.alerts")} />}
        />
        <SettingsRow
          label={t("settings.overlay")}
          description={t("settings.overlay.desc")}
          control={<Switch checked={settings.overlay} onChange={(on) => setApp({ overlay: on })} label={t("settings.overlay")} />}
        />
        {settings.overlay && (
          <SettingsRow
            label={t("settings.overlay.corner")}
            control={
              <>
                <Select
                  label={t("settings.overlay.corner")}
                  value={settings.overlayCorner}
                  options={overlayCorners.map((c) => ({ value: c, label: t(`settings.overlay.${c}`) }))}
                  onChange={(c) => setApp({ overlayCorner: c })}
                />
                <button type="button" className="btn btn--sm" onClick={() => void api.overlayPreview().catch(() => undefined)}>
                  {t("settings.overlay.test")}
                </button>
              </>
            }
          />
        )}
      </SettingsCard>
      <SettingsNote kind="shield">{t("settings.recording.captureNote")}</SettingsNote>
    </>
  );
}

const kCustom = "custom";

export function QualitySection() {
  const t = useT();
  const { rec, setRec } = useSettingsBinding();
  const status = useAppStore((s) => s.status);
  const preset = currentPreset(rec);
  const presetOptions: { value: QualityPresetName | typeof kCustom; label: string }[] = qualityPresets.map((p) => ({
    value: p.name,
    label: t(`settings.quality.preset.${p.name}`),
  }));
  if (preset === null) presetOptions.push({ value: kCustom, label: t("settings.quality.preset.custom") });
  const estimate = t("settings.quality.estimate", {
    length: formatSeconds(rec.clipSeconds),
    size: formatBytes(clipSizeBytes(rec.bitrateMbps, rec.clipSeconds), t.locale),
  });
  return (
    <>
      <SettingsCard>
        <SettingsRow
          label={t("settings.quality.preset")}
          description={t("settings.quality.preset.desc")}
          control={
            <Segmented
              label={t("settings.quality.preset")}
              value={preset ?? kCustom}
              options={presetOptions}
              onChange={(v) => {
                // Custom only says the values match no preset: nothing to save.
                if (v !== kCustom) chooseQualityPreset(v);
              }}
            />
          }
        />
        <SettingsRow
          label={t("settings.quality.resolution")}
          description={t("settings.quality.resolution.desc")}
          control={
            <Select
              label={t("settings.quality.resolution")}
              value={rec.maxHeight}
              options={resolutions.map((h) => ({ value: h, label: resolutionLabel(h) }))}
              onChange={(h) => setRec({ maxHeight: h })}
            />
          }
        />
        <SettingsRow
          label={t("settings.quality.fps")}
          control={
            <Segmented
              label={t("settings.quality.fps")}
              value={rec.fps}
              options={frameRates.map((f) => ({ value: f, label: String(f) }))}
              onChange={(f) => setRec({ fps: f })}
            />
          }
        />
        <SettingsRow
          label={t("settings.quality.bitrate")}
          description={`${t("settings.quality.bitrate.desc")} ${estimate}`}
          control={
            <Slider
              label={t("settings.quality.bitrate")}
              value={rec.bitrateMbps}
              min={4}
              max={60}
              onChange={(v) => setRec({ bitrateMbps: v })}
              format={(v) => `${v} Mbps`}
            />
          }
        />
        <SettingsRow label={t("settings.quality.encoder")} control={<span className="set-value">{encoderLine(status, t)}</span>} />
      </SettingsCard>
      {isSoftwareEncoder(status) && <SettingsNote kind="info">{t("settings.quality.cpuNote")}</SettingsNote>}
    </>
  );
}

// The select's stand-in value for "the system's default device" (null in the record).
const kDefaultDevice = "\u0000default";

type AudioSource = "system" | "mic";

const audioFields = {
  system: { enabled: "systemEnabled", device: "systemDevice", volume: "systemVolume", devices: "audioOutputs" },
  mic: { enabled: "micEnabled", device: "micDevice", volume: "micVolume", devices: "audioInputs" },
} as const;

function AudioCard({ source }: { source: AudioSource }) {
  const t = useT();
  const { rec, save } = useSettingsBinding();
  const capabilities = useAppStore((s) => s.status?.capabilities ?? null);
  const fields = audioFields[source];
  const audio = rec.audio;
  const devices: AudioDevice[] = capabilities?.[fields.devices] ?? [];
  // Only the one field changes; the rest of the audio record is the latest stored.
  const setAudio = (patch: Partial<AudioSettings>) => save((s) => withRec(s, { audio: { ...s.recorder.audio, ...patch } }));
  const title = t(`settings.audio.${source}`);
  const enabled = audio[fields.enabled];
  const device = audio[fields.device];
  return (
    <SettingsCard title={title}>
      <SettingsRow
        label={title}
        description={t(`settings.audio.${source}.desc`)}
        control={<Switch checked={enabled} onChange={(on) => setAudio({ [fields.enabled]: on })} label={title} />}
      />
      {enabled && (
        <SettingsRow
          label={t("settings.audio.device")}
          control={
            <Select
              label={t("settings.audio.device")}
              value={device === null ? kDefaultDevice : device}
              options={[{ value: kDefaultDevice, label: t("settings.audio.default") }, ...devices.map((d) => ({ value: d.id, label: d.name }))]}
              onChange={(id) => setAudio({ [fields.device]: id === kDefaultDevice ? null : id })}
            />
          }
        />
      )}
      {enabled && (
        <SettingsRow
          label={t("settings.audio.volume")}
          control={
            <Slider
              label={t("settings.audio.volume")}
              value={audio[fields.volume]}
              min={0}
              max={200}
              step={5}
              onChange={(v) => setAudio({ [fields.volume]: v })}
              format={(v) => `${v}%`}
            />
          }
        />
      )}
    </SettingsCard>
  );
}

export function AudioSection() {
  const t = useT();
  return (
    <>
      <AudioCard source="system" />
      <AudioCard source="mic" />
      <SettingsNote kind="info">{t("settings.audio.tracks")}</SettingsNote>
    </>
  );
}
