import { Camera, Film, FolderInput, Gamepad2, Info, Search, Sparkles, Star, Trash, Zap } from "lucide-react";
import { memo, useCallback, useEffect, useMemo, useRef, useState, type CSSProperties, type ReactNode } from "react";
import type { Clip, ClipQuery, ImportProgress, LibraryView as ViewName } from "../../api/types";
import { BrandMark } from "../../components/BrandMark";
import { useT } from "../../i18n/useT";
import { confirmDeleteForever, confirmEmptyTrash, copyClipsToClipboard, moveClipsToTrash } from "../../lib/clipActions";
import { formatSeconds, gameDisplayName } from "../../lib/format";
import { hasTextSelection, isTypingTarget, overlayOpen } from "../../lib/input";
import { useAppStore } from "../../store/appStore";
import { sameList } from "../../store/searchFilter";
import { ClipCard } from "./ClipCard";
import { blockGridTop, rowMeets, windowOf, type DayShape } from "./gridLayout";
import { RenameDialog } from "./RenameDialog";
import { groupByDay, groupPlaySessions, gridContent, gridKeyAction, sessionDay, sessionSpan, usesPlaySessions } from "./grouping";
import type { MontageRequest } from "./LibraryView";
import { useGridWindow } from "./useGridWindow";

const kSkeletons = 8;

function upperFirst(text: string): string {
  return text.charAt(0).toUpperCase() + text.slice(1);
}

export function ClipGrid({ onMontage }: { onMontage: MontageRequest }) {
  const t = useT();
  const clips = useAppStore((s) => s.clips);
  const loading = useAppStore((s) => s.loading);
  const importProgress = useAppStore((s) => s.importProgress);
  const query = useAppStore((s) => s.query);
  const settings = useAppStore((s) => s.settings);
  const selection = useAppStore((s) => s.selection);
  const selecting = useAppStore((s) => s.selecting);
  const viewerOpen = useAppStore((s) => s.viewerId !== null);
  const [renaming, setRenaming] = useState<Clip | null>(null);
  const onRename = useCallback((clip: Clip) => setRenaming(clip), []);

  const view = query.view ?? "all";
  useEffect(() => {
    const onKey = (e: KeyboardEvent) => {
      const action = gridKeyAction(e, {
        viewerOpen,
        typing: isTypingTarget(e),
        overlay: overlayOpen(),
        selecting,
        selectionSize: selection.length,
        trash: view === "trash",
        textSelected: hasTextSelection(),
      });
      const store = useAppStore.getState();
      switch (action) {
        case "selectAll":
          e.preventDefault();
          store.selectAll();
          break;
        case "clearSelection":
          store.clearSelection();
          break;
        case "delete":
          if (view === "trash") void confirmDeleteForever(selection);
          else void moveClipsToTrash(selection);
          break;
        case "copy":
          void copyClipsToClipboard(selection);
          break;
      }
    };
    window.addEventListener("keydown", onKey);
    return () => window.removeEventListener("keydown", onKey);
  }, [viewerOpen, selection, selecting, view]);

  const days = useMemo(
    () => groupByDay(clips, query.sort, t.locale, t("library.today"), t("library.yesterday")),
    [clips, query.sort, t],
  );
  const sessions = usesPlaySessions(query.sort, view);
  const blocks = useMemo(
    () => days.map((day) => (sessions ? groupPlaySessions(day.items) : [{ session: null, items: day.items }])),
    [days, sessions],
  );
  const selected = useMemo(() => new Set(selection), [selection]);
  const discordLimitMb = settings?.discordLimitMb ?? 10;
  const content = gridContent(loading, clips, importProgress, query);

  const shape = useMemo<DayShape[]>(
    () =>
      days.map((day, i) => ({
        labelled: day.label !== "",
        blocks: blocks[i].map((b) => ({ session: b.session !== null, count: b.items.length })),
      })),
    [days, blocks],
  );
  const listKey = useListKey(clips, query);
  const { scrollRef, listRef, metrics, layout, band, ready } = useGridWindow(shape, listKey);

  const built = content === "list" ? windowOf(layout, band[0], band[1]) : [];
  const stride = layout.stride;
  const columns = layout.columns;
  const gridColumns = `repeat(${columns}, minmax(0, 1fr))`;
  const firstTop = built.length > 0 ? layout.days[built[0].day].top : 0;
  const lastDay = built.length > 0 ? layout.days[built[built.length - 1].day] : null;
  const restHeight = lastDay ? layout.height - (lastDay.top + layout.dayGap + lastDay.height) : 0;

  return (
    <div className="lib-scroll" ref={scrollRef}>
      {content === "skeleton" && (
        <section className="day">
          <div className="grid">
            {Array.from({ length: kSkeletons }, (_, i) => (
              <div key={i} className="skeleton" />
            ))}
          </div>
        </section>
      )}
      {content !== "skeleton" && view === "trash" && clips.length > 0 && <TrashNote days={settings?.trashDays ?? 30} />}
      {content === "importing" && importProgress && <ImportingNotice progress={importProgress} />}
      {content === "empty" && (
        <EmptyLibrary
          view={view}
          search={query.search ?? ""}
          clipKey={settings?.recorder.hotkeys.saveClip ?? "F8"}
          shotKey={settings?.recorder.hotkeys.screenshot ?? "F7"}
          sessionKey={settings?.recorder.hotkeys.toggleSession ?? ""}
          seconds={settings?.recorder.clipSeconds ?? 30}
        />
      )}
      <div
        ref={listRef}
        className="lib-list"
        style={content === "list" ? { paddingTop: firstTop, paddingBottom: restHeight } : undefined}
      >
        {built.map((part) => {
          const day = days[part.day];
          const laid = layout.days[part.day];
          const dayBlocks = blocks[part.day];
          const contentEnd = laid.height - laid.contentTop - metrics.dayPad;
          const shown = part.lastBlock >= part.firstBlock;
          const before = shown ? laid.blocks[part.firstBlock].top : contentEnd;
          const lastLaid = shown ? laid.blocks[part.lastBlock] : null;
          const after = lastLaid ? contentEnd - (lastLaid.top + lastLaid.height) : 0;
          return (
            <section key={day.key} className="day" aria-label={day.label || undefined}>
              {day.label !== "" && (
                <div className="day__head">
                  <h2>{upperFirst(day.label)}</h2>
                  <span className="num">{t("library.items", { count: day.items.length })}</span>
                </div>
              )}
              {before > 0 && <div className="day__gap" aria-hidden="true" style={{ height: before }} />}
              {part.rows.map(([first, end], i) => {
                const index = part.firstBlock + i;
                const block = dayBlocks[index];
                const rows = laid.blocks[index].rows;
                const padding =
                  end > first
                    ? { paddingTop: first * stride, paddingBottom: (rows - end) * stride }
                    : { paddingTop: Math.max(0, rows * stride - metrics.gap), paddingBottom: 0 };
                const gridTop = blockGridTop(layout, part.day, index);
                const cards: ReactNode[] = [];
                for (let row = first; row < end; row++) {
                  const real = rowMeets(ready, gridTop + row * stride, stride);
                  for (const clip of block.items.slice(row * columns, (row + 1) * columns)) {
                    cards.push(
                      real ? (
                        <ClipCard
                          key={clip.id}
                          clip={clip}
                          selected={selected.has(clip.id)}
                          selecting={selecting}
                          discordLimitMb={discordLimitMb}
                          onRename={onRename}
                        />
                      ) : (
                        <div key={`-${clip.id}`} className="card-standin" aria-hidden="true" style={{ height: metrics.row }} />
                      ),
                    );
                  }
                }
                return (
                  <div key={block.items[0].id} className="day__block">
                    {block.session && (
                      <SessionHeader items={block.items} start={block.session.start} end={block.session.end} onMontage={onMontage} />
                    )}
                    <div className="grid" style={{ gridTemplateColumns: gridColumns, ...padding }}>
                      {cards}
                    </div>
                  </div>
                );
              })}
              {after > 0 && <div className="day__gap" aria-hidden="true" style={{ height: after }} />}
            </section>
          );
        })}
      </div>
      {renaming && <RenameDialog clip={renaming} onClose={() => setRenaming(null)} />}
    </div>
  );
}

// Changes when the list shown is the answer to another query than the list
// before it (another view, sort, game or search), not when the same list is
// fetched again after a change in the library.
function useListKey(clips: readonly unknown[], query: ClipQuery): number {
  const seen = useRef({ clips, query, key: 0 });
  if (seen.current.clips !== clips) {
    const key = sameList(seen.current.query, query) ? seen.current.key : seen.current.key + 1;
    seen.current = { clips, query, key };
  }
  return seen.current.key;
}

// Its props come from the memoised grouping, so scrolling past it does not redraw it.
export const SessionHeader = memo(function SessionHeader({
  items,
  start,
  end,
  onMontage,
}: {
  items: Clip[];
  start: number;
  end: number;
  onMontage: MontageRequest;
}) {
  const t = useT();
  const name = gameDisplayName(items[0], t) || t("library.noGame");
  const videos = items.filter((c) => c.kind !== "screenshot");
  return (
    <div className="session-head">
      <Gamepad2 />
      <strong>{name}</strong>
      <span className="num">{sessionSpan(start, end, t.locale)}</span>
      <span>{t("library.items", { count: items.length })}</span>
      {videos.length > 0 && (
        <button
          type="button"
          className="btn btn--ghost btn--sm session-head__montage"
          onClick={() => onMontage(videos, t("montage.titleSession", { game: name, day: sessionDay(start, t.locale) }))}
        >
          <Sparkles />
          {t("library.sessionMontage")}
        </button>
      )}
    </div>
  );
});

export function ImportingNotice({ progress }: { progress: ImportProgress }) {
  const t = useT();
  const share = progress.total > 0 ? progress.done / progress.total : 0;
  return (
    <div className="empty" aria-live="polite">
      <FolderInput className="empty__art" />
      <h2>{t("library.importingTitle")}</h2>
      <p>{t("library.importingBody", { done: progress.done, total: progress.total })}</p>
      <div
        className="import-bar"
        role="progressbar"
        aria-valuemin={0}
        aria-valuemax={progress.total}
        aria-valuenow={progress.done}
        aria-label={t("library.importingTitle")}
      >
        <i style={{ transform: `scaleX(${share})` } as CSSProperties} />
      </div>
    </div>
  );
}

export function TrashNote({ days }: { days: number }) {
  const t = useT();
  return (
    <div className="trash-note">
      <Info />
      <span>{t("library.trashNote", { days })}</span>
      <button type="button" className="btn btn--danger btn--sm" onClick={() => void confirmEmptyTrash()}>
        <Trash />
        {t("library.emptyTrash")}
      </button>
    </div>
  );
}

export interface EmptyLibraryProps {
  view: ViewName;
  search: string;
  clipKey: string;
  shotKey: string;
  sessionKey: string;
  seconds: number;
}

export function EmptyLibrary({ view, search, clipKey, shotKey, sessionKey, seconds }: EmptyLibraryProps) {
  const t = useT();
  const navigate = useAppStore((s) => s.navigate);
  if (search !== "") {
    return (
      <div className="empty">
        <Search className="empty__art" />
        <h2>{t("empty.search.title", { query: search })}</h2>
        <p>{t("empty.search.body")}</p>
      </div>
    );
  }
  switch (view) {
    case "auto":
      return <EmptyState art={<Zap className="empty__art" />} title={t("empty.auto.title")} body={t("empty.auto.body")} />;
    case "sessions":
      return (
        <EmptyState
          art={<Film className="empty__art" />}
          title={t("empty.sessions.title")}
          body={sessionKey !== "" ? t("empty.sessions.body", { key: sessionKey }) : t("empty.sessions.bodyNoKey")}
          action={
            <button type="button" className="btn" onClick={() => navigate({ name: "settings", section: "session" })}>
              <Film />
              {t("empty.sessions.action")}
            </button>
          }
        />
      );
    case "screenshots":
      return <EmptyState art={<Camera className="empty__art" />} title={t("empty.screenshots.title")} body={t("empty.screenshots.body", { key: shotKey })} />;
    case "favorites":
      return <EmptyState art={<Star className="empty__art" />} title={t("empty.favorites.title")} body={t("empty.favorites.body")} />;
    case "trash":
      return <EmptyState art={<Trash className="empty__art" />} title={t("empty.trash.title")} body={t("empty.trash.body")} />;
    default:
      return (
        <EmptyState
          art={<BrandMark size={72} className="empty__art" />}
          title={t("empty.all.title")}
          body={t("empty.all.body", { key: clipKey, length: formatSeconds(seconds) })}
          action={
            <button type="button" className="btn" onClick={() => navigate({ name: "settings", section: "import" })}>
              <FolderInput />
              {t("empty.all.import")}
            </button>
          }
        />
      );
  }
}

function EmptyState({ art, title, body, action }: { art: ReactNode; title: string; body: string; action?: ReactNode }) {
  return (
    <div className="empty">
      {art}
      <h2>{title}</h2>
      <p>{body}</p>
      {action}
    </div>
  );
}
