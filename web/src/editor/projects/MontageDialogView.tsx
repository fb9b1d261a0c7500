// The automatic montage dialog: pace, transition, format, punch and title,
// with a live estimate of what the clips will give.
import "../../styles/editor.css";
import { Sparkles } from "lucide-react";
import { useEffect, useMemo, useRef, useState } from "react";
import type { Clip } from "../../api/types";
import { Select, Switch } from "../../components/controls";
import { useDialogFocus } from "../../components/dialogFocus";
import { useT } from "../../i18n/useT";
import { formatDuration } from "../../lib/format";
import { mediaFromClip, type TransitionKind } from "../model/project";
import {
  createMontage,
  kMontageTitleMax,
  montageDefaults,
  montageEstimate,
  readMontageChoices,
  writeMontageChoices,
  type MontagePace,
  type MontageSettings,
} from "./montage";



const kDialogTransitions: TransitionKind[] = ["flash", "crossfade", "zoom", "wipe"];

export function MontageDialogView({ clips, title, onClose }: { clips: Clip[]; title: string; onClose: () => void }) {
  const t = useT();
  const [settings, setSettings] = useState<MontageSettings>(() => ({
    ...montageDefaults,
    ...readMontageChoices(),
    title: title.slice(0, kMontageTitleMax),
  }));
  const [busy, setBusy] = useState(false);
  const input = useRef<HTMLInputElement>(null);
  const form = useRef<HTMLFormElement>(null);
  useDialogFocus(form, { initial: input });
  useEffect(() => input.current?.focus(), []);

  const media = useMemo(() => clips.map(mediaFromClip), [clips]);
  const estimate = montageEstimate(media, settings.pace);
  const marked = clips.filter((c) => c.kind === "clip" && c.markers.length > 0).length;
  const change = (patch: Partial<MontageSettings>) => setSettings((s) => ({ ...s, ...patch }));

  const create = async () => {
    if (busy || estimate.moments === 0) return;
    setBusy(true);
    writeMontageChoices(settings);
    const name = settings.title.trim() || t("montage.defaultTitle");
    const done = await createMontage(clips, settings, name);
    if (!done) setBusy(false);
  };

  const close = () => {
    if (!busy) onClose();
  };

  return (
    <div className="dialog-backdrop" onMouseDown={(e) => e.target === e.currentTarget && close()}>
      <form
        ref={form}
        className="dialog montage"
        role="dialog"
        aria-modal="true"
        aria-label={t("montage.title")}
        onKeyDown={(e) => {
          if (e.key === "Escape") {
            e.preventDefault();
            close();
          }
        }}
        onSubmit={(e) => {
          e.preventDefault();
          void create();
        }}
      >
        <div className="montage__head">
          <div className="montage__icon">
            <Sparkles />
          </div>
          <div>
            <h2>{t("montage.title")}</h2>
            <p>{t("montage.subtitle")}</p>
          </div>
        </div>
        <div className="export__summary">
          {t("montage.summary", {
            clips: clips.length,
            moments: estimate.moments,
            duration: formatDuration(estimate.seconds * 1000),
          })}
        </div>
        <p className="export__note">{marked > 0 ? t("montage.hintMarked", { count: marked }) : t("montage.hintEnds")}</p>
        <div className="export__rows">
          <div className="export__row">
            <span>{t("montage.pace")}</span>
            <Select<MontagePace>
              label={t("montage.pace")}
              value={settings.pace}
              onChange={(pace) => change({ pace })}
              options={(["fast", "normal", "relaxed"] as const).map((p) => ({ value: p, label: t(`montage.pace.${p}`) }))}
            />
          </div>
          <div className="export__row">
            <span>{t("montage.transition")}</span>
            <Select<string>
              label={t("montage.transition")}
              value={settings.transition ?? "cut"}
              onChange={(v) => change({ transition: v === "cut" ? null : (v as TransitionKind) })}
              options={[
                ...kDialogTransitions.map((k) => ({ value: k as string, label: t(`editor.trans.${k}`) })),
                { value: "cut", label: t("montage.cut") },
              ]}
            />
          </div>
          <div className="export__row">
            <span>{t("montage.format")}</span>
            <Select<string>
              label={t("montage.format")}
              value={settings.aspect === "9:16" ? "9:16" : "16:9"}
              onChange={(v) => change({ aspect: v === "9:16" ? "9:16" : "16:9" })}
              options={[
                { value: "16:9", label: t("montage.format.wide") },
                { value: "9:16", label: t("montage.format.vertical") },
              ]}
            />
          </div>
          <div className="export__row">
            <span>{t("montage.punch")}</span>
            <Switch label={t("montage.punch")} checked={settings.punch} onChange={(punch) => change({ punch })} />
          </div>
        </div>
        <label className="montage__title">
          <span>{t("montage.titleText")}</span>
          <input
            ref={input}
            className="input"
            value={settings.title}
            maxLength={kMontageTitleMax}
            placeholder={t("montage.defaultTitle")}
            onChange={(e) => change({ title: e.target.value.slice(0, kMontageTitleMax) })}
          />
        </label>
        <div className="rename__actions">
          <button type="button" className="btn btn--ghost" onClick={onClose} disabled={busy}>
            {t("common.cancel")}
          </button>
          <button type="submit" className="btn btn--primary" disabled={busy || estimate.moments === 0}>
            <Sparkles />
            {t("montage.create")}
          </button>
        </div>
      </form>
    </div>
  );
}
