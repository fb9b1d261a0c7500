import { ChevronLeft, ChevronRight, Download, Minus, Search, Square, X } from "lucide-react";
import { api, appWindow } from "../../api/client";
import { BrandMark } from "../../components/BrandMark";
import { KeyChips } from "../../components/controls";
import { useT } from "../../i18n/useT";
import { formatBytes, formatDuration, formatSeconds } from "../../lib/format";
import { useAppStore } from "../../store/appStore";
import { RecorderStatusButton } from "./RecorderStatus";
import { sessionAction } from "./recorderFace";
import { useCurrentSession, useNow } from "./useSession";

// The shell moves the window on a primary press directly on an element with
// this mark and toggles maximising on a double press.
const drag = { "data-drag-region": "true" } as const;

export function TitleBar() {
  const t = useT();
  const canBack = useAppStore((s) => s.backStack.length > 0);
  const canForward = useAppStore((s) => s.forwardStack.length > 0);
  const settings = useAppStore((s) => s.settings);
  const hotkeys = settings?.recorder.hotkeys;
  return (
    <header className="titlebar" {...drag}>
      <div className="titlebar__brand" {...drag}>
        <BrandMark size={22} />
      </div>
      <div className="titlebar__nav">
        <button
          type="button"
          className="icon-btn"
          aria-label={t("titlebar.back")}
          data-tip={t("titlebar.back")}
          disabled={!canBack}
          onClick={() => useAppStore.getState().back()}
        >
          <ChevronLeft />
        </button>
        <button
          type="button"
          className="icon-btn"
          aria-label={t("titlebar.forward")}
          data-tip={t("titlebar.forward")}
          disabled={!canForward}
          onClick={() => useAppStore.getState().forward()}
        >
          <ChevronRight />
        </button>
      </div>
      <RecorderStatusButton />
      <SessionButton />
      {settings && hotkeys && (
        <div className="hint-keys" {...drag}>
          {hotkeys.saveClip !== "" && (
            <span>
              <KeyChips hotkey={hotkeys.saveClip} />
              {t("titlebar.clip", { length: formatSeconds(settings.recorder.clipSeconds) })}
            </span>
          )}
          {hotkeys.screenshot !== "" && (
            <span>
              <KeyChips hotkey={hotkeys.screenshot} />
              {t("titlebar.screenshot")}
            </span>
          )}
        </div>
      )}
      <UpdatePill />
      <div className="titlebar__drag" {...drag} />
      <button
        type="button"
        className="titlebar__search"
        aria-label={t("titlebar.search")}
        onClick={() => useAppStore.getState().setPaletteOpen(true)}
      >
        <Search />
        <span>{t("library.search")}</span>
        <span className="kbd">Ctrl K</span>
      </button>
      <div className="window-controls">
        <button type="button" aria-label={t("titlebar.minimize")} onClick={appWindow.minimize}>
          <Minus />
        </button>
        <button type="button" aria-label={t("titlebar.maximize")} onClick={appWindow.toggleMaximize}>
          <Square />
        </button>
        <button type="button" aria-label={t("titlebar.close")} onClick={appWindow.close}>
          <X />
        </button>
      </div>
    </header>
  );
}

export function SessionButton() {
  const t = useT();
  const session = useCurrentSession();
  const can = sessionAction(useAppStore((s) => s.status));
  const toggleKey = useAppStore((s) => s.settings?.recorder.hotkeys.toggleSession ?? "");
  const now = useNow(session !== null);
  const action = t(session ? "session.stop" : "session.start") + (toggleKey !== "" ? ` (${toggleKey})` : "");
  const tip = can.paused ? t("session.pausedHint") : action;
  return (
    <button
      type="button"
      className="session-btn"
      data-active={session ? "true" : undefined}
      aria-pressed={session !== null}
      aria-label={action}
      aria-description={can.paused ? tip : undefined}
      data-tip={tip}
      disabled={!can.enabled}
      onClick={() => void useAppStore.getState().setSession(session === null)}
    >
      {session ? <span className="rec-dot" /> : <span className="session-btn__dot" />}
      <span className="session-btn__label">{t("session.rec")}</span>
      {session && (
        <span className="session-btn__meta num">
          {formatDuration(now - session.startedAt)}
          <i />
          {formatBytes(session.bytes, t.locale)}
        </span>
      )}
    </button>
  );
}

export function UpdatePill() {
  const t = useT();
  const update = useAppStore((s) => s.update);
  if (update.state !== "ready" && update.state !== "installing") return null;
  const ready = update.state === "ready";
  const tip = ready ? t("update.pillTip", { version: update.version }) : undefined;
  return (
    <button
      type="button"
      className="update-pill"
      disabled={!ready}
      data-tip={tip}
      onClick={() => void api.updateInstall().catch(() => undefined)}
    >
      <Download />
      {t(ready ? "update.pill" : "update.installingShort")}
    </button>
  );
}
