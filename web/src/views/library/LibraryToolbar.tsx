import { ArrowDownUp, Copy, Film, Gamepad2, PanelLeftOpen, RotateCcw, Search, Sparkles, Star, Trash, X } from "lucide-react";
import { useEffect, useRef, useState } from "react";
import type { LibrarySort } from "../../api/types";
import { ContextMenu, useMenuAnchor, type MenuItem } from "../../components/ContextMenu";
import { KeyChips } from "../../components/controls";
import { createProjectFromClips } from "../../editor/open";
import { useT } from "../../i18n/useT";
import {
  confirmDeleteForever,
  copyClipsToClipboard,
  moveClipsToTrash,
  restoreClipsFromTrash,
  setClipsFavorite,
} from "../../lib/clipActions";
import { gameDisplayName } from "../../lib/format";
import { prepareSearch, useAppStore } from "../../store/appStore";
import { cutOf, defaultMontageTitle, favoriteTarget } from "./grouping";
import type { MontageRequest } from "./montage";

/** Typing must pause this long before the search is sent. */
export const kSearchCommitMs = 180;
const kSorts: readonly LibrarySort[] = ["newest", "oldest", "longest", "largest"];

export function LibraryToolbar({ onMontage }: { onMontage: MontageRequest }) {
  const selecting = useAppStore((s) => s.selecting);
  const selectionSize = useAppStore((s) => s.selection.length);
  const committed = useAppStore((s) => s.query.search);
  // The local text outlives the swap to the selection bar, so it lives here.
  const [text, setText] = useState(() => committed ?? "");

  useEffect(() => {
    const timer = setTimeout(() => {
      if ((useAppStore.getState().query.search ?? "") !== text) useAppStore.getState().setQuery({ search: text });
    }, kSearchCommitMs);
    return () => clearTimeout(timer);
  }, [text, committed]);

  // The matches of the text typed so far, and their cut into days and
  // sessions, are worked out during the pause, once the key's frame is
  // painted; the next key cancels what has not run.
  const t = useT();
  useEffect(() => {
    let timer: ReturnType<typeof setTimeout> | undefined;
    const frame = requestAnimationFrame(() => {
      timer = setTimeout(() => {
        const matches = prepareSearch(text);
        if (matches) cutOf(matches, { ...useAppStore.getState().query, search: text }, t);
      }, 0);
    });
    return () => {
      cancelAnimationFrame(frame);
      clearTimeout(timer);
    };
  }, [text, t]);

  if (selecting && selectionSize > 0) return <SelectionBar onMontage={onMontage} />;
  return <Toolbar text={text} setText={setText} />;
}

function Toolbar({ text, setText }: { text: string; setText: (text: string) => void }) {
  const t = useT();
  const query = useAppStore((s) => s.query);
  const games = useAppStore((s) => s.games);
  const collapsed = useAppStore((s) => s.sidebarCollapsed);
  const count = useAppStore((s) => s.clips.length);
  const gameMenu = useMenuAnchor();
  const sortMenu = useMenuAnchor();
  const input = useRef<HTMLInputElement>(null);
  const store = useAppStore.getState;

  useEffect(() => {
    const focus = () => input.current?.focus();
    window.addEventListener("talvo:focus-search", focus);
    return () => window.removeEventListener("talvo:focus-search", focus);
  }, []);

  const game = games.find((g) => g.gameId === query.gameId);
  const gameName = game ? gameDisplayName(game, t) : null;
  const sort = query.sort ?? "newest";
  const gameItems: MenuItem[] = [
    { label: t("library.filterAnyGame"), checked: !query.gameId, onSelect: () => store().setQuery({ gameId: null }) },
    { separator: true },
    ...games.map((g) => ({
      label: `${gameDisplayName(g, t) ?? g.gameId}  ·  ${g.count}`,
      checked: g.gameId === query.gameId,
      onSelect: () => store().setQuery({ gameId: g.gameId }),
    })),
  ];
  const sortItems: MenuItem[] = kSorts.map((s) => ({
    label: t(`library.sort.${s}`),
    checked: s === sort,
    onSelect: () => store().setQuery({ sort: s }),
  }));

  return (
    <div className="lib-toolbar">
      {collapsed && (
        <button
          type="button"
          className="icon-btn"
          aria-label={t("library.expand")}
          data-tip={t("library.expand")}
          onClick={() => store().setSidebarCollapsed(false)}
        >
          <PanelLeftOpen />
        </button>
      )}
      <h2 className="lib-toolbar__title">{gameName ?? t(`library.${query.view ?? "all"}`)}</h2>
      <div className="lib-toolbar__spacer" />
      <button
        type="button"
        className="chip-btn"
        data-active={game ? "true" : "false"}
        onClick={(e) => gameMenu.openBelow(e.currentTarget, false, e.detail === 0)}
      >
        <Gamepad2 />
        <span>{gameName ?? t("library.filterAnyGame")}</span>
      </button>
      {gameMenu.anchor && <ContextMenu anchor={gameMenu.anchor} items={gameItems} onClose={gameMenu.close} label={t("library.filterAnyGame")} />}
      <span className="lib-toolbar__count num">{t("library.items", { count })}</span>
      <button
        type="button"
        className="icon-btn"
        aria-label={t(`library.sort.${sort}`)}
        data-tip={t(`library.sort.${sort}`)}
        onClick={(e) => sortMenu.openBelow(e.currentTarget, true, e.detail === 0)}
      >
        <ArrowDownUp />
      </button>
      {sortMenu.anchor && <ContextMenu anchor={sortMenu.anchor} items={sortItems} onClose={sortMenu.close} label={t(`library.sort.${sort}`)} />}
      <label className="lib-search">
        <Search />
        <input ref={input} value={text} placeholder={t("library.search")} onChange={(e) => setText(e.target.value)} />
        {text !== "" && (
          <button type="button" className="lib-search__clear" aria-label={t("common.cancel")} onClick={() => setText("")}>
            <X size={14} />
          </button>
        )}
      </label>
    </div>
  );
}

function SelectionBar({ onMontage }: { onMontage: MontageRequest }) {
  const t = useT();
  const selection = useAppStore((s) => s.selection);
  const clips = useAppStore((s) => s.clips);
  const trash = useAppStore((s) => s.query.view === "trash");
  const store = useAppStore.getState;
  const selected = () => {
    const byId = new Map(clips.map((c) => [c.id, c]));
    return selection.flatMap((id) => {
      const clip = byId.get(id);
      return clip ? [clip] : [];
    });
  };
  return (
    <div className="lib-toolbar selection-bar">
      <button
        type="button"
        className="icon-btn"
        aria-label={t("selection.cancel")}
        data-tip={t("selection.cancel")}
        onClick={() => store().clearSelection()}
      >
        <X />
      </button>
      <span className="selection-bar__count num">{t("selection.count", { count: selection.length })}</span>
      {trash ? (
        <>
          <button type="button" className="btn btn--sm" onClick={() => void restoreClipsFromTrash(selection)}>
            <RotateCcw />
            {t("selection.restore")}
          </button>
          <button type="button" className="btn btn--sm btn--danger" onClick={() => void confirmDeleteForever(selection)}>
            <Trash />
            {t("selection.delete")}
          </button>
        </>
      ) : (
        <>
          <button type="button" className="btn btn--sm btn--primary" onClick={() => void copyClipsToClipboard(selection)}>
            <Copy />
            {t("selection.copy")}
          </button>
          <button
            type="button"
            className="btn btn--sm"
            onClick={() => createProjectFromClips(selected().map((clip) => ({ clip })))}
          >
            <Film />
            {t("selection.createVideo")}
          </button>
          <button
            type="button"
            className="btn btn--sm"
            onClick={() => {
              const videos = selected().filter((c) => c.kind === "clip");
              if (videos.length > 0) onMontage(videos, defaultMontageTitle(videos, t));
            }}
          >
            <Sparkles />
            {t("selection.montage")}
          </button>
          <button
            type="button"
            className="btn btn--sm"
            onClick={() => void setClipsFavorite(selection, favoriteTarget(selection, clips))}
          >
            <Star />
            {t("selection.favorite")}
          </button>
          <button type="button" className="btn btn--sm btn--danger" onClick={() => void moveClipsToTrash(selection)}>
            <Trash />
            {t("selection.trash")}
          </button>
        </>
      )}
      <div className="lib-toolbar__spacer" />
      <button type="button" className="btn btn--ghost btn--sm" onClick={() => store().selectAll()}>
        {t("selection.all")}
        <KeyChips hotkey="Ctrl+A" />
      </button>
    </div>
  );
}
