// The editor route: the project list without a project id, the workspace of
// that project with one.
import "../styles/editor.css";
import { ProjectList } from "./ProjectList";
import { EditorWorkspace } from "./Workspace";

export function Editor({ projectId }: { projectId?: string }) {
  if (!projectId) return <ProjectList />;
  return <EditorWorkspace projectId={projectId} />;
}
