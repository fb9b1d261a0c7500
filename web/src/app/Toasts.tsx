import { CircleCheck, Info, TriangleAlert } from "lucide-react";
import type { CSSProperties } from "react";
import { assetUrl } from "../api/client";
import { plainName } from "../lib/bidi";
import { SavedGlyph } from "../components/BrandMark";
import { useT } from "../i18n/useT";
import { formatDuration, gameDisplayName } from "../lib/format";
import { useAppStore, type Toast } from "../store/appStore";

function ToastGlyph({ kind }: { kind: Toast["kind"] }) {
  if (kind === "saved") return <SavedGlyph />;
  const Icon = kind === "error" ? TriangleAlert : kind === "success" ? CircleCheck : Info;
  return (
    <div className={kind === "error" ? "toast__glyph toast__glyph--error" : "toast__glyph"}>
      <Icon />
    </div>
  );
}

function ToastView({ toast }: { toast: Toast }) {
  const t = useT();
  const clip = toast.clip;
  const body = clip
    ? [gameDisplayName(clip, t), clip.durationMs !== 0 ? formatDuration(clip.durationMs) : null].filter(Boolean).join(" · ")
    : toast.body;
  const thumb = clip ? assetUrl(clip.thumbnailPath) : undefined;
  const open = () => {
    if (!clip) return;
    const store = useAppStore.getState();
    store.navigate({ name: "library" });
    store.openViewer(clip.id);
    store.dismissToast(toast.id);
  };
  return (
    <div className="toast" data-kind={toast.kind} data-clip={clip ? "true" : undefined} onClick={open}>
      <ToastGlyph kind={toast.kind} />
      <div className="toast__text">
        <div className="toast__title">{t(toast.title, toast.vars)}</div>
        {body && <div className="toast__body">{plainName(body)}</div>}
        {toast.progress !== undefined && (
          <div
            className="toast__progress"
            role="progressbar"
            aria-valuemin={0}
            aria-valuemax={100}
            aria-valuenow={Math.round(toast.progress * 100)}
          >
            <i style={{ "--progress": String(toast.progress) } as CSSProperties} />
          </div>
        )}
      </div>
      {thumb && <img className="toast__thumb" src={thumb} alt="" />}
      {toast.action && (
        <button
          type="button"
          className="btn btn--ghost btn--sm"
          onClick={(e) => {
            e.stopPropagation();
            toast.action?.run();
            useAppStore.getState().dismissToast(toast.id);
          }}
        >
          {toast.action.label}
        </button>
      )}
    </div>
  );
}

export function Toasts() {
  const toasts = useAppStore((s) => s.toasts);
  const viewerOpen = useAppStore((s) => s.viewerId !== null);
  return (
    <div className="toasts" role="status" aria-live="polite" data-viewer={viewerOpen ? "true" : undefined}>
      {toasts.map((toast) => (
        <ToastView key={toast.id} toast={toast} />
      ))}
    </div>
  );
}
