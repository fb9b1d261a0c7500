import { ChevronLeft, ChevronRight, Film, Maximize, Pause, Play, RotateCcw, Scissors, Volume2, VolumeX } from "lucide-react";
import { useEffect, useLayoutEffect, useRef, useState, type RefObject } from "react";
import { api, assetUrl } from "../../api/client";
import type { Clip } from "../../api/types";
import { ContextMenu, useMenuAnchor } from "../../components/ContextMenu";
import { useDialogFocus } from "../../components/dialogFocus";
import { KeyChips } from "../../components/controls";
import { createProjectFromClips } from "../../editor/open";
import { shareClip } from "../../editor/share/share";
import { useT, type BoundT } from "../../i18n/useT";
import { confirmDeleteForever, copyClipsToClipboard, moveClipsToTrash, openClipFile, showErrorToast } from "../../lib/clipActions";
import { clipDisplayName, formatDuration, formatDurationPrecise } from "../../lib/format";
import { hasTextSelection, isTypingTarget, overlayOpen } from "../../lib/input";
import { useAppStore } from "../../store/appStore";
import { DetailsPanel } from "./DetailsPanel";
import { clampSeek, effectiveRange, kSpeeds, loopTarget, markIn, markOut, rangeActive, viewerKeyAction, type Range } from "./rules";
import { ViewerTimeline } from "./ViewerTimeline";

export function Viewer() {
  const viewerId = useAppStore((s) => s.viewerId);
  const clips = useAppStore((s) => s.clips);
  const [remembered, setRemembered] = useState<Clip | null>(null);

  const index = viewerId === null ? -1 : clips.findIndex((c) => c.id === viewerId);
  const inList = index >= 0 ? clips[index] : null;

  useEffect(() => {
    if (inList) setRemembered(inList);
  }, [inList]);

  // A clip that left the list (trashed elsewhere, filtered out) is fetched by
  // id; an answer that arrives after the id or the list changed is dropped.
  useEffect(() => {
    if (viewerId === null || inList) return;
    let current = true;
    api
      .getClip(viewerId)
      .then((clip) => {
        if (!current) return;
        if (clip === null) useAppStore.getState().openViewer(null);
        else setRemembered(clip);
      })
      .catch(() => undefined);
    return () => {
      current = false;
    };
  }, [viewerId, clips, inList]);

  if (viewerId === null) return null;
  const clip = inList ?? (remembered?.id === viewerId ? remembered : null);
  if (!clip) return null;
  const prev = index > 0 ? clips[index - 1] : null;
  const next = index >= 0 && index < clips.length - 1 ? clips[index + 1] : null;
  const open = useAppStore.getState().openViewer;
  return (
    <ViewerShown
      clip={clip}
      onPrev={prev ? () => open(prev.id) : undefined}
      onNext={next ? () => open(next.id) : undefined}
      onClose={() => open(null)}
    />
  );
}

// The viewer as a modal dialog, for as long as it is open whichever clip it
// shows: it takes the focus, keeps Tab inside (the library under it is
// inert), and on closing gives the focus to the card of the clip it showed
// last, or else to what opened it.
function ViewerShown(props: Omit<ViewerBodyProps, "rootRef">) {
  const root = useRef<HTMLDivElement>(null);
  const shown = useRef(props.clip.id);
  shown.current = props.clip.id;
  useDialogFocus(root, {
    initial: root,
    returnTo: () => document.querySelector<HTMLElement>(`.card[data-clip-id="${CSS.escape(shown.current)}"]`),
  });
  return <ViewerBody key={props.clip.id} {...props} rootRef={root} />;
}

export interface ViewerBodyProps {
  clip: Clip;
  onPrev?: () => void;
  onNext?: () => void;
  onClose: () => void;
  rootRef?: RefObject<HTMLDivElement | null>;
}

function toggleFullscreen(box: HTMLElement | null): void {
  if (document.fullscreenElement) void document.exitFullscreen().catch(() => undefined);
  else void box?.requestFullscreen().catch(() => undefined);
}

export function ViewerBody({ clip, onPrev, onNext, onClose, rootRef }: ViewerBodyProps) {
  const t = useT();
  const isClip = clip.kind === "clip";
  const inTrash = clip.deletedAt !== null;
  const [paused, setPaused] = useState(false);
  const [time, setTime] = useState(0);
  const [duration, setDuration] = useState(clip.durationMs / 1000);
  const [muted, setMuted] = useState(false);
  const [speed, setSpeed] = useState(1);
  const [range, setRange] = useState<Range | null>(null);
  const [saving, setSaving] = useState(false);
  const [error, setError] = useState(false);
  const speedMenu = useMenuAnchor();
  const video = useRef<HTMLVideoElement>(null);
  const picture = useRef<HTMLImageElement>(null);
  const box = useRef<HTMLDivElement>(null);

  // Going to the next clip replaces the body the focus was in: the viewer
  // itself takes it, so the keys and Tab go on from there.
  useLayoutEffect(() => {
    const now = document.activeElement;
    if (!now || now === document.body) rootRef?.current?.focus({ preventScroll: true });
  }, [rootRef]);

  // React drops the events of an element it has built but not yet put in the
  // page, and a view whose code arrived late is built in pieces: a missing
  // file can fail before then. So the element is asked once it is in.
  useLayoutEffect(() => {
    const img = picture.current;
    if (video.current?.error || (img && img.complete && img.naturalWidth === 0)) setError(true);
  }, []);

  const effective = effectiveRange(range, duration);
  const active = rangeActive(range, duration);
  const name = clipDisplayName(clip, t);

  // Where the latest seek asked to go while a seek after the end is under way.
  const afterEnd = useRef<number | null>(null);
  const mutedNow = useRef(muted);
  mutedNow.current = muted;
  const seek = (target: number) => {
    const v = video.current;
    if (!v) return;
    const to = clampSeek(target, Number.isFinite(v.duration) ? v.duration : null);
    if (afterEnd.current !== null) {
      afterEnd.current = to;
      return;
    }
    if (!v.ended) {
      v.currentTime = to;
      return;
    }
    // The web view's player never finishes a seek made once a clip has played
    // to its end (the picture stays on the last frame, the seek pending until
    // playback starts again). Start it silently, then stop and seek, as from
    // any other pause.
    afterEnd.current = to;
    v.muted = true;
    const land = () => {
      const at = afterEnd.current ?? to;
      afterEnd.current = null;
      v.pause();
      v.muted = mutedNow.current;
      v.currentTime = at;
    };
    v.play().then(land, land);
  };
  const togglePlay = () => {
    const v = video.current;
    if (!v) return;
    if (v.paused) void v.play().catch(() => undefined);
    else v.pause();
  };

  useEffect(() => {
    if (!video.current || !range) return;
    const target = loopTarget(time, range);
    if (target !== null) seek(target);
  }, [time, range]);

  const afterTrash = () => {
    if (onNext) onNext();
    else if (onPrev) onPrev();
    else onClose();
  };

  const saveTrim = async () => {
    setSaving(true);
    try {
      const made = await api.trimClip(clip.id, Math.round(effective[0] * 1000), Math.round(effective[1] * 1000));
      const store = useAppStore.getState();
      store.toast({ kind: "saved", title: "viewer.trimDone", clip: made }, 4500);
      store.openViewer(made.id);
    } catch (e) {
      showErrorToast(e);
    } finally {
      setSaving(false);
    }
  };

  // Re-attached on every render so it always sees the current clip, range and neighbours.
  useEffect(() => {
    const onKey = (e: KeyboardEvent) => {
      const v = video.current;
      const action = viewerKeyAction(e, {
        typing: isTypingTarget(e),
        overlay: overlayOpen() || speedMenu.anchor !== null,
        fullscreen: document.fullscreenElement !== null,
        hasVideo: v !== null,
        isClip,
        inTrash,
        textSelected: hasTextSelection(),
        onButton: e.target instanceof HTMLElement && e.target.closest("button") !== null,
      });
      switch (action) {
        case "close":
          onClose();
          break;
        case "back5":
          if (v) seek(v.currentTime - 5);
          break;
        case "forward5":
          if (v) seek(v.currentTime + 5);
          break;
        case "prev":
          onPrev?.();
          break;
        case "next":
          onNext?.();
          break;
        case "togglePlay":
          e.preventDefault();
          togglePlay();
          break;
        case "toggleMute":
          setMuted((m) => !m);
          break;
        case "fullscreen":
          toggleFullscreen(box.current);
          break;
        case "markIn":
          if (v) setRange(markIn(v.currentTime, range, duration));
          break;
        case "markOut":
          if (v) setRange(markOut(v.currentTime, range, duration));
          break;
        case "delete":
          if (inTrash) void confirmDeleteForever([clip.id]).then((done) => done && onClose());
          else void moveClipsToTrash([clip.id]).then(afterTrash);
          break;
        case "share":
          shareClip(clip, active ? effective : undefined);
          break;
        case "copy":
          void copyClipsToClipboard([clip.id], !isClip);
          break;
      }
    };
    window.addEventListener("keydown", onKey);
    return () => window.removeEventListener("keydown", onKey);
  });

  const mediaUrl = assetUrl(clip.path);
  return (
    <div ref={rootRef} className="viewer" role="dialog" aria-modal="true" aria-label={name} tabIndex={-1}>
      <div className="viewer__stage">
        <button
          type="button"
          className="viewer__nav viewer__nav--prev"
          aria-label={t("viewer.prev")}
          data-tip={t("viewer.prev")}
          data-tip-side="right"
          disabled={!onPrev}
          onClick={onPrev}
        >
          <ChevronLeft />
        </button>
        <div ref={box} className="viewer__video-wrap" data-paused={paused ? "true" : "false"}>
          {isClip ? (
            <video
              ref={video}
              src={mediaUrl}
              autoPlay
              muted={muted}
              onClick={togglePlay}
              onDoubleClick={() => toggleFullscreen(box.current)}
              onPlay={() => setPaused(false)}
              onPause={() => setPaused(true)}
              onTimeUpdate={(e) => setTime(e.currentTarget.currentTime)}
              onLoadedMetadata={(e) => {
                const v = e.currentTarget;
                if (Number.isFinite(v.duration)) setDuration(v.duration);
                v.playbackRate = speed;
              }}
              onError={() => setError(true)}
            />
          ) : (
            <img ref={picture} src={mediaUrl} alt={name} onError={() => setError(true)} />
          )}
          {error && (
            <div className="viewer__error" role="alert">
              <strong>{t("viewer.error.title")}</strong>
              <p>{t("viewer.error.body")}</p>
              <button type="button" className="btn btn--sm" onClick={() => void openClipFile(clip.id)}>
                {t("viewer.error.open")}
              </button>
            </div>
          )}
          {isClip && (
            <div className="player-bar">
              <button type="button" className="icon-btn" aria-label={t(paused ? "viewer.play" : "viewer.pause")} onClick={togglePlay}>
                {paused ? <Play fill="currentColor" /> : <Pause fill="currentColor" />}
              </button>
              <span className="player-bar__time">
                {formatDurationPrecise(time * 1000)} <span>/ {formatDuration(duration * 1000)}</span>
              </span>
              <button type="button" className="icon-btn" aria-label={t(muted ? "viewer.unmute" : "viewer.mute")} onClick={() => setMuted((m) => !m)}>
                {muted ? <VolumeX /> : <Volume2 />}
              </button>
              <span className="player-bar__spacer" />
              <button type="button" className="speed-btn" aria-label={t("viewer.speed")} onClick={(e) => speedMenu.openBelow(e.currentTarget, true, e.detail === 0)}>
                {speed}×
              </button>
              {speedMenu.anchor && (
                <ContextMenu
                  anchor={speedMenu.anchor}
                  label={t("viewer.speed")}
                  onClose={speedMenu.close}
                  items={kSpeeds.map((s) => ({
                    label: `${s}×`,
                    checked: s === speed,
                    onSelect: () => {
                      setSpeed(s);
                      if (video.current) video.current.playbackRate = s;
                    },
                  }))}
                />
              )}
              <button type="button" className="icon-btn" aria-label={t("viewer.fullscreen")} onClick={() => toggleFullscreen(box.current)}>
                <Maximize />
              </button>
            </div>
          )}
        </div>
        <button
          type="button"
          className="viewer__nav viewer__nav--next"
          aria-label={t("viewer.next")}
          data-tip={t("viewer.next")}
          disabled={!onNext}
          onClick={onNext}
        >
          <ChevronRight />
        </button>
        {isClip ? (
          <div className="timeline">
            <ViewerTimeline clip={clip} duration={duration} time={time} range={effective} onSeek={seek} onRange={setRange} />
            <div className="timeline__foot">
              <Scissors size={15} />
              {active ? (
                <>
                  <span className="num">
                    {formatDurationPrecise(effective[0] * 1000)} – {formatDurationPrecise(effective[1] * 1000)} ·{" "}
                    {formatDuration((effective[1] - effective[0]) * 1000)}
                  </span>
                  <span className="timeline__foot-hint">{t("viewer.trimNote")}</span>
                </>
              ) : (
                <span className="timeline__foot-hint">{t("viewer.trimHint")}</span>
              )}
              <span className="timeline__foot-spacer" />
              {!inTrash && (
                <button
                  type="button"
                  className="btn btn--sm"
                  aria-label={t("viewer.editHint")}
                  data-tip={t("viewer.editHint")}
                  data-tip-side="top"
                  onClick={() => {
                    video.current?.pause();
                    createProjectFromClips([{ clip, range: active ? { in: effective[0], out: effective[1] } : undefined }]);
                  }}
                >
                  <Film />
                  {t("viewer.edit")}
                </button>
              )}
              {active ? (
                <>
                  <button type="button" className="btn btn--ghost btn--sm" onClick={() => setRange(null)}>
                    <RotateCcw />
                    {t("viewer.trimReset")}
                  </button>
                  <button type="button" className="btn btn--primary btn--sm" disabled={saving} onClick={() => void saveTrim()}>
                    <Scissors />
                    {t(saving ? "viewer.trimSaving" : "viewer.trimSave")}
                  </button>
                </>
              ) : (
                <ViewerKeyHints t={t} />
              )}
            </div>
          </div>
        ) : (
          <div className="timeline">
            <div className="timeline__foot">
              <span className="timeline__foot-spacer" />
              <ViewerKeyHints t={t} />
            </div>
          </div>
        )}
      </div>
      <DetailsPanel
        clip={clip}
        shareRange={active ? effective : undefined}
        onClose={onClose}
        onSeek={seek}
        onAfterTrash={afterTrash}
      />
    </div>
  );
}

export function ViewerKeyHints({ t }: { t: BoundT }) {
  return (
    <span className="viewer__keys">
      <KeyChips hotkey="←" />
      <KeyChips hotkey="→" />
      {t("viewer.keyBrowse")} · <KeyChips hotkey={t("keys.space")} />
      {t("viewer.keyPlay")} · <KeyChips hotkey={t("keys.del")} />
      {t("viewer.keyTrash")}
    </span>
  );
}

