import { describe, expect, it } from "vitest";
import { translateUi } from "../src/i18n/translate";
import { filterGoto, gotoEntries, stepIndex } from "../src/views/palette/entries";

const tr = (lang: string) => (key: string) => translateUi(lang, key);

describe("palette go-to entries", () => {
  it("lists views, games and every settings section in a fixed order", () => {
    const keys = gotoEntries(tr("en")).map((e) => e.key);
    expect(keys).toEqual([
      "view:all", "view:auto", "view:sessions", "view:screenshots", "view:favorites", "view:trash", "games",
      "settings:hotkeys", "settings:recording", "settings:session", "settings:quality", "settings:audio", "settings:games",
      "settings:autoclip", "settings:storage", "settings:import", "settings:general", "settings:about",
    ]);
  });

  it("filters on label and meta, trimmed and case-blind", () => {
    const es = filterGoto(gotoEntries(tr("es")), "aju").map((e) => e.key);
    expect(es.every((key) => key.startsWith("settings:"))).toBe(true);
    expect(es).toHaveLength(11);
    expect(filterGoto(gotoEntries(tr("en")), "  TRASH ").map((e) => e.key)).toEqual(["view:trash"]);
    expect(filterGoto(gotoEntries(tr("en")), "")).toHaveLength(18);
  });

  it("steps through the list and stops at its ends", () => {
    expect(stepIndex(0, 5, -1)).toBe(0);
    expect(stepIndex(4, 5, 1)).toBe(4);
    expect(stepIndex(2, 5, 1)).toBe(3);
    expect(stepIndex(0, 0, 1)).toBe(0);
  });
});
