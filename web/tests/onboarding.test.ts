import { describe, expect, it } from "vitest";
import type { ImportSource } from "../src/api/types";
import { importInOrder, initiallyChosen, readyKey, shownPreset, withChosen } from "../src/views/onboarding/rules";

const source = (kind: ImportSource["kind"], path: string): ImportSource => ({ kind, path, videos: 3 });

describe("onboarding choices", () => {
  const found = [source("medal", "/m1"), source("shadowplay", "/sp"), source("medal", "/m2"), source("gamebar", "/gb")];

  it("starts with every Medal folder ticked, in detection order", () => {
    expect(initiallyChosen(found)).toEqual(["/m1", "/m2"]);
    expect(initiallyChosen([])).toEqual([]);
  });

  it("imports in the order the folders were ticked", () => {
    let chosen = initiallyChosen(found);
    chosen = withChosen(chosen, "/m2", false);
    chosen = withChosen(chosen, "/sp", true);
    chosen = withChosen(chosen, "/m2", true);
    expect(chosen).toEqual(["/m1", "/sp", "/m2"]);
  });

  it("shows balanced for values that match no preset", () => {
    const cases = [
      { v: [1080, 60, 25], out: "balanced" },
      { v: [720, 30, 8], out: "light" },
      { v: [1440, 60, 30], out: "high" },
    ];
    for (const { v, out } of cases) expect(shownPreset({ maxHeight: v[0], fps: v[1], bitrateMbps: v[2] })).toBe(out);
  });

  it("tells the user to press F8 while no clip hotkey is set", () => {
    const hotkeys = { saveClip: "", screenshot: "F7", toggleRecording: "", toggleSession: "" };
    expect(readyKey(hotkeys)).toBe("F8");
    expect(readyKey({ ...hotkeys, saveClip: "Alt+F2" })).toBe("Alt+F2");
  });
});

describe("onboarding imports", () => {
  it("runs one import at a time and goes on after a failure", async () => {
    const log: string[] = [];
    let running = 0;
    const importFolder = async (path: string) => {
      running += 1;
      log.push(`start ${path} (${running})`);
      await new Promise((r) => setTimeout(r, 1));
      running -= 1;
      log.push(`end ${path}`);
      if (path === "/bad") throw "Esa carpeta no sirve";
      return 1;
    };
    const errors: unknown[] = [];
    await importInOrder(["/a", "/bad", "/b"], importFolder, (e) => errors.push(e));
    expect(log).toEqual(["start /a (1)", "end /a", "start /bad (1)", "end /bad", "start /b (1)", "end /b"]);
    expect(errors).toEqual(["Esa carpeta no sirve"]);
  });
});
