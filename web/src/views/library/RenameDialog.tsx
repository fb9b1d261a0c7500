import { useRef, useState } from "react";
import type { Clip } from "../../api/types";
import { useDialogFocus } from "../../components/dialogFocus";
import { plainName } from "../../lib/bidi";
import { useT } from "../../i18n/useT";
import { renameClipTitle } from "../../lib/clipActions";
import { clipDisplayName } from "../../lib/format";

export const kTitleMax = 120;

export function RenameDialog({ clip, onClose }: { clip: Clip; onClose: () => void }) {
  const t = useT();
  const [title, setTitle] = useState(plainName(clip.title ?? ""));
  const input = useRef<HTMLInputElement>(null);
  const form = useRef<HTMLFormElement>(null);
  useDialogFocus(form, { initial: input });
  return (
    <div className="dialog-backdrop" onMouseDown={(e) => e.target === e.currentTarget && onClose()}>
      <form
        ref={form}
        className="dialog rename"
        role="dialog"
        aria-modal="true"
        aria-label={t("menu.rename")}
        onKeyDown={(e) => {
          if (e.key === "Escape") {
            e.preventDefault();
            onClose();
          }
        }}
        onSubmit={(e) => {
          e.preventDefault();
          void renameClipTitle(clip.id, title);
          onClose();
        }}
      >
        <h2>{t("menu.rename")}</h2>
        <input
          ref={input}
          className="input"
          value={title}
          maxLength={kTitleMax}
          placeholder={clipDisplayName({ ...clip, title: null }, t)}
          onChange={(e) => setTitle(e.target.value)}
        />
        <div className="rename__actions">
          <button type="button" className="btn btn--ghost" onClick={onClose}>
            {t("common.cancel")}
          </button>
          <button type="submit" className="btn btn--primary">
            {t("common.save")}
          </button>
        </div>
      </form>
    </div>
  );
}
