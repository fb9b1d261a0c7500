import { Copy, Crosshair, FolderOpen, RotateCcw, Send, Star, Trash, X } from "lucide-react";
import { useState, type CSSProperties } from "react";
import type { Clip } from "../../api/types";
import { plainName } from "../../lib/bidi";
import { KeyChips } from "../../components/controls";
import { shareClip } from "../../editor/share/share";
import { useT } from "../../i18n/useT";
import {
  confirmDeleteForever,
  copyClipsToClipboard,
  moveClipsToTrash,
  renameClipTitle,
  restoreClipsFromTrash,
  revealClipFile,
  setClipsFavorite,
} from "../../lib/clipActions";
import { clipDisplayName, formatBytes, formatDateTime, formatDuration, gameDisplayName } from "../../lib/format";
import { useAppStore } from "../../store/appStore";
import { markerSeek, type Range } from "./rules";

const kTriggerColors: Record<string, string> = {
  hotkey: "var(--trigger-hotkey)",
  manual: "var(--trigger-hotkey)",
  auto: "var(--trigger-auto)",
  session: "var(--trigger-session)",
  import: "var(--trigger-import)",
  edit: "var(--trigger-edit)",
  editor: "var(--trigger-editor)",
};

export interface DetailsPanelProps {
  clip: Clip;
  shareRange?: Range;
  onClose: () => void;
  onSeek: (t: number) => void;
  onAfterTrash: () => void;
}

export function DetailsPanel({ clip, shareRange, onClose, onSeek, onAfterTrash }: DetailsPanelProps) {
  const t = useT();
  const limit = useAppStore((s) => s.settings?.discordLimitMb ?? 10);
  const [title, setTitle] = useState(plainName(clip.title ?? ""));
  const isClip = clip.kind === "clip";
  const inTrash = clip.deletedAt !== null;
  const color = kTriggerColors[clip.trigger];

  const commit = () => {
    if (title.trim() !== (clip.title ?? "")) void renameClipTitle(clip.id, title);
  };
  const resolution =
    clip.width !== 0 && clip.height !== 0 ? `${clip.width}×${clip.height}` : t("common.unknown");
  const fps = clip.fps !== 0 ? ` · ${Math.round(clip.fps)} fps` : "";

  return (
    <aside className="details">
      <div className="details__head">
        <h2>{t("viewer.details")}</h2>
        <button
          type="button"
          className="icon-btn"
          aria-label={t("viewer.close")}
          data-tip={t("viewer.close")}
          data-tip-align="end"
          onClick={onClose}
        >
          <X />
        </button>
      </div>
      <div className="details__scroll">
        <div>
          <textarea
            className="details__title"
            rows={2}
            maxLength={120}
            value={title}
            placeholder={clipDisplayName({ ...clip, title: null }, t)}
            onChange={(e) => setTitle(e.target.value)}
            onBlur={commit}
            onKeyDown={(e) => {
              if (e.key === "Enter") {
                e.preventDefault();
                e.currentTarget.blur();
              }
            }}
          />
          <div className="details__chips">
            {!inTrash && (
              <button
                type="button"
                className="chip chip--toggle"
                aria-pressed={clip.favorite}
                onClick={() => void setClipsFavorite([clip.id], !clip.favorite)}
              >
                <Star fill={clip.favorite ? "currentColor" : "none"} />
                {t("card.favorite")}
              </button>
            )}
            <span className="chip" style={color ? ({ "--trigger-color": color } as CSSProperties) : undefined}>
              <i />
              {t(`origin.${clip.trigger}`)}
            </span>
            {isClip && <span className="chip">{formatDuration(clip.durationMs)}</span>}
          </div>
        </div>
        {clip.markers.length > 0 && (
          <section className="details__section">
            <h3>{t("viewer.moments")}</h3>
            <div className="moments">
              {clip.markers.map((marker, i) => (
                <button key={i} type="button" className="moment" onClick={() => onSeek(markerSeek(marker.offsetMs))}>
                  <span className="moment__dot">
                    <Crosshair />
                  </span>
                  <span className="moment__label">{plainName(marker.label)}</span>
                  <span className="moment__time">{formatDuration(marker.offsetMs)}</span>
                </button>
              ))}
            </div>
          </section>
        )}
        <section className="details__section">
          <h3>{t("viewer.details")}</h3>
          <dl className="facts">
            {clip.gameName !== null && (
              <>
                <dt>{t("viewer.game")}</dt>
                <dd>{gameDisplayName(clip, t)}</dd>
              </>
            )}
            <dt>{t("viewer.date")}</dt>
            <dd>{formatDateTime(clip.createdAt, t.locale)}</dd>
            {isClip && (
              <>
                <dt>{t("viewer.resolution")}</dt>
                <dd>{resolution + fps}</dd>
                <dt>{t("viewer.audio")}</dt>
                <dd>{t("viewer.audioTracks", { count: clip.audioTracks })}</dd>
              </>
            )}
            <dt>{t("viewer.size")}</dt>
            <dd>{formatBytes(clip.sizeBytes, t.locale)}</dd>
          </dl>
        </section>
        <section className="details__section">
          <h3>{t("viewer.file")}</h3>
          <div className="file-path">
            <span className="selectable" title={clip.path}>
              <bdi>{clip.path}</bdi>
            </span>
            <button
              type="button"
              className="icon-btn"
              aria-label={t("menu.reveal")}
              data-tip={t("menu.reveal")}
              data-tip-side="top"
              data-tip-align="end"
              onClick={() => void revealClipFile(clip.id)}
            >
              <FolderOpen />
            </button>
          </div>
        </section>
      </div>
      <div className="details__foot">
        {inTrash ? (
          <>
            <button
              type="button"
              className="btn btn--danger"
              onClick={() => void confirmDeleteForever([clip.id]).then((done) => done && onClose())}
            >
              <Trash />
              {t("menu.deleteForever")}
            </button>
            <button type="button" className="btn btn--primary" onClick={() => void restoreClipsFromTrash([clip.id]).then(onClose)}>
              <RotateCcw />
              {t("menu.restore")}
            </button>
          </>
        ) : (
          <>
            {isClip && (
              <button
                type="button"
                className="btn details__discord"
                data-tip={t(shareRange ? "viewer.discordTipRange" : "viewer.discordTip")}
                data-tip-side="top"
                data-tip-align="end"
                onClick={() => shareClip(clip, shareRange)}
              >
                <Send />
                <span className="details__discord__label">{t(shareRange ? "viewer.discordRange" : "viewer.discord", { limit })}</span>
                <KeyChips hotkey={t("keys.shareDiscord")} />
              </button>
            )}
            <button
              type="button"
              className="btn btn--danger"
              aria-label={t("viewer.trash")}
              data-tip={t("viewer.trash")}
              data-tip-side="top"
              onClick={() => void moveClipsToTrash([clip.id]).then(onAfterTrash)}
            >
              <Trash />
            </button>
            <button type="button" className="btn btn--primary btn--lg" onClick={() => void copyClipsToClipboard([clip.id], !isClip)}>
              <Copy />
              {t(isClip ? "viewer.copy" : "card.copyShot")}
              <KeyChips hotkey="Ctrl+C" />
            </button>
          </>
        )}
      </div>
    </aside>
  );
}
