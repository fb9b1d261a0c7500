import { ChevronDown, Circle, Clapperboard, Cpu, Film, Gamepad2, Gauge, Mic, Monitor, Settings, Square, TriangleAlert } from "lucide-react";
import { useEffect, useRef, useState, type ReactNode } from "react";
import { api } from "../../api/client";
import { Switch } from "../../components/controls";
import { tabbableIn } from "../../components/dialogFocus";
import { useT } from "../../i18n/useT";
import { formatDuration } from "../../lib/format";
import { useAppStore, type SettingsSection } from "../../store/appStore";
import { encoderValue, liveState, micValue, perfLine, qualityValue, sessionAction, sessionMeta, statusFace, targetHint } from "./recorderFace";
import { useCurrentSession, useNow } from "./useSession";

/** The "saving" sign goes by itself after this long, should no answer ever come. */
export const kSavingSignMs = 60_000;

export function RecorderStatusButton() {
  const t = useT();
  const status = useAppStore((s) => s.status);
  const folderProblem = useAppStore((s) => s.storage?.folderProblem ?? null);
  const [open, setOpen] = useState<false | "pointer" | "keyboard">(false);
  const button = useRef<HTMLButtonElement>(null);
  const face = statusFace(status, t, folderProblem);
  return (
    <>
      <button
        ref={button}
        type="button"
        className="rec-status"
        aria-haspopup="dialog"
        aria-expanded={open !== false}
        title={folderProblem ?? undefined}
        onClick={(e) => setOpen((o) => (o ? false : e.detail === 0 ? "keyboard" : "pointer"))}
      >
        <span className={face.dot} />
        <span className="rec-status__text">
          <span className="rec-status__label">{face.label}</span>
          <span className="rec-status__value">{face.value}</span>
        </span>
        <ChevronDown />
      </button>
      {open && (
        <RecordPopover
          anchor={button.current}
          focusFirst={open === "keyboard"}
          onClose={(refocus) => {
            setOpen(false);
            if (refocus) button.current?.focus();
          }}
        />
      )}
    </>
  );
}

function RecRow({ icon, caption, value, onClick }: { icon: ReactNode; caption: string; value: string; onClick: () => void }) {
  return (
    <button type="button" className="rec-row" onClick={onClick}>
      {icon}
      <span>{caption}</span>
      <span className="rec-row__value num">{value}</span>
    </button>
  );
}

export function RecordPopover({
  anchor,
  onClose,
  focusFirst = false,
}: {
  anchor: HTMLElement | null;
  /** `refocus`: closed by Escape, so the focus goes back to the status button. */
  onClose: (refocus?: boolean) => void;
  /** Opened from the keyboard: its first control takes the focus. */
  focusFirst?: boolean;
}) {
  const t = useT();
  const status = useAppStore((s) => s.status);
  const settings = useAppStore((s) => s.settings);
  const folderProblem = useAppStore((s) => s.storage?.folderProblem ?? null);
  const ref = useRef<HTMLDivElement>(null);
  const latest = useRef({ anchor, onClose });
  latest.current = { anchor, onClose };

  useEffect(() => {
    const onDown = (e: MouseEvent) => {
      const target = e.target as Node | null;
      if (!target) return;
      if (ref.current?.contains(target) || latest.current.anchor?.contains(target)) return;
      latest.current.onClose();
    };
    const onKey = (e: KeyboardEvent) => {
      if (e.key === "Escape") latest.current.onClose(true);
    };
    window.addEventListener("mousedown", onDown, true);
    window.addEventListener("keydown", onKey);
    return () => {
      window.removeEventListener("mousedown", onDown, true);
      window.removeEventListener("keydown", onKey);
    };
  }, []);

  useEffect(() => {
    if (focusFirst && ref.current) tabbableIn(ref.current)[0]?.focus();
    // Once, as it opens.
  }, []);

  const left = anchor ? anchor.getBoundingClientRect().left : 120;
  const live = liveState(status);
  const game = live?.game ?? null;
  const openSection = (section: SettingsSection) => {
    useAppStore.getState().navigate({ name: "settings", section });
    onClose();
  };
  const saveNow = () => {
    // Encoding the clip takes seconds: the window says at once that it is
    // under way, until the saved clip (or the failure) is told.
    const store = useAppStore.getState();
    const saving = store.toast({ kind: "info", title: "toast.savingClip", tag: "saving" }, kSavingSignMs);
    api.saveClipNow().catch((error: unknown) => {
      useAppStore.getState().dismissToast(saving);
      useAppStore.getState().toast({ kind: "error", title: "toast.failed", body: String(error) });
    });
    onClose();
  };
  const perf = perfLine(status, t);

  return (
    <div ref={ref} className="rec-popover" role="dialog" aria-label={t("rec.title")} style={{ left }}>
      {settings && (
        <>
          <div className="rec-popover__head">
            <h3>{t("rec.title")}</h3>
            <Switch
              checked={settings.recorder.recordingEnabled}
              label={t("rec.title")}
              onChange={(on) => void useAppStore.getState().setRecording(on)}
            />
          </div>
          {folderProblem && (
            <div className="rec-problem" role="alert">
              <TriangleAlert />
              <span>{folderProblem}</span>
              <button type="button" className="btn btn--sm" onClick={() => openSection("storage")}>
                {t("rec.folderFix")}
              </button>
            </div>
          )}
          <div className={live ? "rec-target rec-target--live" : "rec-target"}>
            <div className="rec-target__icon">{game?.id === "desktop" ? <Monitor /> : <Gamepad2 />}</div>
            {live && game ? (
              <div>
                <div className="rec-target__name">{game.id === "desktop" ? t("status.desktop") : game.name}</div>
                <div className="rec-target__meta">{[t("rec.target"), game.exe].filter((p) => p !== "").join(" · ")}</div>
              </div>
            ) : (
              <div className="rec-target__hint">{targetHint(status, settings, t)}</div>
            )}
          </div>
          <div className="rec-rows">
            <RecRow icon={<Gauge />} caption={t("rec.quality")} value={qualityValue(settings)} onClick={() => openSection("quality")} />
            <RecRow icon={<Mic />} caption={t("rec.mic")} value={micValue(settings, status, t)} onClick={() => openSection("audio")} />
            <RecRow icon={<Cpu />} caption={t("rec.encoder")} value={encoderValue(status)} onClick={() => openSection("quality")} />
          </div>
          {perf !== null && <div className="rec-perf num">{perf}</div>}
          <SessionPanel />
          <div className="rec-popover__actions">
            <button type="button" className="btn btn--primary" disabled={!live} onClick={saveNow}>
              <Clapperboard />
              {t("rec.saveNow")}
            </button>
            <button
              type="button"
              className="btn"
              aria-label={t("rec.settings")}
              data-tip={t("rec.settings")}
              onClick={() => openSection("recording")}
            >
              <Settings />
            </button>
          </div>
        </>
      )}
    </div>
  );
}

export function SessionPanel() {
  const t = useT();
  const session = useCurrentSession();
  const can = sessionAction(useAppStore((s) => s.status));
  const now = useNow(session !== null);
  return (
    <div className={session ? "rec-session rec-session--live" : "rec-session"}>
      <div className="rec-session__icon">{session ? <span className="rec-dot" /> : <Film />}</div>
      <div className="rec-session__text">
        <div className="rec-session__title">
          {t("session.title")}
          {session?.auto && <span className="rec-session__badge">{t("session.auto")}</span>}
        </div>
        {session ? (
          <div className="rec-session__meta" data-tip={session.path ?? undefined}>
            {sessionMeta(session, t.locale, t)}
          </div>
        ) : (
          <div className="rec-session__hint">{t(can.paused ? "session.pausedHint" : "session.idle")}</div>
        )}
      </div>
      {session && <div className="rec-session__time num">{formatDuration(now - session.startedAt)}</div>}
      <button
        type="button"
        className="btn btn--sm"
        disabled={!can.enabled}
        onClick={() => void useAppStore.getState().setSession(session === null)}
      >
        {session ? <Square /> : <Circle className="rec-session__start" fill="currentColor" />}
        {t(session ? "session.stop" : "session.start")}
      </button>
    </div>
  );
}
