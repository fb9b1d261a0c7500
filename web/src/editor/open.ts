// Entry point through which the library and the viewer open clips in the
// editor. The project model loads with the first request, so the main page
// starts without it.
import type { ProjectEntry } from "./projects/createProjects";

export type { ProjectEntry };

export function createProjectFromClips(entries: ProjectEntry[]): void {
  if (entries.length === 0) return;
  void import("./Editor").then((m) => m.createProjectFromClipsNow(entries));
}
