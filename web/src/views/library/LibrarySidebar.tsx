import { Camera, Clapperboard, Film, FolderInput, FolderOpen, Gamepad2, HardDrive, LayoutGrid, PanelLeftClose, Star, Trash, Zap } from "lucide-react";
import { useEffect, useState, type CSSProperties, type ReactNode } from "react";
import { api, assetUrl } from "../../api/client";
import type { ImportSource, LibraryCounts, LibraryView as ViewName } from "../../api/types";
import { useT } from "../../i18n/useT";
import { formatBytes, gameDisplayName } from "../../lib/format";
import { useAppStore } from "../../store/appStore";

export const libraryViews: readonly { view: ViewName; icon: ReactNode }[] = [
  { view: "all", icon: <LayoutGrid /> },
  { view: "clips", icon: <Clapperboard /> },
  { view: "auto", icon: <Zap /> },
  { view: "sessions", icon: <Film /> },
  { view: "screenshots", icon: <Camera /> },
  { view: "favorites", icon: <Star /> },
  { view: "trash", icon: <Trash /> },
];

/** The sidebar lists this many games; the rest are in the games view. */
const kSidebarGames = 6;

function countOf(counts: LibraryCounts, view: ViewName): number {
  return counts[view];
}

/** Used share of the disk bar, held between 2 % and 100 % so it never vanishes. */
export function storageFill(used: number, total: number): number {
  if (total <= 0) return 2;
  return Math.min(100, Math.max(2, (used / total) * 100));
}

function importFailed(error: unknown): void {
  useAppStore.getState().toast({ kind: "error", title: "toast.error", body: String(error) });
}

async function runImport(path: string | null, title: string): Promise<void> {
  let chosen = path;
  if (chosen === null) {
    try {
      chosen = await api.pickFolder(title);
    } catch (error) {
      // A picker the shell refused is reported like a failed import.
      importFailed(error);
      return;
    }
  }
  if (!chosen) return;
  api.importFolder(chosen).catch(importFailed);
}

export function LibrarySidebar({ collapsed }: { collapsed: boolean }) {
  const t = useT();
  const query = useAppStore((s) => s.query);
  const counts = useAppStore((s) => s.counts);
  const games = useAppStore((s) => s.games);
  const storage = useAppStore((s) => s.storage);
  const progress = useAppStore((s) => s.importProgress);
  const [sources, setSources] = useState<ImportSource[]>([]);

  useEffect(() => {
    let live = true;
    api
      .detectImportSources()
      .then((found) => live && setSources(found))
      .catch(() => undefined);
    return () => {
      live = false;
    };
  }, []);

  const used = storage?.usedBytes ?? counts.sizeBytes;
  const total = storage?.totalBytes ?? 0;
  const free = storage?.freeBytes ?? 0;
  const store = useAppStore.getState;

  return (
    <aside className="lib-side" data-collapsed={collapsed ? "true" : "false"} aria-hidden={collapsed}>
      <div className="lib-side__head">
        <h1>{t("library.title")}</h1>
        <button
          type="button"
          className="icon-btn"
          aria-label={t("library.collapse")}
          data-tip={t("library.collapse")}
          onClick={() => store().setSidebarCollapsed(true)}
        >
          <PanelLeftClose />
        </button>
      </div>
      <div className="lib-side__scroll">
        <div className="lib-side__group">
          {libraryViews.map(({ view, icon }) => {
            const count = countOf(counts, view);
            return (
              <button
                key={view}
                type="button"
                className="side-item"
                aria-current={query.view === view && !query.gameId ? "true" : undefined}
                onClick={() => store().setQuery({ view, gameId: null })}
              >
                {icon}
                <span className="side-item__name">{t(`library.${view}`)}</span>
                {count > 0 && <span className="side-item__count num">{count}</span>}
              </button>
            );
          })}
        </div>
        {games.length > 0 && (
          <div className="lib-side__group">
            <div className="lib-side__label">
              <span>{t("library.games")}</span>
              {games.length > kSidebarGames && (
                <button type="button" onClick={() => store().navigate({ name: "games" })}>
                  {t("library.allGames")}
                </button>
              )}
            </div>
            {games.slice(0, kSidebarGames).map((game) => {
              const thumb = assetUrl(game.thumbnailPath);
              return (
                <button
                  key={game.gameId}
                  type="button"
                  className="side-item"
                  aria-current={query.gameId === game.gameId ? "true" : undefined}
                  onClick={() => store().setQuery({ view: "all", gameId: game.gameId })}
                >
                  {thumb ? <img className="side-item__thumb" src={thumb} alt="" /> : <Gamepad2 />}
                  <span className="side-item__name">{gameDisplayName(game, t)}</span>
                  <span className="side-item__count num">{game.count}</span>
                </button>
              );
            })}
          </div>
        )}
        <div className="lib-side__group">
          <div className="lib-side__label">
            <span>{t("library.import")}</span>
          </div>
          {progress ? (
            <div className="side-item side-item--progress" aria-live="polite">
              <FolderInput />
              <span className="side-item__name">{t("library.importing", { done: progress.done, total: progress.total })}</span>
              <span className="side-item__bar">
                <i style={{ transform: `scaleX(${progress.total > 0 ? progress.done / progress.total : 0})` } as CSSProperties} />
              </span>
            </div>
          ) : (
            <>
              {sources.map((source) => (
                <button
                  key={source.path}
                  type="button"
                  className="side-item"
                  data-tip={source.path}
                  onClick={() => void runImport(source.path, t("library.importFolder"))}
                >
                  <FolderInput />
                  <span className="side-item__name">{t(`settings.import.kind.${source.kind}`)}</span>
                  <span className="side-item__count num">{source.videos}</span>
                </button>
              ))}
              <button type="button" className="side-item" onClick={() => void runImport(null, t("library.importFolder"))}>
                <FolderOpen />
                <span className="side-item__name">{t("library.importFolder")}</span>
              </button>
            </>
          )}
        </div>
      </div>
      <div className="lib-side__foot">
        <button type="button" className="storage-meter" onClick={() => store().navigate({ name: "settings", section: "storage" })}>
          <span className="storage-meter__head">
            <span>{t("library.storage")}</span>
            <HardDrive />
          </span>
          <span className="storage-meter__bar">
            <i style={{ width: `${storageFill(used, total)}%` }} />
          </span>
          <span className="storage-meter__text num">
            {t("library.storageUsed", { used: formatBytes(used, t.locale), free: formatBytes(free, t.locale) })}
          </span>
        </button>
      </div>
    </aside>
  );
}
