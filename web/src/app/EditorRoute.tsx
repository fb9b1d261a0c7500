import { lazy, Suspense } from "react";
import { warmMedia } from "../shell/bridge";

// Fetched the first time the editor route is shown; later visits reuse it.
// The media stack starts before the editor's code arrives: the editor reads
// and decodes media from its first frame.
const LazyEditor = lazy(() => {
  warmMedia();
  return import("../editor/Editor").then((m) => ({ default: m.Editor }));
});

export function EditorRoute({ projectId }: { projectId?: string }) {
  return (
    <Suspense fallback={<div className="ed ed--loading" />}>
      <LazyEditor key={projectId ?? ""} projectId={projectId} />
    </Suspense>
  );
}
