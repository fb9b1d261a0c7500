// The recording group's pages that deal with games one by one: the user's own
// games, which recorded games to record, and automatic clips per game.
import { Plus, Trash2 } from "lucide-react";
import { useState, type FormEvent } from "react";
import type { AutoClipSettings } from "../../api/types";
import { plainName } from "../../lib/bidi";
import { Slider, Switch } from "../../components/controls";
import { useT } from "../../i18n/useT";
import { withIdListed, withRec } from "../../lib/settingsRules";
import { useAppStore } from "../../store/appStore";
import { SettingsCard, SettingsRow, useSettingsBinding } from "./frame";
import { addCustomGame, recordedGames } from "./rules";

export const autoClipGames = [
  { id: "cs2", name: "Counter-Strike 2" },
  { id: "dota2", name: "Dota 2" },
  { id: "lol", name: "League of Legends" },
] as const;

function AddGameForm() {
  const t = useT();
  const { save } = useSettingsBinding();
  const [name, setName] = useState("");
  const [exe, setExe] = useState("");
  const submit = (event: FormEvent) => {
    event.preventDefault();
    const current = useAppStore.getState().settings?.recorder.customGames ?? [];
    if (addCustomGame(current, name, exe) === null) return;
    const typedName = name;
    const typedExe = exe;
    setName("");
    setExe("");
    // Worked out again on the record of the moment of saving, so a save still
    // in flight is not undone.
    save((s) => withRec(s, { customGames: addCustomGame(s.recorder.customGames, typedName, typedExe) ?? s.recorder.customGames }));
  };
  const incomplete = name.trim() === "" || exe.trim() === "";
  return (
    <form className="add-game" onSubmit={submit}>
      <input
        className="input"
        value={name}
        placeholder={t("settings.games.name")}
        aria-label={t("settings.games.name")}
        onChange={(e) => setName(e.currentTarget.value)}
      />
      <input
        className="input"
        value={exe}
        placeholder={t("settings.games.exePlaceholder")}
        aria-label={t("settings.games.exe")}
        onChange={(e) => setExe(e.currentTarget.value)}
      />
      <button type="submit" className="btn btn--primary" disabled={incomplete}>
        <Plus />
        {t("settings.games.add")}
      </button>
    </form>
  );
}

export function GamesSection() {
  const t = useT();
  const { rec, save } = useSettingsBinding();
  const games = recordedGames(useAppStore((s) => s.games));
  const remove = (id: string) => save((s) => withRec(s, { customGames: s.recorder.customGames.filter((g) => g.id !== id) }));
  const setRecorded = (id: string, on: boolean) =>
    save((s) => withRec(s, { disabledGames: withIdListed(s.recorder.disabledGames, id, !on) }));
  return (
    <>
      <SettingsCard title={t("settings.games.custom")}>
        <SettingsRow
          stack
          control={
            <div className="custom-games">
              <AddGameForm />
              <div className="game-list">
                {rec.customGames.length === 0 ? (
                  <div className="set-row__desc">{t("settings.games.customEmpty")}</div>
                ) : (
                  rec.customGames.map((game, i) => (
                    <div key={`${game.id}-${i}`} className="game-row">
                      <span className="game-row__name">{plainName(game.name)}</span>
                      <span className="game-row__exe">{game.exe}</span>
                      <button type="button" className="icon-btn" aria-label={t("settings.games.remove")} data-tip={t("settings.games.remove")} onClick={() => remove(game.id)}>
                        <Trash2 />
                      </button>
                    </div>
                  ))
                )}
              </div>
            </div>
          }
        />
      </SettingsCard>
      {games.length > 0 && (
        <SettingsCard title={t("settings.games.recorded")}>
          {games.map((game) => (
            <SettingsRow
              key={game.gameId}
              label={plainName(game.gameName)}
              description={t("games.clips", { count: game.count })}
              control={
                <Switch
                  checked={!rec.disabledGames.includes(game.gameId)}
                  onChange={(on) => setRecorded(game.gameId, on)}
                  label={t("settings.games.recordToggle", { game: game.gameName })}
                />
              }
            />
          ))}
        </SettingsCard>
      )}
    </>
  );
}

export function AutoClipSection() {
  const t = useT();
  const { rec, save } = useSettingsBinding();
  const auto = rec.autoClip;
  const setAuto = (patch: (a: AutoClipSettings) => Partial<AutoClipSettings>) =>
    save((s) => withRec(s, { autoClip: { ...s.recorder.autoClip, ...patch(s.recorder.autoClip) } }));
  const seconds = (n: number) => t("common.seconds", { n });
  return (
    <>
      <SettingsCard>
        <SettingsRow
          label={t("settings.autoclip.enabled")}
          description={t("settings.autoclip.enabled.desc")}
          control={<Switch checked={auto.enabled} onChange={(on) => setAuto(() => ({ enabled: on }))} label={t("settings.autoclip.enabled")} />}
        />
        <SettingsRow
          label={t("settings.autoclip.pre")}
          control={
            <Slider label={t("settings.autoclip.pre")} value={auto.preSeconds} min={3} max={30} onChange={(v) => setAuto(() => ({ preSeconds: v }))} format={seconds} />
          }
        />
        <SettingsRow
          label={t("settings.autoclip.post")}
          control={
            <Slider label={t("settings.autoclip.post")} value={auto.postSeconds} min={0} max={15} onChange={(v) => setAuto(() => ({ postSeconds: v }))} format={seconds} />
          }
        />
      </SettingsCard>
      <SettingsCard title={t("settings.autoclip.supported")}>
        {autoClipGames.map((game) => (
          <SettingsRow
            key={game.id}
            label={plainName(game.name)}
            description={t(`settings.autoclip.${game.id}`)}
            control={
              <Switch
                checked={auto.enabled && !auto.disabledGames.includes(game.id)}
                disabled={!auto.enabled}
                onChange={(on) => setAuto((a) => ({ disabledGames: withIdListed(a.disabledGames, game.id, !on) }))}
                label={plainName(game.name)}
              />
            }
          />
        ))}
      </SettingsCard>
    </>
  );
}
