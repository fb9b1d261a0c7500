import { useCallback, useState } from "react";
import type { Clip } from "../../api/types";
import { MontageDialog } from "../../editor/MontageDialog";
import { useAppStore } from "../../store/appStore";
import { ClipGrid } from "./ClipGrid";
import { LibrarySidebar } from "./LibrarySidebar";
import { LibraryToolbar } from "./LibraryToolbar";

export type MontageRequest = (clips: Clip[], title: string) => void;

export function LibraryView() {
  const selecting = useAppStore((s) => s.selecting);
  const collapsed = useAppStore((s) => s.sidebarCollapsed);
  const [montage, setMontage] = useState<{ clips: Clip[]; title: string } | null>(null);
  const onMontage = useCallback<MontageRequest>((clips, title) => setMontage({ clips, title }), []);
  return (
    <div className="library" data-selecting={selecting ? "true" : "false"}>
      <LibrarySidebar collapsed={collapsed} />
      <div className="lib-main">
        <LibraryToolbar onMontage={onMontage} />
        <ClipGrid onMontage={onMontage} />
      </div>
      {montage && <MontageDialog clips={montage.clips} title={montage.title} onClose={() => setMontage(null)} />}
    </div>
  );
}
