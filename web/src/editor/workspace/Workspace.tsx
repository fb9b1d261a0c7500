// The editor workspace: top bar, media panel, preview, inspector and the
// resizable timeline panel, with the editor's keyboard shortcuts.
import { ArrowLeft, Download, Redo2, Undo2 } from "lucide-react";
import { useDialogFocus } from "../../components/dialogFocus";
import { useEffect, useRef, useState, type PointerEvent as ReactPointerEvent } from "react";
import { useT } from "../../i18n/useT";
import { useAppStore } from "../../store/appStore";
import { ExportDialog } from "../export/ExportDialog";
import { Inspector } from "./Inspector";
import { dragTimelineHeight, isTypingTarget, kTimelineHeightKey, keyCaps, readTimelineHeight, shortcutAction, shortcutGroups } from "./layout";
import { MediaPanel } from "./MediaPanel";
import { PreviewPanel } from "../preview/PreviewPanel";
import {
  copySelection,
  cutSelection,
  deleteSelection,
  duplicateSelection,
  flushSave,
  freezeAtPlayhead,
  jumpToCut,
  kMaxNameLength,
  pasteAtPlayhead,
  seekTo,
  selectAll,
  splitAtPlayhead,
  stepTime,
  toggleKeyframeAtPlayhead,
  togglePlay,
  trimAtPlayhead,
  useEditorStore,
} from "../store/editorStore";
import { Timeline } from "../timeline/Timeline";
import { projectDuration } from "../model/timing";


export function EditorWorkspace({ projectId }: { projectId: string }) {
  const t = useT();
  const id = useEditorStore((s) => s.id);
  const loading = useEditorStore((s) => s.loading);
  const loadError = useEditorStore((s) => s.loadError);
  const keysOpen = useEditorStore((s) => s.keysOpen);
  const [exporting, setExporting] = useState(false);

  useEffect(() => {
    void useEditorStore.getState().open(projectId);
    return () => {
      void useEditorStore.getState().close();
    };
  }, [projectId]);

  useEffect(() => {
    const flush = () => void flushSave();
    window.addEventListener("pagehide", flush);
    document.addEventListener("visibilitychange", flush);
    return () => {
      window.removeEventListener("pagehide", flush);
      document.removeEventListener("visibilitychange", flush);
    };
  }, []);

  useEditorShortcuts(!exporting && id === projectId && !loading && !loadError);

  if (loadError && id === projectId) {
    return (
      <div className="ed ed--error">
        <div className="empty">
          <h2>{t("editor.loadFailed")}</h2>
          <p>{loadError}</p>
          <button type="button" className="btn" onClick={() => useAppStore.getState().navigate({ name: "editor" })}>
            <ArrowLeft />
            {t("editor.projects")}
          </button>
        </div>
      </div>
    );
  }
  if (loading || id !== projectId) return <div className="ed ed--loading" aria-busy="true" />;

  return (
    <div className="ed">
      <EditorTopBar onExport={() => setExporting(true)} />
      <MediaPanel />
      <PreviewPanel />
      <Inspector />
      <TimelinePanel />
      {exporting && (
        <ExportDialog onClose={() => setExporting(false)} />
      )}
      {keysOpen && <ShortcutDialog onClose={() => useEditorStore.getState().setKeysOpen(false)} />}
    </div>
  );
}

export function EditorTopBar({ onExport }: { onExport: () => void }) {
  const t = useT();
  const name = useEditorStore((s) => s.name);
  const save = useEditorStore((s) => s.save);
  const canUndo = useEditorStore((s) => s.history.past.length > 0);
  const canRedo = useEditorStore((s) => s.history.future.length > 0);
  const empty = useEditorStore((s) => projectDuration(s.history.present) <= 0);
  const [draft, setDraft] = useState(name);
  const restoring = useRef(false);
  useEffect(() => setDraft(name), [name]);
  const saveText = save === "saved" ? t("editor.save.saved") : save === "error" ? t("editor.save.error") : t("editor.save.saving");
  return (
    <header className="ed__top">
      <button type="button" className="btn btn--ghost" onClick={() => useAppStore.getState().navigate({ name: "editor" })}>
        <ArrowLeft />
        {t("editor.projects")}
      </button>
      <input
        className="ed__name"
        aria-label={t("editor.projectName")}
        value={draft}
        maxLength={kMaxNameLength}
        size={Math.max(1, draft.length)}
        onChange={(e) => setDraft(e.target.value)}
        onKeyDown={(e) => {
          if (e.key === "Enter") e.currentTarget.blur();
          if (e.key === "Escape") {
            restoring.current = true;
            setDraft(name);
            e.currentTarget.blur();
          }
        }}
        onBlur={() => {
          if (restoring.current) {
            restoring.current = false;
            setDraft(name);
            return;
          }
          if (draft.trim()) useEditorStore.getState().rename(draft);
          else setDraft(name);
        }}
      />
      <span className="ed__save" data-state={save}>
        {saveText}
      </span>
      <span className="ed__spacer" />
      <button type="button" className="icon-btn" aria-label={t("editor.undo")} disabled={!canUndo} onClick={() => useEditorStore.getState().undo()}>
        <Undo2 />
      </button>
      <button type="button" className="icon-btn" aria-label={t("editor.redo")} disabled={!canRedo} onClick={() => useEditorStore.getState().redo()}>
        <Redo2 />
      </button>
      <button type="button" className="btn btn--primary" disabled={empty} onClick={onExport}>
        <Download />
        {t("editor.export")}
      </button>
    </header>
  );
}

export function TimelinePanel() {
  const [height, setHeight] = useState(() => readTimelineHeight(window.innerHeight));
  const panel = useRef<HTMLDivElement>(null);
  const drag = useRef<{ y: number; h: number } | null>(null);
  const down = (e: ReactPointerEvent) => {
    drag.current = { y: e.clientY, h: panel.current?.getBoundingClientRect().height ?? height };
    e.currentTarget.setPointerCapture?.(e.pointerId);
  };
  const move = (e: ReactPointerEvent) => {
    if (!drag.current) return;
    setHeight(dragTimelineHeight(drag.current.h, e.clientY - drag.current.y, window.innerHeight));
  };
  const up = () => {
    if (!drag.current) return;
    drag.current = null;
    const rendered = Math.round(panel.current?.getBoundingClientRect().height ?? height);
    try {
      localStorage.setItem(kTimelineHeightKey, String(rendered));
    } catch {
      // The height still applies to this session.
    }
  };
  return (
    <div className="ed__timeline" ref={panel} style={{ height }}>
      <div className="ed__splitter" role="separator" aria-orientation="horizontal" onPointerDown={down} onPointerMove={move} onPointerUp={up} />
      <Timeline />
    </div>
  );
}

function blocked(e: KeyboardEvent): boolean {
  if (isTypingTarget(e.target)) return true;
  if (document.querySelector(".dialog-backdrop, .palette, .menu")) return true;
  const target = e.target as HTMLInputElement | null;
  if (target?.tagName === "INPUT" && target.type === "range" && /^(Arrow|Home|End|Page)/.test(e.key)) return true;
  return false;
}

export function useEditorShortcuts(enabled: boolean): void {
  useEffect(() => {
    if (!enabled) return;
    const onKey = (e: KeyboardEvent) => {
      if (blocked(e)) return;
      const action = shortcutAction(e);
      if (!action) return;
      if (e.key === " " && (e.target as HTMLElement | null)?.tagName === "BUTTON") (e.target as HTMLElement).blur();
      e.preventDefault();
      const s = useEditorStore.getState();
      switch (action) {
        case "undo":
          return s.undo();
        case "redo":
          return s.redo();
        case "split":
          return splitAtPlayhead();
        case "duplicate":
          return duplicateSelection();
        case "selectAll":
          return selectAll();
        case "copy":
          return void copySelection();
        case "cut":
          return cutSelection();
        case "paste":
          return pasteAtPlayhead();
        case "zoomIn":
          return s.setZoom(s.zoom * 1.5);
        case "zoomOut":
          return s.setZoom(s.zoom / 1.5);
        case "fit":
          return s.requestFit();
        case "play":
          return togglePlay();
        case "trimStart":
          return trimAtPlayhead("start");
        case "trimEnd":
          return trimAtPlayhead("end");
        case "keyframe":
          return toggleKeyframeAtPlayhead();
        case "freeze":
          return freezeAtPlayhead();
        case "snap":
          return s.setSnapping(!s.snapping);
        case "help":
          return s.setKeysOpen(true);
        case "delete":
          return deleteSelection();
        case "frameBack":
          return stepTime(-1);
        case "frameOn":
          return stepTime(1);
        case "secondBack":
          return stepTime(-1, 1);
        case "secondOn":
          return stepTime(1, 1);
        case "prevCut":
          return jumpToCut(-1);
        case "nextCut":
          return jumpToCut(1);
        case "home":
          return seekTo(0);
        case "end":
          return seekTo(projectDuration(s.history.present));
        case "escape":
          if (s.cropMode) return s.setCropMode(false);
          return s.select([]);
      }
    };
    window.addEventListener("keydown", onKey);
    return () => window.removeEventListener("keydown", onKey);
  }, [enabled]);
}

export function ShortcutDialog({ onClose }: { onClose: () => void }) {
  const t = useT();
  const box = useRef<HTMLDivElement>(null);
  useDialogFocus(box);
  useEffect(() => {
    const onKey = (e: KeyboardEvent) => {
      if (e.key === "Escape" || e.key === "?") {
        e.preventDefault();
        e.stopPropagation();
        onClose();
      }
    };
    window.addEventListener("keydown", onKey, true);
    return () => window.removeEventListener("keydown", onKey, true);
  }, [onClose]);
  return (
    <div className="dialog-backdrop" onMouseDown={(e) => e.target === e.currentTarget && onClose()}>
      <div ref={box} className="dialog keys" role="dialog" aria-modal="true" aria-label={t("editor.keys.title")}>
        <h2>{t("editor.keys.title")}</h2>
        <div className="keys__groups">
          {shortcutGroups.map((group) => (
            <section key={group.title} className="keys__group">
              <h3>{t(group.title)}</h3>
              <dl>
                {group.rows.map((row) => (
                  <div key={row.label} className="keys__row">
                    <dt>{t(row.label)}</dt>
                    <dd>
                      {row.how ? (
                        <span className="keys__how">{t(row.how)}</span>
                      ) : (
                        row.keys!.map((combo) => (
                          <span key={combo} className="keys__combo">
                            {keyCaps(combo, t.lang).map((cap, i) => (
                              <kbd key={i}>{cap}</kbd>
                            ))}
                          </span>
                        ))
                      )}
                    </dd>
                  </div>
                ))}
              </dl>
            </section>
          ))}
        </div>
        <div className="rename__actions">
          <button type="button" className="btn btn--primary" onClick={onClose}>
            {t("common.done")}
          </button>
        </div>
      </div>
    </div>
  );
}

