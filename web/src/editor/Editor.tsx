// The editor view. Until the editor lands it is a placeholder with the same
// entry point and loading path the real view will use.
import { canEncodeVideo } from "./export";
import { useT } from "../i18n/useT";

export function Editor({ projectId }: { projectId?: string }) {
  const t = useT();
  return (
    <div className="ed ed--placeholder" data-project={projectId ?? ""} data-export={canEncodeVideo() ? "yes" : "no"}>
      <div className="empty">
        <h2>{t("editor.title")}</h2>
        <p>{t("editor.empty.body")}</p>
      </div>
    </div>
  );
}
