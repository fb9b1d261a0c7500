import { Camera, Film, FolderInput, Gamepad2, Info, Search, Sparkles, Star, Trash, Zap } from "lucide-react";
import { memo, useCallback, useEffect, useLayoutEffect, useMemo, useRef, useState, type CSSProperties, type KeyboardEvent as ReactKeyboardEvent, type ReactNode } from "react";
import { createPortal } from "react-dom";
import type { Clip, ClipQuery, ImportProgress, LibraryView as ViewName } from "../../api/types";
import { BrandMark } from "../../components/BrandMark";
import { useT } from "../../i18n/useT";
import { confirmDeleteForever, confirmEmptyTrash, copyClipsToClipboard, moveClipsToTrash } from "../../lib/clipActions";
import { clipDisplayName, formatSeconds, gameDisplayName } from "../../lib/format";
import { hasTextSelection, isTypingTarget, overlayOpen } from "../../lib/input";
import { useAppStore } from "../../store/appStore";
import { sameList } from "../../store/searchFilter";
import { ContextMenu, type MenuAnchor } from "../../components/ContextMenu";
import { cardMenuItems, ClipCard } from "./ClipCard";
import { blockGridTop, rowMeets, windowOf } from "./gridLayout";
import { RenameDialog } from "./RenameDialog";
import { cutOf, gridContent, gridKeyAction, sessionDay, sessionSpan } from "./grouping";
import { gridMoveOf, moveInGrid, type GridCell } from "./gridNav";
import type { MontageRequest } from "./montage";
import { useGridWindow } from "./useGridWindow";

const kSkeletons = 8;
/** How long a card's copy button says that it copied. */
export const kCopiedMs = 1600;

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
  // The card menu belongs to the grid, not to a card: the windowed list drops
  // cards that scroll away, and an open menu must outlive its card.
  const [menu, setMenu] = useState<{ clip: Clip; anchor: MenuAnchor } | null>(null);
  const onMenu = useCallback((clip: Clip, anchor: MenuAnchor) => setMenu({ clip, anchor }), []);
  const [copiedId, setCopiedId] = useState<string | null>(null);
  const copiedTimer = useRef<ReturnType<typeof setTimeout> | null>(null);
  useEffect(() => () => {
    if (copiedTimer.current) clearTimeout(copiedTimer.current);
  }, []);
  const onCopy = useCallback(async (clip: Clip) => {
    if (!(await copyClipsToClipboard([clip.id], clip.kind !== "clip"))) return;
    setCopiedId(clip.id);
    if (copiedTimer.current) clearTimeout(copiedTimer.current);
    copiedTimer.current = setTimeout(() => setCopiedId(null), kCopiedMs);
  }, []);
  // The card that holds the grid's one tab stop; the arrows move it.
  const [focusId, setFocusId] = useState<string | null>(null);
  const pendingFocus = useRef<string | null>(null);
  // The card last given the focus, to tell a card the windowed grid took out
  // of the page from one the user left.
  const focusedCard = useRef<HTMLElement | null>(null);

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

  const { days, blocks, shape } = useMemo(() => cutOf(clips, query, t), [clips, query, t]);
  const selected = useMemo(() => new Set(selection), [selection]);
  const discordLimitMb = settings?.discordLimitMb ?? 10;
  const content = gridContent(loading, clips, importProgress, query);

  const listKey = useListKey(clips, query);
  const { scrollRef, listRef, metrics, layout, band, ready } = useGridWindow(shape, listKey);

  const built = content === "list" ? windowOf(layout, band[0], band[1]) : [];
  const stride = layout.stride;
  const columns = layout.columns;

  // Every block of every day in display order, for the arrows.
  // Only the arrow keys need it: worked out on the first press, not for every list.
  const flatBlocksOf = useMemo(() => {
    let flat: { day: number; index: number; items: Clip[] }[] | null = null;
    return () => (flat ??= blocks.flatMap((dayBlocks, day) => dayBlocks.map((block, index) => ({ day, index, items: block.items }))));
  }, [blocks]);
  const builtIds = useMemo(() => {
    const ids: string[] = [];
    for (const part of built) {
      part.rows.forEach(([first, end], i) => {
        for (const clip of blocks[part.day][part.firstBlock + i].items.slice(first * columns, end * columns)) ids.push(clip.id);
      });
    }
    return ids;
  }, [built, blocks, columns]);
  const tabbableId = focusId !== null && builtIds.includes(focusId) ? focusId : (builtIds[0] ?? null);

  const cellOf = (id: string): GridCell => {
    const flatBlocks = flatBlocksOf();
    for (let b = 0; b < flatBlocks.length; b++) {
      const index = flatBlocks[b].items.findIndex((c) => c.id === id);
      if (index >= 0) return { block: b, index };
    }
    return { block: -1, index: -1 };
  };
  // Scrolls the card's row into sight (below the sticky day heading), so the
  // windowed list builds it; the focus follows once it is in the page.
  const revealCell = (cell: GridCell) => {
    const scroll = scrollRef.current;
    const list = listRef.current;
    const where = flatBlocksOf()[cell.block];
    if (!scroll || !list || !where) return;
    const day = layout.days[where.day];
    const rowTop = blockGridTop(layout, where.day, where.index) + Math.floor(cell.index / columns) * stride;
    const listTop = list.getBoundingClientRect().top - scroll.getBoundingClientRect().top + scroll.scrollTop;
    const top = listTop + rowTop;
    const bottom = top + metrics.row;
    const covered = day.contentTop;
    if (top - covered < scroll.scrollTop) scroll.scrollTop = Math.max(0, top - covered - 8);
    else if (bottom > scroll.scrollTop + scroll.clientHeight) scroll.scrollTop = bottom - scroll.clientHeight + 8;
  };
  const onListKey = (e: ReactKeyboardEvent<HTMLDivElement>) => {
    const target = e.target as HTMLElement;
    const pending = pendingFocus.current;
    // The list itself holds the focus while the card chosen is being built.
    if (!target.classList.contains("card") && !(pending !== null && target === listRef.current)) return;
    const move = gridMoveOf(e);
    if (!move) return;
    e.preventDefault();
    // A key pressed before the focus has landed moves on from the card chosen,
    // so that fast presses (a held Page Down) each count.
    const pendingAt = pending === null ? null : cellOf(pending);
    const fromPending = pendingAt !== null && pendingAt.block >= 0;
    const id = fromPending ? pending! : (target.dataset.clipId ?? "");
    const at = fromPending ? pendingAt : cellOf(id);
    const scroll = scrollRef.current;
    const pageRows = scroll ? Math.max(1, Math.floor(scroll.clientHeight / stride)) : 1;
    const flatBlocks = flatBlocksOf();
    const next = moveInGrid(flatBlocks.map((b) => b.items.length), columns, at, move, pageRows);
    const clip = flatBlocks[next.block]?.items[next.index];
    if (!clip || clip.id === id) return;
    setFocusId(clip.id);
    pendingFocus.current = clip.id;
    revealCell(next);
    focusPending();
  };
  // Gives the focus to the card the arrows chose as soon as it is in the page.
  // Until then, when the card left behind is taken out of the page, the list
  // keeps the focus (not the page's body), so the next key still reaches it.
  const focusPending = () => {
    const list = listRef.current;
    if (!list) return;
    const lost = focusedCard.current;
    const onBody = !document.activeElement || document.activeElement === document.body;
    if (lost && onBody) {
      // The focused card was taken out of the page (its row left the built
      // band): the focus comes back to it once it is built again, and keys
      // move on from it meanwhile. A card still in the page was left by the user.
      focusedCard.current = null;
      if (!lost.isConnected && pendingFocus.current === null) pendingFocus.current = lost.dataset.clipId ?? null;
    }
    const id = pendingFocus.current;
    if (id === null) return;
    // The user has gone elsewhere (the search field, a dialog): the card is not focused behind their back.
    const holder = document.activeElement;
    if (holder && holder !== document.body && !list.contains(holder)) {
      pendingFocus.current = null;
      return;
    }
    const el = list.querySelector<HTMLElement>(`.card[data-clip-id="${CSS.escape(id)}"]`);
    if (el) {
      pendingFocus.current = null;
      el.focus({ preventScroll: true });
    } else if (onBody) {
      list.focus({ preventScroll: true });
    }
  };
  useLayoutEffect(focusPending);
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
        tabIndex={-1}
        onKeyDown={onListKey}
        onFocus={(e) => {
          const card = (e.target as HTMLElement).closest<HTMLElement>(".card");
          const id = card?.dataset.clipId;
          if (card) focusedCard.current = card;
          // Focus put elsewhere (a click, Tab) outranks a card the arrows chose.
          if (card && id !== pendingFocus.current) pendingFocus.current = null;
          if (id && id !== focusId) setFocusId(id);
        }}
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
              {day.labelled && (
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
                          tabbable={clip.id === tabbableId}
                          copied={clip.id === copiedId}
                          onCopy={onCopy}
                          onMenu={onMenu}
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
                      <SessionHeader
                        items={block.items}
                        start={block.session.start}
                        end={block.session.end}
                        onMontage={onMontage}
                        tabbable={tabbableId !== null && block.items.some((c) => c.id === tabbableId)}
                      />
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
      {menu && (
        <ContextMenu
          anchor={menu.anchor}
          label={clipDisplayName(menu.clip, t)}
          onClose={() => setMenu(null)}
          items={cardMenuItems(clips.find((c) => c.id === menu.clip.id) ?? menu.clip, t, { discordLimitMb, onRename, onCopy })}
        />
      )}
      {renaming && createPortal(<RenameDialog clip={renaming} onClose={() => setRenaming(null)} />, document.body)}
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
  tabbable = true,
}: {
  items: Clip[];
  start: number;
  end: number;
  onMontage: MontageRequest;
  /** Only the session of the card holding the grid's tab stop keeps its button in the Tab order. */
  tabbable?: boolean;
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
          tabIndex={tabbable ? 0 : -1}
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
