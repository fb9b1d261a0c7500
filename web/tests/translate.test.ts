import { describe, expect, it } from "vitest";
import { en } from "../src/i18n/en";
import { es } from "../src/i18n/es";
import { onWindows, otherDesktopStrings } from "../src/i18n/desktop";
import { localeOf, translateUi } from "../src/i18n/translate";

describe("texts that name Windows", () => {
  it("use this desktop's own wording in both languages", () => {
    const cases: [string, string, string][] = [
      ["settings.general.startup", "Arrancar al iniciar sesión", "Start at login"],
      ["settings.general.notifications", "Notificaciones del escritorio", "Desktop notifications"],
      ["settings.audio.default", "Predeterminado del sistema", "System default"],
      ["settings.games.exePlaceholder", "juego", "game"],
      ["settings.about.os", "Sistema", "System"],
    ];
    for (const [key, esText, enText] of cases) {
      expect([translateUi("es", key), translateUi("en", key)], key).toEqual([esText, enText]);
    }
    // No text of either language names Windows here, and each stand-in replaces a real key.
    for (const lang of ["es", "en"] as const) {
      const dict = lang === "es" ? es : en;
      expect(Object.keys(dict).filter((k) => /Windows|\.exe\b/.test(translateUi(lang, k))), lang).toEqual([]);
      expect(Object.keys(otherDesktopStrings[lang]).every((k) => k in dict)).toBe(true);
    }
  });

  it("stand only on Windows", () => {
    expect(onWindows("Mozilla/5.0 (Windows NT 10.0; Win64; x64) AppleWebKit/537.36 Edg/120.0")).toBe(true);
    expect(onWindows("Mozilla/5.0 (X11; Linux x86_64) AppleWebKit/605.1.15 (KHTML, like Gecko)")).toBe(false);
    expect(onWindows(undefined)).toBe(false);
  });
});

describe("dictionaries", () => {
  it("hold the same 755 keys in the same order", () => {
    expect(Object.keys(es)).toHaveLength(755);
    expect(Object.keys(en)).toEqual(Object.keys(es));
  });

  it("have the family sizes of the key list", () => {
    const families: Record<string, number> = {};
    for (const key of Object.keys(es)) {
      const family = key.split(".")[0];
      families[family] = (families[family] ?? 0) + 1;
    }
    expect(families).toEqual({
      titlebar: 8, status: 9, rec: 12, session: 9, nav: 4, library: 37, palette: 2, games: 6, origin: 7,
      empty: 17, card: 6, menu: 14, selection: 10, viewer: 38, keys: 3, share: 13, settings: 159, common: 7,
      toast: 21, confirm: 2, warning: 9, onboarding: 14, editor: 306, montage: 21, update: 16, page: 5,
    });
  });

  it("use the same placeholders and plural form in both languages", () => {
    const holes = (text: string) => [...new Set(text.match(/\{[A-Za-z]+\}/g) ?? [])].sort();
    const mismatched = Object.keys(es).filter(
      (key) => JSON.stringify(holes(es[key])) !== JSON.stringify(holes(en[key])) || es[key].includes("|") !== en[key].includes("|"),
    );
    expect(mismatched).toEqual([]);
    expect(Object.keys(es).filter((k) => /\{[A-Za-z]+\}/.test(es[k]))).toHaveLength(80);
    expect(Object.values(es).filter((text) => text.includes("|"))).toHaveLength(20);
    expect(Object.values(es).every((text) => text.split("|").length <= 2)).toBe(true);
  });

  it("keep the wording that other texts and the recorder rely on", () => {
    const cases: [string, string, string][] = [
      ["toast.trashed", "Movido a la papelera|{count} movidos a la papelera", "Moved to trash|{count} moved to trash"],
      ["rec.perf", "{fps} fps · {latency} ms · buffer {buffer} s", "{fps} fps · {latency} ms · buffer {buffer}s"],
      ["status.starting", "Iniciando grabador…", "Starting recorder…"],
      ["confirm.delete.title", "¿Borrar este elemento para siempre?|¿Borrar {count} elementos para siempre?", "Delete this item forever?|Delete {count} items forever?"],
      ["empty.search.title", "Nada coincide con «{query}»", "Nothing matches “{query}”"],
      ["games.empty.body", "Cuando guardes clips aparecerán aquí, agrupados por juego.", "Once you save clips they'll show up here, grouped by game."],
    ];
    for (const [key, spanish, english] of cases) {
      expect(es[key], key).toBe(spanish);
      expect(en[key], key).toBe(english);
    }
  });
});

describe("translateUi", () => {
  it("falls back from the language to Spanish to the key itself", () => {
    expect(translateUi("en", "nav.games")).toBe("Games");
    expect(translateUi("es", "nav.games")).toBe("Juegos");
    expect(translateUi("fr", "nav.games")).toBe("Juegos");
    expect(translateUi("en", "no.such.key")).toBe("no.such.key");
    expect(translateUi("en", "constructor")).toBe("constructor");
    expect(translateUi("en", "__proto__")).toBe("__proto__");
  });

  it("looks up keys that end in digits or hold a colon like any other", () => {
    expect(translateUi("en", "settings.discord.500")).toBe(en["settings.discord.500"]);
    expect(translateUi("es", "editor.insp.aspect.9:16")).toBe(es["editor.insp.aspect.9:16"]);
    expect(translateUi("en", "editor.insp.place.22")).toBe(en["editor.insp.place.22"]);
  });

  it("chooses singular or plural from count, days or n", () => {
    const cases: [string, Record<string, unknown> | undefined, string][] = [
      ["toast.trashed", { count: 1 }, "Movido a la papelera"],
      ["toast.trashed", { count: 3 }, "3 movidos a la papelera"],
      ["toast.trashed", { count: 0 }, "0 movidos a la papelera"],
      ["toast.trashed", undefined, "{count} movidos a la papelera"],
      ["toast.trashed", { count: "1" }, "Movido a la papelera"],
      ["settings.storage.trashDays", { days: 1 }, "1 día"],
      ["settings.storage.trashDays", { days: 30 }, "30 días"],
      ["settings.storage.trashDays", { count: 5, days: 1 }, "1 días"],
      ["settings.storage.trashDays", { count: null, days: 1 }, "1 día"],
      ["library.items", { count: null, n: 1 }, "{count} elemento"],
      ["library.items", { count: 1.5 }, "1.5 elementos"],
    ];
    for (const [key, vars, expected] of cases) expect(translateUi("es", key, vars), JSON.stringify(vars)).toBe(expected);
  });

  it("replaces placeholders with plain text, including $ patterns and repeated holes", () => {
    expect(translateUi("es", "empty.search.title", { query: "$& $1 $$" })).toBe("Nada coincide con «$& $1 $$»");
    expect(translateUi("en", "titlebar.clip", { length: 1234 })).toBe("Clip 1234");
    expect(translateUi("en", "titlebar.clip")).toBe("Clip {length}");
    expect(translateUi("en", "titlebar.clip", { other: 1 })).toBe("Clip {length}");
    expect(translateUi("en", "montage.titleSession", { game: "A|B", day: "x" })).toBe("A|B · x");
    expect(translateUi("en", "{a} and {a}", { a: 2.5 })).toBe("2.5 and 2.5");
  });

  it("keeps the spacing of each language before units", () => {
    const vars = { fps: 60, latency: 4, buffer: 30 };
    expect(translateUi("es", "rec.perf", vars)).toBe("60 fps · 4 ms · buffer 30 s");
    expect(translateUi("en", "rec.perf", vars)).toBe("60 fps · 4 ms · buffer 30s");
  });

  it("maps languages to locales", () => {
    expect(localeOf("en")).toBe("en-US");
    expect(localeOf("es")).toBe("es-ES");
    expect(localeOf("de")).toBe("es-ES");
  });
});
