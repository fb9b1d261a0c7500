// Entry point through which the library and the viewer open clips in the
// editor. The editor's project model is not part of the page yet, so for now
// the request leaves the selection and shows the editor's project list.
import type { Clip } from "../api/types";
import { useAppStore } from "../store/appStore";

export interface ProjectEntry {
  clip: Clip;
  /** Seconds inside the clip; the whole clip when absent. */
  range?: { in: number; out: number };
}

export function createProjectFromClips(entries: ProjectEntry[]): void {
  if (entries.length === 0) return;
  const store = useAppStore.getState();
  store.clearSelection();
  store.navigate({ name: "editor" });
}
