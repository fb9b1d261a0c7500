// The editor route: the project list without a project id, the workspace of
// that project with one.
import "../styles/editor.css";
import { ProjectList } from "./projects/ProjectList";
import { EditorWorkspace } from "./workspace/Workspace";

// The page reaches the rest of the editor through this one lazily loaded
// script, so the main page never shares a chunk with it except the toolkit's.
export { createProjectFromClips as createProjectFromClipsNow } from "./projects/createProjects";
export { MontageDialogView } from "./projects/MontageDialogView";
export { cancelEncode, encodeShare, isCanceled, ShareEncodeError } from "./share/shareEncode";

export function Editor({ projectId }: { projectId?: string }) {
  if (!projectId) return <ProjectList />;
  return <EditorWorkspace projectId={projectId} />;
}
