import { describe, expect, it } from "vitest";
import { formatHotkey, type KeyPress } from "../src/lib/hotkey";
import { rovingTarget } from "../src/components/roving";
import { placeMenu, stepActive } from "../src/lib/menuPlacement";

const view = { width: 1320, height: 840 };

describe("menu placement", () => {
  it("opens from the point when it fits", () => {
    expect(placeMenu({ x: 100, y: 100 }, { width: 220, height: 200 }, view)).toEqual({ left: 100, top: 100, origin: "top left" });
  });

  it("opens leftwards near the right edge and holds 8 px when neither side fits", () => {
    expect(placeMenu({ x: 1220, y: 100 }, { width: 220, height: 200 }, view)).toEqual({ left: 1000, top: 100, origin: "top right" });
    expect(placeMenu({ x: 100, y: 100 }, { width: 1300, height: 200 }, view)).toEqual({ left: 8, top: 100, origin: "top right" });
  });

  it("rises above the point near the bottom and keeps 8 px from the top", () => {
    expect(placeMenu({ x: 100, y: 800 }, { width: 220, height: 200 }, view)).toEqual({ left: 100, top: 600, origin: "bottom left" });
    expect(placeMenu({ x: 1300, y: 300 }, { width: 220, height: 700 }, view)).toEqual({ left: 1080, top: 8, origin: "bottom right" });
  });

  it("steps through navigable items, stopping at the ends and never jumping onto a destructive entry", () => {
    // A card menu in short: open, copy, a separator, a disabled entry, rename, trash (danger).
    const stops = [
      { navigable: true, danger: false },
      { navigable: true, danger: false },
      { navigable: false, danger: false },
      { navigable: false, danger: false },
      { navigable: true, danger: false },
      { navigable: true, danger: true },
    ];
    const cases: [number, "next" | "previous" | "first" | "last", number][] = [
      [-1, "next", 0],
      [-1, "previous", 4], // Up with nothing active: the last safe entry, not "trash"
      [0, "previous", 0], // Up from the first stays there (no wrap onto "trash")
      [1, "next", 4], // disabled entries are skipped
      [4, "next", 5], // Down reaches the destructive entry one step at a time
      [5, "next", 5], // and stops at the end
      [5, "first", 0],
      [0, "last", 4],
      [3, "next", 0], // an active entry that is not navigable counts as none
    ];
    for (const [from, move, to] of cases) expect(stepActive(stops, from, move), `${move} from ${from}`).toBe(to);
    expect(stepActive([{ navigable: false, danger: false }], -1, "next")).toBe(-1);
    // A menu of destructive entries only still answers Up.
    expect(stepActive([{ navigable: true, danger: true }, { navigable: true, danger: true }], -1, "previous")).toBe(0);
  });
});

describe("formatHotkey", () => {
  const press = (code: string, key: string, mods: Partial<KeyPress> = {}): KeyPress => ({
    code, key, ctrlKey: false, altKey: false, shiftKey: false, metaKey: false, ...mods,
  });

  it("turns presses into hotkey texts", () => {
    const cases: [KeyPress, string | undefined][] = [
      [press("KeyA", "a"), undefined],
      [press("KeyA", "A", { shiftKey: true }), "Shift+A"],
      [press("ControlLeft", "Control", { ctrlKey: true }), undefined],
      [press("AltRight", "AltGraph"), undefined],
      [press("Numpad7", "7"), "Num7"],
      [press("NumpadAdd", "+"), undefined],
      [press("F13", "F13"), "F13"],
      [press("Space", " "), "Space"],
      [press("Enter", "Enter"), undefined],
      [press("Tab", "Tab"), undefined],
      [press("F1", "F1", { ctrlKey: true, shiftKey: true, altKey: true, metaKey: true }), "Ctrl+Alt+Shift+Win+F1"],
      [press("KeyK", "k", { ctrlKey: true }), "Ctrl+K"],
      [press("ArrowUp", "ArrowUp", { ctrlKey: true }), "Ctrl+Up"],
      [press("Digit5", "5"), undefined],
      [press("Digit5", "%", { shiftKey: true }), "Shift+5"],
      [press("Backquote", "`", { ctrlKey: true }), "Ctrl+`"],
      [press("Minus", "-", { altKey: true }), "Alt+-"],
      [press("Comma", ",", { ctrlKey: true }), undefined],
      [press("", "x", { ctrlKey: true }), "Ctrl+X"],
      [press("", "F9"), "F9"],
      [press("", "ArrowLeft"), "Left"],
      [press("", "Enter"), undefined],
    ];
    for (const [event, text] of cases) expect(formatHotkey(event), `${event.code}/${event.key}`).toBe(text);
  });
});

describe("roving focus in a list of tiles", () => {
  it("moves by one sideways and by a row up and down, stopping at the ends", () => {
    // 7 tiles in rows of 3: 0 1 2 / 3 4 5 / 6
    const cases: [key: string, at: number, to: number | null][] = [
      ["ArrowRight", 0, 1],
      ["ArrowRight", 6, 6],
      ["ArrowLeft", 0, 0],
      ["ArrowDown", 1, 4],
      ["ArrowDown", 4, 4], // no tile below the middle of the last full row
      ["ArrowDown", 3, 6],
      ["ArrowUp", 5, 2],
      ["ArrowUp", 1, 1],
      ["Home", 5, 0],
      ["End", 1, 6],
      ["Tab", 1, null],
    ];
    for (const [key, at, to] of cases) expect(rovingTarget(key, at, 7, 3), `${key} from ${at}`).toBe(to);
    expect(rovingTarget("ArrowRight", 0, 0, 3)).toBeNull();
  });
});
