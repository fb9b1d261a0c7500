import { describe, expect, it } from "vitest";
import { formatHotkey, type KeyPress } from "../src/lib/hotkey";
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

  it("steps through navigable items with wrap-around", () => {
    const nav = [false, true, true, false];
    expect(stepActive(nav, -1, 1)).toBe(1);
    expect(stepActive(nav, -1, -1)).toBe(2);
    expect(stepActive(nav, 2, 1)).toBe(1);
    expect(stepActive(nav, 1, -1)).toBe(2);
    expect(stepActive(nav, 3, 1)).toBe(1);
    expect(stepActive([false, false], -1, 1)).toBe(-1);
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
