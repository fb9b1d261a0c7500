// The editor's media panel: library clips, imported files and text presets,
// each added with a button or dragged onto the timeline.
import { AudioLines, FileVideo, Image as ImageIcon, Plus, Search, Type, Upload, Video, X, Clapperboard } from "lucide-react";
import { useEffect, useRef, useState, type DragEvent } from "react";
import { api, assetUrl, inDesktopShell } from "../../api/client";
import { plainName } from "../../lib/bidi";
import type { Clip } from "../../api/types";
import { useT } from "../../i18n/useT";
import { clipDisplayName, formatDuration } from "../../lib/format";
import { moveRovingFocus } from "../../components/roving";
import { useAppStore } from "../../store/appStore";
import { errorText } from "../media/clipMedia";
import { MediaUnsupported, probeMedia } from "../media/source";
import { kTextPresetNames, type ProjectMedia } from "../model/project";
import { addMedia } from "../model/operations";
import { addClipToTimeline, addMediaToTimeline, addTextAtPlayhead, useEditorStore } from "../store/editorStore";
import { kDragType, setDragPayload, type DragPayload } from "../timeline/dragPayload";

function dragProps(payload: () => DragPayload) {
  return {
    draggable: true,
    onDragStart: (e: DragEvent) => {
      const p = payload();
      setDragPayload(p);
      e.dataTransfer.setData(kDragType, p.kind);
      e.dataTransfer.effectAllowed = "copy";
    },
    onDragEnd: () => {
      setDragPayload(null);
    },
  };
}

type Tab = "clips" | "files" | "text";

export function MediaPanel() {
  const t = useT();
  const [tab, setTab] = useState<Tab>("clips");
  const tabs: { id: Tab; icon: typeof Video; label: string }[] = [
    { id: "clips", icon: Clapperboard, label: t("editor.media.clips") },
    { id: "files", icon: FileVideo, label: t("editor.media.files") },
    { id: "text", icon: Type, label: t("editor.media.text") },
  ];
  return (
    <aside className="mp">
      <div className="mp__tabs" role="tablist">
        {tabs.map(({ id, icon: Icon, label }) => (
          <button key={id} type="button" role="tab" className="mp__tab" aria-selected={tab === id} onClick={() => setTab(id)}>
            <Icon />
            {label}
          </button>
        ))}
      </div>
      <div className="mp__body">
        {tab === "clips" && <ClipBrowser />}
        {tab === "files" && <FileBrowser />}
        {tab === "text" && <TextPresetList />}
      </div>
    </aside>
  );
}

export function ClipBrowser() {
  const t = useT();
  const [search, setSearch] = useState("");
  const [clips, setClips] = useState<Clip[] | null>(null);
  const [current, setCurrent] = useState<string | null>(null);
  const latest = useRef(0);
  useEffect(() => {
    const token = ++latest.current;
    const timer = setTimeout(() => {
      api
        .listClips({ view: "all", sort: "newest", search } as Parameters<typeof api.listClips>[0])
        .then(
          (list) => token === latest.current && setClips(list),
          () => token === latest.current && setClips([]),
        );
    }, 150);
    return () => clearTimeout(timer);
  }, [search]);
  return (
    <>
      <label className="mp__search">
        <Search />
        <input value={search} placeholder={t("editor.media.search")} aria-label={t("editor.media.search")} onChange={(e) => setSearch(e.target.value)} />
        {search && (
          <button type="button" className="icon-btn" aria-label={t("common.cancel")} onClick={() => setSearch("")}>
            <X />
          </button>
        )}
      </label>
      <p className="mp__hint">{t("editor.media.hint")}</p>
      {clips === null ? (
        <div className="mp__grid">
          {[0, 1, 2, 3, 4, 5].map((i) => (
            <div key={i} className="skeleton mp__skeleton" />
          ))}
        </div>
      ) : clips.length === 0 ? (
        <p className="mp__empty">{t("editor.media.noClips")}</p>
      ) : (
        // One tab stop for the whole list: the arrows go from tile to tile,
        // Tab goes on to the timeline and the inspector.
        <div
          className="mp__grid"
          onKeyDown={(e) => {
            const to = moveRovingFocus(e, e.currentTarget, ".mp-tile__add");
            if (to?.dataset.clipId) setCurrent(to.dataset.clipId);
          }}
          onFocus={(e) => {
            const id = (e.target as HTMLElement).dataset.clipId;
            if (id) setCurrent(id);
          }}
        >
          {clips.map((clip) => (
            <ClipTile key={clip.id} clip={clip} tabbable={clip.id === (clips.some((c) => c.id === current) ? current : clips[0].id)} />
          ))}
        </div>
      )}
    </>
  );
}

export function ClipTile({ clip, tabbable = true }: { clip: Clip; tabbable?: boolean }) {
  const t = useT();
  const thumb = assetUrl(clip.thumbnailPath);
  const shot = clip.kind === "screenshot";
  const name = clipDisplayName(clip, t);
  const add = () => void addClipToTimeline(clip);
  return (
    <div className="mp-tile" title={name} onDoubleClick={add} {...dragProps(() => ({ kind: "clip", clip }))}>
      <div className="mp-tile__media">
        {thumb ? <img src={thumb} alt="" draggable={false} /> : shot ? <ImageIcon /> : <Video />}
        {!shot && <span className="mp-tile__badge">{formatDuration(clip.durationMs)}</span>}
        {clip.markers.length > 0 && <span className="mp-tile__moments">{clip.markers.length}</span>}
        <button
          type="button"
          className="mp-tile__add"
          tabIndex={tabbable ? 0 : -1}
          data-clip-id={clip.id}
          aria-label={t("editor.media.addClip", { name })}
          onClick={add}
        >
          <Plus />
        </button>
      </div>
      <div className="mp-tile__name">{name}</div>
    </div>
  );
}

export function FileBrowser() {
  const t = useT();
  const media = useEditorStore((s) => s.history.present.media);
  const [checking, setChecking] = useState<string | null>(null);
  const files = media.filter((m) => m.clipId === null);

  const importFiles = async () => {
    const toast = useAppStore.getState().toast;
    if (!inDesktopShell) {
      toast({ kind: "info", title: "editor.media.demo" });
      return;
    }
    let picked;
    try {
      picked = await api.pickMedia("any");
    } catch (error) {
      toast({ kind: "error", title: "toast.error", body: errorText(error) }, 6000);
      return;
    }
    for (const file of picked ?? []) {
      const name = file.path.split(/[\\/]/).pop() ?? file.path;
      setChecking(name);
      try {
        const entry = await probeMedia(file);
        useEditorStore.getState().commit((p) => addMedia(p, [entry]).project);
      } catch (error) {
        const unsupported = error instanceof MediaUnsupported;
        toast({ kind: "error", title: "editor.media.unsupported", vars: { name }, body: unsupported ? undefined : errorText(error) }, 6000);
      }
    }
    setChecking(null);
  };

  return (
    <>
      <button type="button" className="btn mp__import" disabled={checking !== null} onClick={() => void importFiles()}>
        <Upload />
        {checking !== null ? t("editor.media.checking", { name: checking }) : t("editor.media.import")}
      </button>
      <p className="mp__hint">{t("editor.media.importHint")}</p>
      {files.length === 0 ? (
        <p className="mp__empty">{t("editor.media.noFiles")}</p>
      ) : (
        <ul className="mp__list">
          {files.map((m) => (
            <FileRow key={m.id} media={m} />
          ))}
        </ul>
      )}
    </>
  );
}

export function FileRow({ media }: { media: ProjectMedia }) {
  const t = useT();
  const meta = [t(`editor.media.kind.${media.kind}`)];
  if (media.duration > 0) meta.push(formatDuration(media.duration * 1000));
  if (media.width > 0 && media.height > 0) meta.push(`${media.width}×${media.height}`);
  const Icon = media.kind === "audio" ? AudioLines : media.kind === "image" ? ImageIcon : Video;
  const img = media.kind === "image" ? assetUrl(media.path) : undefined;
  const addButton = () => {
    if (media.kind === "video") addMediaToTimeline(media, false);
    else addMediaToTimeline(media, true);
  };
  return (
    <li className="mp-file" title={media.path} onDoubleClick={() => addMediaToTimeline(media, false)} {...dragProps(() => ({ kind: "media", media }))}>
      <span className="mp-file__icon" data-kind={media.kind}>
        {img ? <img src={img} alt="" draggable={false} /> : <Icon />}
      </span>
      <span className="mp-file__text">
        <span className="mp-file__name">{plainName(media.name)}</span>
        <span className="mp-file__meta">{meta.join(" · ")}</span>
      </span>
      <button
        type="button"
        className="icon-btn"
        aria-label={t(media.kind === "video" ? "editor.media.add" : "editor.media.addAt")}
        onClick={addButton}
      >
        <Plus />
      </button>
    </li>
  );
}

export function TextPresetList() {
  const t = useT();
  return (
    <>
      <p className="mp__hint">{t("editor.media.hint")}</p>
      <div className="mp__texts">
        {kTextPresetNames.map((preset) => (
          <button
            key={preset}
            type="button"
            className="mp-text"
            // One click adds the text; the panel's hint speaks of a double
            // click, whose second click must not add another layer.
            onClick={(e) => {
              if (e.detail <= 1) addTextAtPlayhead(preset);
            }}
            {...dragProps(() => ({ kind: "text", preset }))}
          >
            <span className="mp-text__sample" data-preset={preset}>
              {t(`editor.text.sample.${preset}`)}
            </span>
            <span className="mp-text__name">
              <Type />
              {t(`editor.text.${preset}`)}
            </span>
          </button>
        ))}
      </div>
    </>
  );
}
