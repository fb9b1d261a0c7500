// Creating editor projects from library clips and opening them in the editor.
import { api } from "../../api/client";
import type { Clip } from "../../api/types";
import { localeOf, translateUi } from "../../i18n/translate";
import { checkClipFile } from "../../lib/clipFile";
import { clipDisplayName } from "../../lib/format";
import { useAppStore } from "../../store/appStore";
import { currentLanguage, errorText, loadClipMedia } from "../media/clipMedia";
import { emptyProject, makeImageItem, makeVideoItem, type ProjectData, type TrackItem } from "../model/project";
import { addMedia, insertIntoMain } from "../model/operations";
import { projectDuration } from "../model/timing";

/** One clip to put on a new project's timeline. */
export interface ProjectEntry {
  clip: Clip;
  /** Seconds inside the clip; the whole clip when absent. */
  range?: { in: number; out: number };
}

/** The name itself, else the first free "name (n)" from 2 on, letter case ignored. */
export async function uniqueProjectName(name: string): Promise<string> {
  let taken = new Set<string>();
  try {
    taken = new Set((await api.listProjects()).map((p) => p.name.toLowerCase()));
  } catch {
    // Without the list the name is used as it is; the store accepts duplicates.
  }
  if (!taken.has(name.toLowerCase())) return name;
  for (let n = 2; ; n++) {
    const candidate = `${name} (${n})`;
    if (!taken.has(candidate.toLowerCase())) return candidate;
  }
}

export function defaultProjectName(now: Date = new Date()): string {
  const lang = currentLanguage();
  const date = new Intl.DateTimeFormat(localeOf(lang), { day: "numeric", month: "short" }).format(now);
  return translateUi(lang, "editor.defaultName", { date });
}

/** Creates the project under a free name; answers the new id. */
export async function createProjectNamed(name: string, project: ProjectData): Promise<string> {
  const thumb = project.media.find((m) => m.kind !== "audio")?.thumbnail ?? null;
  const created = await api.createProject({
    name: await uniqueProjectName(name),
    data: project,
    durationMs: Math.round(projectDuration(project) * 1000),
    thumbnailPath: thumb,
  });
  return created.id;
}

export function openInEditor(projectId: string): void {
  const store = useAppStore.getState();
  store.clearSelection();
  store.navigate({ name: "editor", projectId });
}

export function showCreateFailed(error: unknown): void {
  useAppStore.getState().toast({ kind: "error", title: "editor.createFailed", body: errorText(error) }, 6000);
}

export async function buildProjectFromClips(entries: ProjectEntry[]): Promise<ProjectData> {
  // A clip whose file went away would make a project with a black picture:
  // the native side's reason is said instead.
  for (const entry of entries) await checkClipFile(entry.clip.path);
  let project = emptyProject();
  const items: TrackItem[] = [];
  for (const entry of entries) {
    const media = await loadClipMedia(entry.clip);
    const added = addMedia(project, [media]);
    project = added.project;
    const target = project.media.find((m) => m.id === added.ids[0])!;
    items.push(target.kind === "image" ? makeImageItem(target) : makeVideoItem(target, entry.range));
  }
  return insertIntoMain(project, items);
}

export function createProjectFromClips(entries: ProjectEntry[]): void {
  if (entries.length === 0) return;
  void (async () => {
    try {
      const project = await buildProjectFromClips(entries);
      const lang = currentLanguage();
      const name =
        entries.length === 1
          ? clipDisplayName(entries[0].clip, (key, vars) => translateUi(lang, key, vars))
          : defaultProjectName();
      openInEditor(await createProjectNamed(name, project));
    } catch (error) {
      showCreateFailed(error);
    }
  })();
}
