// The editor's project list: cards of saved projects with open, rename,
// duplicate and delete, and the new-project button.
import { Film, MoreHorizontal, Plus } from "lucide-react";
import { useCallback, useEffect, useRef, useState } from "react";
import { api, assetUrl } from "../../api/client";
import { plainName } from "../../lib/bidi";
import type { ProjectSummary } from "../../api/types";
import { ContextMenu, useMenuAnchor } from "../../components/ContextMenu";
import { useDialogFocus } from "../../components/dialogFocus";
import { useT } from "../../i18n/useT";
import { formatDuration, formatRelativeTime } from "../../lib/format";
import { useAppStore } from "../../store/appStore";
import { errorText } from "../media/clipMedia";
import { emptyProject } from "../model/project";
import { createProjectNamed, defaultProjectName, showCreateFailed } from "./createProjects";
import { flushSave, kMaxNameLength } from "../store/editorStore";

function errorToast(error: unknown): void {
  useAppStore.getState().toast({ kind: "error", title: "toast.error", body: errorText(error) }, 6000);
}

export function ProjectList() {
  const t = useT();
  const [projects, setProjects] = useState<ProjectSummary[] | null>(null);
  const [creating, setCreating] = useState(false);
  const [renaming, setRenaming] = useState<ProjectSummary | null>(null);

  const load = useCallback(async () => {
    try {
      setProjects(await api.listProjects());
    } catch (error) {
      setProjects([]);
      errorToast(error);
    }
  }, []);

  useEffect(() => {
    void flushSave().then(load);
  }, [load]);

  const open = (id: string) => useAppStore.getState().navigate({ name: "editor", projectId: id });

  const create = async () => {
    setCreating(true);
    try {
      open(await createProjectNamed(defaultProjectName(), emptyProject("16:9")));
    } catch (error) {
      showCreateFailed(error);
      setCreating(false);
    }
  };

  const duplicate = async (p: ProjectSummary) => {
    try {
      await api.duplicateProject(p.id, t("editor.copyName", { name: p.name }));
      await load();
    } catch (error) {
      errorToast(error);
    }
  };

  const remove = async (p: ProjectSummary) => {
    const ok = await useAppStore.getState().askConfirm({
      title: "editor.confirmDelete.title",
      body: "editor.confirmDelete.body",
      action: "editor.delete",
      vars: { name: p.name },
    });
    if (!ok) return;
    try {
      await api.deleteProject(p.id);
      await load();
    } catch (error) {
      errorToast(error);
    }
  };

  const rename = async (p: ProjectSummary, name: string) => {
    setRenaming(null);
    try {
      await api.renameProject(p.id, name);
      await load();
    } catch (error) {
      errorToast(error);
    }
  };

  const newButton = (
    <button type="button" className="btn btn--primary" disabled={creating} onClick={() => void create()}>
      <Plus />
      {t("editor.new")}
    </button>
  );

  if (projects !== null && projects.length === 0) {
    return (
      <div className="projects">
        <div className="empty">
          <h2>{t("editor.empty.title")}</h2>
          <p>{t("editor.empty.body")}</p>
          {newButton}
        </div>
      </div>
    );
  }

  return (
    <div className="projects">
      <div className="projects__head">
        <div>
          <h1>{t("editor.title")}</h1>
          <p>{t("editor.subtitle")}</p>
        </div>
        {newButton}
      </div>
      <div className="projects__grid">
        {projects === null
          ? [0, 1, 2, 3].map((i) => <div key={i} className="skeleton projects__skeleton" />)
          : projects.map((p) => (
              <ProjectCard
                key={p.id}
                project={p}
                onOpen={() => open(p.id)}
                onRename={() => setRenaming(p)}
                onDuplicate={() => void duplicate(p)}
                onDelete={() => void remove(p)}
              />
            ))}
      </div>
      {renaming && (
        <NameDialog
          title={t("editor.rename")}
          initial={renaming.name}
          onClose={() => setRenaming(null)}
          onSubmit={(name) => void rename(renaming, name)}
        />
      )}
    </div>
  );
}

export function ProjectCard({
  project,
  onOpen,
  onRename,
  onDuplicate,
  onDelete,
}: {
  project: ProjectSummary;
  onOpen: () => void;
  onRename: () => void;
  onDuplicate: () => void;
  onDelete: () => void;
}) {
  const t = useT();
  const menu = useMenuAnchor();
  const thumb = assetUrl(project.thumbnailPath);
  return (
    <article
      className="project-card"
      onContextMenu={(e) => {
        e.preventDefault();
        menu.openAt(e.clientX, e.clientY);
      }}
    >
      <button type="button" className="project-card__media" onClick={onOpen} aria-label={plainName(project.name)}>
        {thumb ? <img src={thumb} alt="" draggable={false} /> : <Film />}
        {project.durationMs > 0 && <span className="card__badge card__duration">{formatDuration(project.durationMs)}</span>}
      </button>
      <div className="project-card__foot">
        <div className="project-card__text">
          <div className="project-card__name" title={plainName(project.name)}>
            {plainName(project.name)}
          </div>
          <div className="project-card__meta">{t("editor.updated", { when: formatRelativeTime(project.updatedAt, t.locale) })}</div>
        </div>
        <button type="button" className="icon-btn" aria-label={t("editor.open")} onClick={(e) => menu.openBelow(e.currentTarget, true, e.detail === 0)}>
          <MoreHorizontal />
        </button>
      </div>
      {menu.anchor && (
        <ContextMenu
          anchor={menu.anchor}
          label={plainName(project.name)}
          onClose={menu.close}
          items={[
            { label: t("editor.open"), onSelect: onOpen },
            { label: t("editor.rename"), onSelect: onRename },
            { label: t("editor.duplicate"), onSelect: onDuplicate },
            { separator: true },
            { label: t("editor.delete"), onSelect: onDelete, danger: true },
          ]}
        />
      )}
    </article>
  );
}

export function NameDialog({
  title,
  initial,
  onClose,
  onSubmit,
}: {
  title: string;
  initial: string;
  onClose: () => void;
  onSubmit: (name: string) => void;
}) {
  const t = useT();
  const [name, setName] = useState(initial.slice(0, kMaxNameLength));
  const input = useRef<HTMLInputElement>(null);
  const form = useRef<HTMLFormElement>(null);
  useDialogFocus(form, { initial: input });
  const trimmed = name.trim();
  return (
    <div className="dialog-backdrop" onMouseDown={(e) => e.target === e.currentTarget && onClose()}>
      <form
        ref={form}
        className="dialog rename"
        role="dialog"
        aria-modal="true"
        aria-label={title}
        onKeyDown={(e) => {
          if (e.key === "Escape") {
            e.preventDefault();
            onClose();
          }
        }}
        onSubmit={(e) => {
          e.preventDefault();
          if (trimmed) onSubmit(trimmed);
        }}
      >
        <h2>{title}</h2>
        <input
          ref={input}
          className="input"
          value={name}
          maxLength={kMaxNameLength}
          onFocus={(e) => e.currentTarget.select()}
          onChange={(e) => setName(e.target.value)}
        />
        <div className="rename__actions">
          <button type="button" className="btn btn--ghost" onClick={onClose}>
            {t("common.cancel")}
          </button>
          <button type="submit" className="btn btn--primary" disabled={!trimmed}>
            {t("common.save")}
          </button>
        </div>
      </form>
    </div>
  );
}
