// The hotkey text of a key press, in the form the recorder stores.
export const modifierKeys: readonly string[] = ["Control", "Alt", "Shift", "Meta", "AltGraph"];

export interface KeyPress {
  key: string;
  code: string;
  ctrlKey: boolean;
  altKey: boolean;
  shiftKey: boolean;
  metaKey: boolean;
}

const kSameWords = new Set(["Space", "Insert", "Delete", "Home", "End", "PageUp", "PageDown", "PrintScreen", "Pause", "ScrollLock"]);
const kArrows: Record<string, string> = { ArrowUp: "Up", ArrowDown: "Down", ArrowLeft: "Left", ArrowRight: "Right" };

function nameFromCode(code: string): string | undefined {
  if (/^F\d{1,2}$/.test(code)) return code;
  let m = /^Key([A-Z])$/.exec(code);
  if (m) return m[1];
  m = /^Digit(\d)$/.exec(code);
  if (m) return m[1];
  m = /^Numpad\w*?(\d)$/.exec(code);
  if (m) return `Num${m[1]}`;
  if (kSameWords.has(code)) return code;
  if (code in kArrows) return kArrows[code];
  if (code === "Backquote") return "`";
  if (code === "Minus") return "-";
  if (code === "Equal") return "=";
  return undefined;
}

function nameFromKey(key: string): string | undefined {
  if (/^F\d{1,2}$/.test(key)) return key;
  if (/^[a-zA-Z0-9]$/.test(key)) return key.toUpperCase();
  if (key === " ") return "Space";
  if (key in kArrows) return kArrows[key];
  if (kSameWords.has(key) && key !== "Space") return key;
  return undefined;
}

export function formatHotkey(event: KeyPress): string | undefined {
  if (modifierKeys.includes(event.key)) return undefined;
  const mods: string[] = [];
  if (event.ctrlKey) mods.push("Ctrl");
  if (event.altKey) mods.push("Alt");
  if (event.shiftKey) mods.push("Shift");
  if (event.metaKey) mods.push("Win");
  const name = event.code ? nameFromCode(event.code) : nameFromKey(event.key);
  if (!name) return undefined;
  if (mods.length === 0 && /^[A-Z0-9]$/.test(name)) return undefined;
  return [...mods, name].join("+");
}
