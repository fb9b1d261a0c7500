import { useEffect, useRef } from "react";
import { useT } from "../i18n/useT";
import { useAppStore } from "../store/appStore";

export function ConfirmDialog() {
  const confirm = useAppStore((s) => s.confirm);
  const t = useT();
  const action = useRef<HTMLButtonElement>(null);

  useEffect(() => {
    if (!confirm) return;
    action.current?.focus();
    // While the dialog is open no other key handler of the page sees keys.
    const onKey = (event: KeyboardEvent) => {
      event.stopImmediatePropagation();
      event.stopPropagation();
      if (event.key === "Escape") {
        event.preventDefault();
        confirm.resolve(false);
      }
    };
    window.addEventListener("keydown", onKey, true);
    return () => window.removeEventListener("keydown", onKey, true);
  }, [confirm]);

  if (!confirm) return null;
  return (
    <div
      className="dialog-backdrop"
      onMouseDown={(e) => {
        if (e.target === e.currentTarget) confirm.resolve(false);
      }}
    >
      <div className="dialog confirm" role="alertdialog" aria-modal="true" aria-labelledby="confirm-title" aria-describedby="confirm-body">
        <h2 id="confirm-title">{t(confirm.title, confirm.vars)}</h2>
        <p id="confirm-body">{t(confirm.body, confirm.vars)}</p>
        <div className="rename__actions">
          <button type="button" className="btn btn--ghost" onClick={() => confirm.resolve(false)}>
            {t("common.cancel")}
          </button>
          <button ref={action} type="button" className="btn btn--danger" onClick={() => confirm.resolve(true)}>
            {t(confirm.action)}
          </button>
        </div>
      </div>
    </div>
  );
}
