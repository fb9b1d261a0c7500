import { useEffect, useRef } from "react";
import { trapTab, useDialogFocus } from "../components/dialogFocus";
import { useT } from "../i18n/useT";
import { useAppStore, type PendingConfirm } from "../store/appStore";

export function ConfirmDialog() {
  const confirm = useAppStore((s) => s.confirm);
  // One dialog per request, so that each takes the focus and gives it back.
  return confirm ? <ConfirmBox key={confirmKey(confirm)} confirm={confirm} /> : null;
}

const keys = new WeakMap<PendingConfirm, number>();
let nextKey = 0;
function confirmKey(confirm: PendingConfirm): number {
  let key = keys.get(confirm);
  if (key === undefined) {
    key = ++nextKey;
    keys.set(confirm, key);
  }
  return key;
}

function ConfirmBox({ confirm }: { confirm: PendingConfirm }) {
  const t = useT();
  const box = useRef<HTMLDivElement>(null);
  // Every question here asks before something that cannot be undone: the
  // focus starts on the choice that changes nothing, so a hasty Enter is safe.
  const cancel = useRef<HTMLButtonElement>(null);
  useDialogFocus(box, { initial: cancel, ownKeys: true });

  useEffect(() => {
    // While the dialog is open no other key handler of the page sees keys.
    const onKey = (event: KeyboardEvent) => {
      event.stopImmediatePropagation();
      event.stopPropagation();
      if (trapTab(event, box.current)) return;
      if (event.key === "Escape") {
        event.preventDefault();
        confirm.resolve(false);
      }
    };
    window.addEventListener("keydown", onKey, true);
    return () => window.removeEventListener("keydown", onKey, true);
  }, [confirm]);

  return (
    <div
      className="dialog-backdrop"
      onMouseDown={(e) => {
        if (e.target === e.currentTarget) confirm.resolve(false);
      }}
    >
      <div
        ref={box}
        className="dialog confirm"
        role="alertdialog"
        aria-modal="true"
        aria-labelledby="confirm-title"
        aria-describedby="confirm-body"
      >
        <h2 id="confirm-title">{t(confirm.title, confirm.vars)}</h2>
        <p id="confirm-body">{t(confirm.body, confirm.vars)}</p>
        <div className="rename__actions">
          <button ref={cancel} type="button" className="btn btn--ghost" onClick={() => confirm.resolve(false)}>
            {t("common.cancel")}
          </button>
          <button type="button" className="btn btn--danger" onClick={() => confirm.resolve(true)}>
            {t(confirm.action)}
          </button>
        </div>
      </div>
    </div>
  );
}
