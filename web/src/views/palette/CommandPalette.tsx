import { Camera, Clapperboard, Film, Gamepad2, Search, Settings, Star, Trash, Zap, type LucideIcon } from "lucide-react";
import { Fragment, useEffect, useMemo, useRef, useState, type KeyboardEvent as ReactKeyboardEvent, type ReactNode } from "react";
import { api, assetUrl } from "../../api/client";
import type { Clip } from "../../api/types";
import { useDialogFocus } from "../../components/dialogFocus";
import { useT } from "../../i18n/useT";
import { clipDisplayName, formatDuration, formatRelativeTime } from "../../lib/format";
import { useAppStore } from "../../store/appStore";
import { filterGoto, gotoEntries, kMaxClipResults, kSearchDelayMs, stepIndex, type GotoTarget } from "./entries";

const kIcons: Record<string, LucideIcon> = {
  clapperboard: Clapperboard,
  zap: Zap,
  film: Film,
  camera: Camera,
  star: Star,
  trash: Trash,
  "gamepad-2": Gamepad2,
  settings: Settings,
};

interface Entry {
  key: string;
  group: "clips" | "goto";
  icon: ReactNode;
  label: string;
  meta: string;
  run: () => void;
}

function close(): void {
  useAppStore.getState().setPaletteOpen(false);
}

function runGoto(target: GotoTarget): void {
  const store = useAppStore.getState();
  if (target.kind === "view") {
    store.navigate({ name: "library" });
    store.setQuery({ view: target.view, gameId: null, search: "" });
  } else if (target.kind === "games") store.navigate({ name: "games" });
  else store.navigate({ name: "settings", section: target.section });
  close();
}

function openClip(clip: Clip): void {
  const store = useAppStore.getState();
  // Navigation clears the viewer, so it comes first.
  store.navigate({ name: "library" });
  store.openViewer(clip.id);
  close();
}

export function CommandPalette() {
  const open = useAppStore((s) => s.paletteOpen);
  const [results, setResults] = useState<Clip[]>([]);

  // The results outlive a close, so a reopened palette shows them until the next search answers.
  if (!open) return null;
  return <PaletteDialog results={results} setResults={setResults} />;
}

function PaletteDialog({ results, setResults }: { results: Clip[]; setResults: (clips: Clip[]) => void }) {
  const t = useT();
  const [query, setQuery] = useState("");
  const [active, setActive] = useState(0);
  const input = useRef<HTMLInputElement>(null);
  const box = useRef<HTMLDivElement>(null);
  // The field keeps the focus; the entries are chosen with the arrows, and
  // the field names the active one for assistive technology.
  useDialogFocus(box, { initial: input });
  useEffect(() => {
    const timer = setTimeout(() => {
      api
        .listClips({ view: "all", sort: "newest", search: query })
        .then((clips) => setResults(clips.slice(0, kMaxClipResults)))
        .catch(() => setResults([]));
    }, kSearchDelayMs);
    return () => clearTimeout(timer);
  }, [query, setResults]);

  const entries = useMemo<Entry[]>(() => {
    const clipEntries: Entry[] = results.map((clip) => {
      const thumb = assetUrl(clip.thumbnailPath);
      const meta = [clip.kind === "clip" ? formatDuration(clip.durationMs) : null, formatRelativeTime(clip.createdAt, t.locale)]
        .filter((p): p is string => p !== null)
        .join(" · ");
      return {
        key: `clip:${clip.id}`,
        group: "clips",
        icon: <img className="palette__thumb" src={thumb} alt="" />,
        label: clipDisplayName(clip, t),
        meta,
        run: () => openClip(clip),
      };
    });
    const gotos: Entry[] = filterGoto(gotoEntries(t), query).map((e) => {
      const Icon = kIcons[e.icon];
      return { key: e.key, group: "goto", icon: <Icon />, label: e.label, meta: e.meta, run: () => runGoto(e.target) };
    });
    return [...clipEntries, ...gotos];
  }, [results, query, t]);

  // Keys move the active entry; keep it in sight inside the scrolling list.
  const list = useRef<HTMLDivElement>(null);
  useEffect(() => {
    list.current?.querySelector('[data-active="true"]')?.scrollIntoView({ block: "nearest" });
  }, [active]);

  const onKeyDown = (e: ReactKeyboardEvent) => {
    if (e.key === "Escape") {
      e.preventDefault();
      close();
    } else if (e.key === "ArrowDown" || e.key === "ArrowUp") {
      e.preventDefault();
      setActive((i) => stepIndex(i, entries.length, e.key === "ArrowDown" ? 1 : -1));
    } else if (e.key === "Enter") {
      e.preventDefault();
      entries[active]?.run();
    }
  };

  return (
    <div className="dialog-backdrop dialog-backdrop--top" onMouseDown={(e) => e.target === e.currentTarget && close()}>
      <div ref={box} className="palette" role="dialog" aria-modal="true" aria-label={t("titlebar.search")}>
        <div className="palette__input">
          <Search />
          <input
            ref={input}
            value={query}
            placeholder={t("titlebar.search")}
            role="combobox"
            aria-expanded="true"
            aria-controls="palette-list"
            aria-autocomplete="list"
            aria-activedescendant={entries[active] ? `palette-${active}` : undefined}
            onChange={(e) => {
              setQuery(e.target.value);
              setActive(0);
            }}
            onKeyDown={onKeyDown}
          />
          <span className="kbd">Esc</span>
        </div>
        <div ref={list} id="palette-list" className="palette__list" role="listbox" aria-label={t("titlebar.search")}>
          {entries.map((entry, i) => (
            <Fragment key={entry.key}>
              {(i === 0 || entries[i - 1].group !== entry.group) && (
                <div className="palette__group" role="presentation">
                  {t(entry.group === "clips" ? "palette.clips" : "palette.goto")}
                </div>
              )}
              <button
                id={`palette-${i}`}
                type="button"
                tabIndex={-1}
                className="palette__item"
                role="option"
                aria-selected={i === active}
                data-active={i === active ? "true" : "false"}
                onMouseMove={() => setActive(i)}
                onClick={entry.run}
              >
                {entry.icon}
                <span className="palette__item-label">{entry.label}</span>
                {entry.meta !== "" && <span className="palette__item-meta">{entry.meta}</span>}
              </button>
            </Fragment>
          ))}
        </div>
      </div>
    </div>
  );
}
