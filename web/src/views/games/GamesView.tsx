import { Gamepad2 } from "lucide-react";
import { assetUrl } from "../../api/client";
import type { GameSummary } from "../../api/types";
import { useRelativeTime } from "../../components/RelativeTime";
import { useT } from "../../i18n/useT";
import { formatBytes, gameDisplayName } from "../../lib/format";
import { useAppStore } from "../../store/appStore";

function GameTile({ game }: { game: GameSummary }) {
  const t = useT();
  const thumb = assetUrl(game.thumbnailPath);
  const when = useRelativeTime(game.lastAt, t.locale);
  const open = () => {
    const store = useAppStore.getState();
    store.navigate({ name: "library" });
    store.setQuery({ view: "all", gameId: game.gameId });
  };
  return (
    <button type="button" className="game-tile" onClick={open}>
      {thumb && <img className="game-tile__img" src={thumb} alt="" loading="lazy" decoding="async" />}
      <span className="game-tile__name">{gameDisplayName(game, t)}</span>
      <span className="game-tile__meta">
        {t("games.clips", { count: game.count })} · {formatBytes(game.sizeBytes, t.locale)} ·{" "}
        {t("games.last", { when })}
      </span>
    </button>
  );
}

export function GamesView() {
  const t = useT();
  const games = useAppStore((s) => s.games);
  const total = games.reduce((n, g) => n + g.sizeBytes, 0);
  return (
    <section className="games">
      <div className="games__head">
        <h1>{t("games.title")}</h1>
        {games.length > 0 && <p>{t("games.summary", { count: games.length, size: formatBytes(total, t.locale) })}</p>}
      </div>
      {games.length === 0 ? (
        <div className="empty">
          <Gamepad2 className="empty__art" />
          <h2>{t("games.empty.title")}</h2>
          <p>{t("games.empty.body")}</p>
        </div>
      ) : (
        <div className="games__grid">
          {games.map((game) => (
            <GameTile key={game.gameId} game={game} />
          ))}
        </div>
      )}
    </section>
  );
}
