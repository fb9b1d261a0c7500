import { useEffect, useRef, useState } from "react";
import { api } from "../api/client";
import { formatHotkey } from "../lib/hotkey";
import { KeyChips } from "./controls";

export function HotkeyField({
  value,
  onChange,
  placeholder,
  emptyLabel,
  clearLabel,
}: {
  value: string;
  onChange: (value: string) => void;
  placeholder: string;
  emptyLabel: string;
  clearLabel: string;
}) {
  const [listening, setListening] = useState(false);
  const button = useRef<HTMLButtonElement>(null);
  const latest = useRef(onChange);
  latest.current = onChange;

  // The recorder's own hotkeys stay paused exactly while the field listens,
  // including when the field goes away mid-capture.
  useEffect(() => {
    if (!listening) return;
    api.suspendHotkeys(true).catch(() => undefined);
    const onKey = (event: KeyboardEvent) => {
      event.preventDefault();
      event.stopImmediatePropagation();
      if (event.key === "Escape") {
        setListening(false);
        return;
      }
      const text = formatHotkey(event);
      if (!text) return;
      latest.current(text);
      setListening(false);
      button.current?.blur();
    };
    window.addEventListener("keydown", onKey, true);
    return () => {
      window.removeEventListener("keydown", onKey, true);
      api.suspendHotkeys(false).catch(() => undefined);
    };
  }, [listening]);

  return (
    <span className="hotkey-field">
      <button
        ref={button}
        type="button"
        className="hotkey-input"
        data-listening={listening ? "true" : "false"}
        onClick={() => setListening(true)}
        onBlur={() => setListening(false)}
      >
        {listening ? placeholder : value ? <KeyChips hotkey={value} /> : <span className="hotkey-input__empty">{emptyLabel}</span>}
      </button>
      {value && !listening && (
        <button type="button" className="btn btn--ghost btn--sm" onClick={() => onChange("")}>
          {clearLabel}
        </button>
      )}
    </span>
  );
}
