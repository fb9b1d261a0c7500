import { Camera, Check, Clapperboard, Copy, Ellipsis, ExternalLink, Film, FolderOpen, Pencil, RotateCcw, Scissors, Send, Star, Trash } from "lucide-react";
import { memo, useEffect, useRef, useState, type CSSProperties, type MouseEvent as ReactMouseEvent } from "react";
import { assetUrl } from "../../api/client";
import type { Clip, ClipTrigger } from "../../api/types";
import { ContextMenu, useMenuAnchor, type MenuItem } from "../../components/ContextMenu";
import { RelativeTime } from "../../components/RelativeTime";
import { createProjectFromClips } from "../../editor/open";
import { shareClip } from "../../editor/share/share";
import { useT } from "../../i18n/useT";
import {
  confirmDeleteForever,
  copyClipsToClipboard,
  moveClipsToTrash,
  openClipFile,
  restoreClipsFromTrash,
  revealClipFile,
  setClipsFavorite,
} from "../../lib/clipActions";
import { clipDisplayName, formatBytes, formatDuration, gameDisplayName } from "../../lib/format";
import { useAppStore } from "../../store/appStore";

/** The pointer must rest this long on a clip before its preview plays. */
export const kPreviewDelayMs = 350;
/** How long the copy button shows that it copied. */
export const kCopiedMs = 1600;
/** Scrubbing only seeks when the target is this far from the playing time. */
const kScrubStep = 0.25;

// Hotkey and manual clips are the ordinary case and get no badge on the card.
const kBadgeColors: Partial<Record<ClipTrigger, string>> = {
  auto: "var(--trigger-auto)",
  session: "var(--trigger-session)",
  import: "var(--trigger-import)",
  edit: "var(--trigger-edit)",
  editor: "var(--trigger-editor)",
};

export interface ClipCardProps {
  clip: Clip;
  selected: boolean;
  selecting: boolean;
  discordLimitMb: number;
  onRename: (clip: Clip) => void;
}

export const ClipCard = memo(function ClipCard({ clip, selected, selecting, discordLimitMb, onRename }: ClipCardProps) {
  const t = useT();
  const [copied, setCopied] = useState(false);
  const [preview, setPreview] = useState(false);
  const [playing, setPlaying] = useState(false);
  const [progress, setProgress] = useState(0);
  const hover = useRef<ReturnType<typeof setTimeout> | null>(null);
  const copiedTimer = useRef<ReturnType<typeof setTimeout> | null>(null);
  const video = useRef<HTMLVideoElement>(null);
  const menu = useMenuAnchor();

  useEffect(
    () => () => {
      if (hover.current) clearTimeout(hover.current);
      if (copiedTimer.current) clearTimeout(copiedTimer.current);
    },
    [],
  );

  const inTrash = clip.deletedAt !== null;
  const isClip = clip.kind === "clip";
  const name = clipDisplayName(clip, t);
  const thumb = assetUrl(clip.thumbnailPath);
  const badge = kBadgeColors[clip.trigger as ClipTrigger];
  const store = useAppStore.getState;

  const copy = async () => {
    if (!(await copyClipsToClipboard([clip.id], !isClip))) return;
    setCopied(true);
    if (copiedTimer.current) clearTimeout(copiedTimer.current);
    copiedTimer.current = setTimeout(() => setCopied(false), kCopiedMs);
  };

  const onMediaClick = (e: ReactMouseEvent) => {
    if (selecting || e.ctrlKey || e.shiftKey) store().toggleSelected(clip.id, e.shiftKey);
    else store().openViewer(clip.id);
  };
  const onEnter = () => {
    if (!isClip || selecting) return;
    hover.current = setTimeout(() => setPreview(true), kPreviewDelayMs);
  };
  const onLeave = () => {
    if (hover.current) clearTimeout(hover.current);
    hover.current = null;
    setPreview(false);
    setPlaying(false);
    setProgress(0);
  };
  const onMove = (e: ReactMouseEvent<HTMLDivElement>) => {
    const v = video.current;
    if (!v || !Number.isFinite(v.duration) || v.duration <= 0) return;
    const box = e.currentTarget.getBoundingClientRect();
    const f = Math.min(1, Math.max(0, (e.clientX - box.left) / box.width));
    if (Math.abs(f * v.duration - v.currentTime) > kScrubStep) v.currentTime = f * v.duration;
  };

  const menuItems = (): MenuItem[] => inTrash
    ? [
        { label: t("menu.restore"), icon: <RotateCcw />, onSelect: () => void restoreClipsFromTrash([clip.id]) },
        { separator: true },
        { label: t("menu.deleteForever"), icon: <Trash />, danger: true, onSelect: () => void confirmDeleteForever([clip.id]) },
      ]
    : [
        { label: t("menu.open"), icon: <Clapperboard />, onSelect: () => store().openViewer(clip.id) },
        { label: t(isClip ? "menu.copy" : "card.copyShot"), icon: <Copy />, kbd: "Ctrl+C", onSelect: () => void copy() },
        ...(isClip ? [{ label: t("menu.discord", { limit: discordLimitMb }), icon: <Send />, onSelect: () => shareClip(clip) }] : []),
        { separator: true },
        {
          label: t(clip.favorite ? "menu.unfavorite" : "menu.favorite"),
          icon: <Star />,
          onSelect: () => void setClipsFavorite([clip.id], !clip.favorite),
        },
        { label: t("menu.rename"), icon: <Pencil />, onSelect: () => onRename(clip) },
        ...(isClip ? [{ label: t("menu.trim"), icon: <Scissors />, onSelect: () => store().openViewer(clip.id) }] : []),
        { label: t("menu.edit"), icon: <Film />, onSelect: () => createProjectFromClips([{ clip }]) },
        { separator: true },
        { label: t("menu.reveal"), icon: <FolderOpen />, onSelect: () => void revealClipFile(clip.id) },
        { label: t("menu.openExternal"), icon: <ExternalLink />, onSelect: () => void openClipFile(clip.id) },
        { label: t("menu.select"), icon: <Check />, onSelect: () => store().startSelecting(clip.id) },
        { separator: true },
        { label: t("menu.trash"), icon: <Trash />, danger: true, kbd: t("keys.del"), onSelect: () => void moveClipsToTrash([clip.id]) },
      ];

  const game = gameDisplayName(clip, t);
  return (
    <article
      className="card"
      data-selected={selected ? "true" : "false"}
      data-kind={clip.kind}
      onContextMenu={(e) => {
        e.preventDefault();
        menu.openAt(e.clientX, e.clientY);
      }}
    >
      <div className="card__media" onClick={onMediaClick} onMouseEnter={onEnter} onMouseLeave={onLeave} onMouseMove={onMove}>
        {thumb ? (
          <img src={thumb} alt="" loading="lazy" decoding="async" draggable={false} />
        ) : (
          <div className="card__placeholder">{isClip ? <Clapperboard /> : <Camera />}</div>
        )}
        {preview && (
          <video
            ref={video}
            src={assetUrl(clip.path)}
            muted
            autoPlay
            loop
            playsInline
            data-playing={playing ? "true" : "false"}
            onPlaying={() => setPlaying(true)}
            onTimeUpdate={(e) => {
              const v = e.currentTarget;
              setProgress(v.currentTime / (Number.isFinite(v.duration) && v.duration > 0 ? v.duration : 1));
            }}
          />
        )}
        {preview && playing && <div className="card__progress" style={{ width: `${progress * 100}%` }} />}
        {isClip && <span className="card__badge card__duration num">{formatDuration(clip.durationMs)}</span>}
        {badge && (
          <span className="card__badge card__origin" style={{ "--trigger-color": badge } as CSSProperties}>
            <i />
            {t(`origin.${clip.trigger}`)}
          </span>
        )}
        <button
          type="button"
          className="card__check"
          role="checkbox"
          aria-checked={selected}
          aria-label={t("menu.select")}
          onClick={(e) => {
            e.stopPropagation();
            store().toggleSelected(clip.id, e.shiftKey);
          }}
        >
          {selected && <Check />}
        </button>
        {!inTrash && (
          <button
            type="button"
            className="card__star"
            aria-pressed={clip.favorite}
            aria-label={t(clip.favorite ? "card.unfavorite" : "card.favorite")}
            onClick={(e) => {
              e.stopPropagation();
              void setClipsFavorite([clip.id], !clip.favorite);
            }}
          >
            <Star fill={clip.favorite ? "currentColor" : "none"} />
          </button>
        )}
      </div>
      <div className="card__body">
        <div className="card__title" title={name}>
          {name}
        </div>
        <div className="card__meta num">
          {clip.gameName !== null && game && (
            <>
              <span>{game}</span>
              <i />
            </>
          )}
          <span>{formatBytes(clip.sizeBytes, t.locale)}</span>
          <i />
          <span>
            <RelativeTime time={clip.createdAt} locale={t.locale} />
          </span>
        </div>
      </div>
      <div className="card__foot">
        {inTrash ? (
          <button type="button" className="card__copy" onClick={() => void restoreClipsFromTrash([clip.id])}>
            <RotateCcw />
            {t("menu.restore")}
          </button>
        ) : (
          <button type="button" className="card__copy" data-done={copied ? "true" : "false"} onClick={() => void copy()}>
            {copied ? <Check /> : <Copy />}
            {copied ? t("card.copied") : t(isClip ? "card.copy" : "card.copyShot")}
          </button>
        )}
        <button type="button" className="icon-btn" aria-label={t("card.more")} onClick={(e) => menu.openBelow(e.currentTarget, true)}>
          <Ellipsis />
        </button>
      </div>
      {menu.anchor && <ContextMenu anchor={menu.anchor} items={menuItems()} onClose={menu.close} label={name} />}
    </article>
  );
});
