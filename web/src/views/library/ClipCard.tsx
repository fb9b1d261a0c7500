import { Camera, Check, Clapperboard, Copy, Ellipsis, ExternalLink, Film, FolderOpen, Pencil, RotateCcw, Scissors, Send, Star, Trash } from "lucide-react";
import { memo, useEffect, useRef, useState, type CSSProperties, type KeyboardEvent as ReactKeyboardEvent, type MouseEvent as ReactMouseEvent } from "react";
import { assetUrl } from "../../api/client";
import type { Clip, ClipTrigger } from "../../api/types";
import type { MenuAnchor, MenuItem } from "../../components/ContextMenu";
import { RelativeTime } from "../../components/RelativeTime";
import { createProjectFromClips } from "../../editor/open";
import { shareClip } from "../../editor/share/share";
import { useT, type BoundT } from "../../i18n/useT";
import {
  confirmDeleteForever,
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
  /** The card that takes the grid's one tab stop; the others are reached with the arrows. */
  tabbable: boolean;
  /** The copy button says so for a moment after a copy. */
  copied: boolean;
  onCopy: (clip: Clip) => void;
  /** Asks the grid to open the card's menu; the grid owns it, so it outlives the card while the list scrolls. */
  onMenu: (clip: Clip, anchor: MenuAnchor) => void;
}

export interface CardMenuActions {
  discordLimitMb: number;
  onRename: (clip: Clip) => void;
  onCopy: (clip: Clip) => void;
}

/** Every action on one item, as its menu lists them. */
export function cardMenuItems(clip: Clip, t: BoundT, actions: CardMenuActions): MenuItem[] {
  const store = useAppStore.getState;
  const isClip = clip.kind === "clip";
  if (clip.deletedAt !== null) {
    return [
      { label: t("menu.restore"), icon: <RotateCcw />, onSelect: () => void restoreClipsFromTrash([clip.id]) },
      { separator: true },
      { label: t("menu.deleteForever"), icon: <Trash />, danger: true, onSelect: () => void confirmDeleteForever([clip.id]) },
    ];
  }
  return [
    { label: t("menu.open"), icon: <Clapperboard />, onSelect: () => store().openViewer(clip.id) },
    { label: t(isClip ? "menu.copy" : "card.copyShot"), icon: <Copy />, kbd: "Ctrl+C", onSelect: () => actions.onCopy(clip) },
    ...(isClip ? [{ label: t("menu.discord", { limit: actions.discordLimitMb }), icon: <Send />, onSelect: () => shareClip(clip) }] : []),
    { separator: true },
    {
      label: t(clip.favorite ? "menu.unfavorite" : "menu.favorite"),
      icon: <Star />,
      onSelect: () => void setClipsFavorite([clip.id], !clip.favorite),
    },
    { label: t("menu.rename"), icon: <Pencil />, onSelect: () => actions.onRename(clip) },
    ...(isClip ? [{ label: t("menu.trim"), icon: <Scissors />, onSelect: () => store().openViewer(clip.id) }] : []),
    { label: t("menu.edit"), icon: <Film />, onSelect: () => createProjectFromClips([{ clip }]) },
    { separator: true },
    { label: t("menu.reveal"), icon: <FolderOpen />, onSelect: () => void revealClipFile(clip.id) },
    { label: t("menu.openExternal"), icon: <ExternalLink />, onSelect: () => void openClipFile(clip.id) },
    { label: t("menu.select"), icon: <Check />, onSelect: () => store().startSelecting(clip.id) },
    { separator: true },
    { label: t("menu.trash"), icon: <Trash />, danger: true, kbd: t("keys.del"), onSelect: () => void moveClipsToTrash([clip.id]) },
  ];
}

export const ClipCard = memo(function ClipCard({ clip, selected, selecting, tabbable, copied, onCopy, onMenu }: ClipCardProps) {
  const t = useT();
  const [preview, setPreview] = useState(false);
  const [playing, setPlaying] = useState(false);
  const [progress, setProgress] = useState(0);
  const hover = useRef<ReturnType<typeof setTimeout> | null>(null);
  const video = useRef<HTMLVideoElement>(null);
  const more = useRef<HTMLButtonElement>(null);

  useEffect(
    () => () => {
      if (hover.current) clearTimeout(hover.current);
    },
    [],
  );

  const inTrash = clip.deletedAt !== null;
  const isClip = clip.kind === "clip";
  const name = clipDisplayName(clip, t);
  const thumb = assetUrl(clip.thumbnailPath);
  const badge = kBadgeColors[clip.trigger as ClipTrigger];
  const store = useAppStore.getState;
  // Only the card holding the grid's tab stop lets Tab into its buttons.
  const tab = tabbable ? 0 : -1;

  const activate = (shift: boolean, ctrl: boolean) => {
    if (selecting || ctrl || shift) store().toggleSelected(clip.id, shift);
    else store().openViewer(clip.id);
  };
  const onMediaClick = (e: ReactMouseEvent) => activate(e.shiftKey, e.ctrlKey);
  const menuBelowMore = (keyboard: boolean) => {
    const button = more.current;
    if (!button) return;
    const rect = button.getBoundingClientRect();
    onMenu(clip, { x: rect.right, y: rect.bottom + 6, keyboard });
  };
  // Keys on the card itself; its own buttons keep theirs.
  const onKeyDown = (e: ReactKeyboardEvent<HTMLElement>) => {
    if (e.target !== e.currentTarget || e.altKey || e.metaKey) return;
    if (e.key === "Enter") {
      e.preventDefault();
      activate(e.shiftKey, e.ctrlKey);
    } else if (e.key === " " && !e.ctrlKey) {
      e.preventDefault();
      store().toggleSelected(clip.id, e.shiftKey);
    } else if (e.key === "ContextMenu" || (e.key === "F10" && e.shiftKey)) {
      e.preventDefault();
      menuBelowMore(true);
    }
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

  const game = gameDisplayName(clip, t);
  return (
    <article
      className="card"
      tabIndex={tab}
      aria-label={name}
      data-clip-id={clip.id}
      data-selected={selected ? "true" : "false"}
      data-kind={clip.kind}
      onKeyDown={onKeyDown}
      onContextMenu={(e) => {
        e.preventDefault();
        onMenu(clip, { x: e.clientX, y: e.clientY });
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
          tabIndex={tab}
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
            tabIndex={tab}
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
          <button type="button" className="card__copy" tabIndex={tab} onClick={() => void restoreClipsFromTrash([clip.id])}>
            <RotateCcw />
            {t("menu.restore")}
          </button>
        ) : (
          <button type="button" className="card__copy" tabIndex={tab} data-done={copied ? "true" : "false"} onClick={() => onCopy(clip)}>
            {copied ? <Check /> : <Copy />}
            {copied ? t("card.copied") : t(isClip ? "card.copy" : "card.copyShot")}
          </button>
        )}
        <button
          ref={more}
          type="button"
          className="icon-btn"
          tabIndex={tab}
          aria-label={t("card.more")}
          aria-haspopup="menu"
          onClick={(e) => menuBelowMore(e.detail === 0)}
        >
          <Ellipsis />
        </button>
      </div>
    </article>
  );
});
