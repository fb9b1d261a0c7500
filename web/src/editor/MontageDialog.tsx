// The automatic montage dialog. Building the montage belongs to the editor's
// project model; until it lands the dialog keeps its entry point, its title
// field and its closing rules, and hands the clips to the editor as they are.
import { Sparkles } from "lucide-react";
import { useEffect, useRef, useState } from "react";
import type { Clip } from "../api/types";
import { useT } from "../i18n/useT";
import { createProjectFromClips } from "./projects";

export const kMontageTitleMax = 60;

export function MontageDialog({ clips, title, onClose }: { clips: Clip[]; title: string; onClose: () => void }) {
  const t = useT();
  const [name, setName] = useState(title.slice(0, kMontageTitleMax));
  const input = useRef<HTMLInputElement>(null);
  useEffect(() => input.current?.focus(), []);
  const create = () => {
    createProjectFromClips(clips.map((clip) => ({ clip })));
    onClose();
  };
  return (
    <div className="dialog-backdrop" onMouseDown={(e) => e.target === e.currentTarget && onClose()}>
      <form
        className="dialog montage"
        role="dialog"
        aria-label={t("montage.title")}
        onKeyDown={(e) => {
          if (e.key === "Escape") {
            e.preventDefault();
            onClose();
          }
        }}
        onSubmit={(e) => {
          e.preventDefault();
          create();
        }}
      >
        <h2>{t("montage.title")}</h2>
        <p>{t("montage.subtitle")}</p>
        <label className="montage__field">
          <span>{t("montage.titleText")}</span>
          <input ref={input} className="input" value={name} maxLength={kMontageTitleMax} onChange={(e) => setName(e.target.value)} />
        </label>
        <div className="rename__actions">
          <button type="button" className="btn btn--ghost" onClick={onClose}>
            {t("common.cancel")}
          </button>
          <button type="submit" className="btn btn--primary">
            <Sparkles />
            {t("montage.create")}
          </button>
        </div>
      </form>
    </div>
  );
}
