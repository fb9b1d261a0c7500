import { lazy, Suspense } from "react";

// Fetched the first time the editor route is shown; later visits reuse it.
const LazyEditor = lazy(() => import("../editor/Editor").then((m) => ({ default: m.Editor })));

export function EditorRoute({ projectId }: { projectId?: string }) {
  return (
    <Suspense fallback={<div className="ed ed--loading" />}>
      <LazyEditor key={projectId ?? ""} projectId={projectId} />
    </Suspense>
  );
}
