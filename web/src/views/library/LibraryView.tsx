import { useCallback, useState } from "react";
import type { Clip } from "../../api/types";
import { MontageDialog } from "../../editor/MontageDialog";
import { useAppStore } from "../../store/appStore";
import { ClipGrid } from "./ClipGrid";
import { LibrarySidebar } from "./LibrarySidebar";
import { LibraryToolbar } from "./LibraryToolbar";
import type { MontageRequest } from "./montage";


export function LibraryView() {
  const selecting = useAppStore((s) => s.selecting);
  const collapsed = useAppStore((s) => s.sidebarCollapsed);
  // Under the open viewer the library is out of reach of Tab and pointer alike.
  const viewerOpen = useAppStore((s) => s.viewerId !== null);
  const [montage, setMontage] = useState<{ clips: Clip[]; title: string } | null>(null);
  const onMontage = useCallback<MontageRequest>((clips, title) => setMontage({ clips, title }), []);
  return (
    <div className="library" data-selecting={selecting ? "true" : "false"} inert={viewerOpen || undefined}>
      <LibrarySidebar collapsed={collapsed} />
      <div className="lib-main">
        <LibraryToolbar onMontage={onMontage} />
        <ClipGrid onMontage={onMontage} />
      </div>
      {montage && <MontageDialog clips={montage.clips} title={montage.title} onClose={() => setMontage(null)} />}
    </div>
  );
}
