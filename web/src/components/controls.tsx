import { Check, ChevronDown } from "lucide-react";
import { useEffect, useState, type CSSProperties } from "react";
import { ContextMenu, useMenuAnchor } from "./ContextMenu";

export interface Option<V extends string | number> {
  value: V;
  label: string;
}

export function Switch({
  checked,
  onChange,
  label,
  disabled,
}: {
  checked: boolean;
  onChange: (checked: boolean) => void;
  label: string;
  disabled?: boolean;
}) {
  return (
    <button
      type="button"
      className="switch"
      role="switch"
      aria-checked={checked}
      aria-label={label}
      disabled={disabled}
      onClick={() => onChange(!checked)}
    />
  );
}

export function Segmented<V extends string | number>({
  value,
  options,
  onChange,
  label,
}: {
  value: V;
  options: readonly Option<V>[];
  onChange: (value: V) => void;
  label: string;
}) {
  return (
    <div className="segmented" role="radiogroup" aria-label={label}>
      {options.map((option) => (
        <button
          key={String(option.value)}
          type="button"
          role="radio"
          aria-checked={option.value === value}
          onClick={() => onChange(option.value)}
        >
          {option.label}
        </button>
      ))}
    </div>
  );
}

export function Select<V extends string | number>({
  value,
  options,
  onChange,
  label,
}: {
  value: V;
  options: readonly Option<V>[];
  onChange: (value: V) => void;
  label: string;
}) {
  const menu = useMenuAnchor();
  const current = options.find((o) => o.value === value);
  return (
    <div className="select">
      <button
        type="button"
        className="select__trigger"
        aria-haspopup="menu"
        aria-label={label}
        onClick={(e) => menu.openBelow(e.currentTarget, false, e.detail === 0)}
      >
        <span>{current ? current.label : "—"}</span>
        <ChevronDown />
      </button>
      {menu.anchor && (
        <ContextMenu
          anchor={menu.anchor}
          label={label}
          onClose={menu.close}
          items={options.map((option) => ({
            label: option.label,
            checked: option.value === value,
            icon: option.value === value ? <Check /> : <span className="menu__spacer" />,
            onSelect: () => onChange(option.value),
          }))}
        />
      )}
    </div>
  );
}

export function Slider({
  value,
  min,
  max,
  step = 1,
  onChange,
  label,
  format,
}: {
  value: number;
  min: number;
  max: number;
  step?: number;
  onChange: (value: number) => void;
  label: string;
  format?: (value: number) => string;
}) {
  const [local, setLocal] = useState(value);
  useEffect(() => setLocal(value), [value]);
  // One change per gesture: reported on release, not on every step.
  const commit = () => {
    if (local !== value) onChange(local);
  };
  const fill = max > min ? ((local - min) / (max - min)) * 100 : 0;
  return (
    <span className="slider-row">
      <input
        type="range"
        className="slider"
        aria-label={label}
        min={min}
        max={max}
        step={step}
        value={local}
        style={{ "--fill": `${fill}%` } as CSSProperties}
        onChange={(e) => setLocal(Number(e.currentTarget.value))}
        onPointerUp={commit}
        onKeyUp={commit}
      />
      <span className="num">{format ? format(local) : local}</span>
    </span>
  );
}

export function KeyChips({ hotkey }: { hotkey: string }) {
  return (
    <span className="key-chips">
      {hotkey.split("+").map((piece, i) => (
        <span key={i} className="kbd">
          {piece.trim()}
        </span>
      ))}
    </span>
  );
}
