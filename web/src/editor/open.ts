// Entry point through which the library and the viewer open clips in the
// editor. The project model loads with the first request, so the main page
// starts without it.
import type { Clip } from "../api/types";

export interface ProjectEntry {
  clip: Clip;
  /** Seconds inside the clip; the whole clip when absent. */
  range?: { in: number; out: number };
}

export function createProjectFromClips(entries: ProjectEntry[]): void {
  if (entries.length === 0) return;
  void import("./Editor").then((m) => m.createProjectFromClipsNow(entries));
}
