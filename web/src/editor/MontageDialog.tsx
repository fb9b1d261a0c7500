// The automatic montage dialog as the library opens it. The dialog and the
// project model behind it load on first use, so the main page starts
// without them.
import { lazy, Suspense } from "react";
import type { Clip } from "../api/types";

const View = lazy(() => import("./Editor").then((m) => ({ default: m.MontageDialogView })));

export function MontageDialog({ clips, title, onClose }: { clips: Clip[]; title: string; onClose: () => void }) {
  return (
    <Suspense fallback={<div className="dialog-backdrop" />}>
      <View clips={clips} title={title} onClose={onClose} />
    </Suspense>
  );
}
