// The workspace's timeline height, its keyboard map and the placement grid,
// kept apart from React so they can be checked on their own.
import { clamp } from "../model/project";

export const kTimelineHeightKey = "talvo.timelineHeight";

export function defaultTimelineHeight(windowHeight: number): number {
  return Math.round(clamp(windowHeight * 0.36, 200, 340));
}

export function readTimelineHeight(windowHeight: number): number {
  try {
    const stored = globalThis.localStorage?.getItem(kTimelineHeightKey);
    const value = stored === null || stored === undefined ? NaN : Number(stored);
    if (stored && Number.isFinite(value)) return value;
  } catch {
    // Fall through to the default.
  }
  return defaultTimelineHeight(windowHeight);
}

export function dragTimelineHeight(start: number, dy: number, windowHeight: number): number {
  return clamp(start - dy, 180, windowHeight * 0.65);
}

export type ShortcutAction =
  | "undo"
  | "redo"
  | "split"
  | "duplicate"
  | "selectAll"
  | "copy"
  | "cut"
  | "paste"
  | "zoomIn"
  | "zoomOut"
  | "fit"
  | "play"
  | "trimStart"
  | "trimEnd"
  | "keyframe"
  | "freeze"
  | "snap"
  | "help"
  | "delete"
  | "frameBack"
  | "frameOn"
  | "secondBack"
  | "secondOn"
  | "prevCut"
  | "nextCut"
  | "home"
  | "end"
  | "escape";

export interface KeyLike {
  key: string;
  ctrlKey: boolean;
  shiftKey: boolean;
  altKey: boolean;
  metaKey: boolean;
}

/** The editor action of a key press, or null when the editor leaves it alone. */
export function shortcutAction(e: KeyLike): ShortcutAction | null {
  if (e.altKey || e.metaKey) return null;
  const key = e.key.length === 1 ? e.key.toLowerCase() : e.key;
  if (e.ctrlKey) {
    switch (key) {
      case "z":
        return e.shiftKey ? "redo" : "undo";
      case "y":
        return "redo";
      case "b":
        return "split";
      case "d":
        return "duplicate";
      case "a":
        return "selectAll";
      case "c":
        return "copy";
      case "x":
        return "cut";
      case "v":
        return "paste";
      case "=":
      case "+":
        return "zoomIn";
      case "-":
        return "zoomOut";
      case "0":
        return "fit";
      default:
        return null;
    }
  }
  switch (key) {
    case " ":
      return "play";
    case "s":
      return "split";
    case "q":
      return "trimStart";
    case "w":
      return "trimEnd";
    case "k":
      return "keyframe";
    case "f":
      return "freeze";
    case "n":
      return "snap";
    case "?":
      return "help";
    case "Delete":
    case "Backspace":
      return "delete";
    case "ArrowLeft":
      return e.shiftKey ? "secondBack" : "frameBack";
    case "ArrowRight":
      return e.shiftKey ? "secondOn" : "frameOn";
    case "ArrowUp":
      return "prevCut";
    case "ArrowDown":
      return "nextCut";
    case "Home":
      return "home";
    case "End":
      return "end";
    case "Escape":
      return "escape";
    default:
      return null;
  }
}

const kTypingInputs = new Set(["range", "checkbox", "radio", "button", "color"]);

/** Text fields, text areas, selects and editable content take their own keys. */
export function isTypingTarget(target: EventTarget | null): boolean {
  if (!target || typeof (target as Element).tagName !== "string") return false;
  const el = target as HTMLElement;
  if (el.isContentEditable) return true;
  if (el.tagName === "TEXTAREA" || el.tagName === "SELECT") return true;
  if (el.tagName === "INPUT") return !kTypingInputs.has(((el as HTMLInputElement).type || "text").toLowerCase());
  return false;
}

export interface ShortcutRow {
  label: string;
  keys?: string[];
  how?: string;
}

export const shortcutGroups: { title: string; rows: ShortcutRow[] }[] = [
  {
    title: "editor.keys.playback",
    rows: [
      { label: "editor.keys.play", keys: ["Espacio"] },
      { label: "editor.keys.frame", keys: ["←", "→"] },
      { label: "editor.keys.second", keys: ["Mayús+←", "Mayús+→"] },
      { label: "editor.keys.cut", keys: ["↑", "↓"] },
      { label: "editor.keys.ends", keys: ["Inicio", "Fin"] },
    ],
  },
  {
    title: "editor.keys.edit",
    rows: [
      { label: "editor.keys.split", keys: ["S", "Ctrl+B"] },
      { label: "editor.keys.trim", keys: ["Q", "W"] },
      { label: "editor.keys.delete", keys: ["Supr"] },
      { label: "editor.keys.clipboard", keys: ["Ctrl+C", "Ctrl+X", "Ctrl+V"] },
      { label: "editor.keys.duplicate", keys: ["Ctrl+D"] },
      { label: "editor.keys.keyframe", keys: ["K"] },
      { label: "editor.keys.freeze", keys: ["F"] },
      { label: "editor.keys.undo", keys: ["Ctrl+Z", "Ctrl+Mayús+Z"] },
    ],
  },
  {
    title: "editor.keys.view",
    rows: [
      { label: "editor.keys.selectAll", keys: ["Ctrl+A"] },
      { label: "editor.keys.multi", how: "editor.keys.multiHow" },
      { label: "editor.keys.free", how: "editor.keys.freeHow" },
      { label: "editor.keys.snap", keys: ["N"] },
      { label: "editor.keys.zoom", keys: ["Ctrl+rueda", "Ctrl+−", "Ctrl++"] },
      { label: "editor.keys.fit", keys: ["Ctrl+0"] },
      { label: "editor.keys.deselect", keys: ["Esc"] },
      { label: "editor.keys.help", keys: ["?"] },
    ],
  },
];

const kEnglishCaps: Readonly<Record<string, string>> = {
  Espacio: "Space",
  Mayús: "Shift",
  Supr: "Del",
  Inicio: "Home",
  Fin: "End",
  rueda: "wheel",
};

/** Key caps of a combination; a trailing "++" is the plus key itself. */
export function keyCaps(combo: string, lang: string): string[] {
  const plusKey = combo.endsWith("++");
  const body = plusKey ? combo.slice(0, -2) : combo;
  const caps = body.split("+").filter((c) => c !== "");
  if (plusKey) caps.push("+");
  return lang === "en" ? caps.map((c) => kEnglishCaps[c] ?? c) : caps;
}

/** Where a placement-grid cell puts an item, from its last drawn box. */
export function placePosition(
  box: { w: number; h: number } | undefined,
  canvas: { width: number; height: number },
  column: number,
  row: number,
  factor = 1,
): { x: number; y: number } {
  const hw = box && canvas.width > 0 ? (box.w / 2 / canvas.width) * factor : 0.15;
  const hh = box && canvas.height > 0 ? (box.h / 2 / canvas.height) * factor : 0.15;
  const at = (index: number, half: number) => (index === 0 ? 0.04 + half : index === 1 ? 0.5 : 0.96 - half);
  return { x: at(column, hw), y: at(row, hh) };
}
