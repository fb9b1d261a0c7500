// Text lookup for the page: a language, a key and optional placeholder values.
import { plainName } from "../lib/bidi";
import { otherDesktopStrings, onWindows } from "./desktop";
import { en } from "./en";
import { es } from "./es";
import type { Language } from "./language";

export type { Language };
export type Vars = Record<string, unknown>;

/** The two dictionaries; Spanish is the base language. */
export const uiStrings: Readonly<Record<Language, Readonly<Record<string, string>>>> = { es, en };

function entry(dict: Readonly<Record<string, string>>, key: string): string | undefined {
  // Own entries only: a key such as "constructor" must not reach the prototype.
  return Object.prototype.hasOwnProperty.call(dict, key) ? dict[key] : undefined;
}

// The first present field among count, days and n decides; absent or null
// fields are skipped, 0 is a value.
function isSingular(vars: Vars | undefined): boolean {
  if (!vars) return false;
  for (const name of ["count", "days", "n"]) {
    const value = vars[name];
    if (value === undefined || value === null) continue;
    if (typeof value === "number") return value === 1;
    if (typeof value === "string") return value.trim() !== "" && Number(value) === 1;
    return false;
  }
  return false;
}

// Read once: the page never moves to another desktop.
const desktopStrings = onWindows() ? null : otherDesktopStrings;

export function translateUi(language: string, key: string, vars?: Vars): string {
  const lang: Language = language === "en" ? "en" : "es";
  const dict = lang === "en" ? en : es;
  let text = (desktopStrings && entry(desktopStrings[lang], key)) ?? entry(dict, key) ?? entry(es, key) ?? key;
  const bar = text.indexOf("|");
  if (bar >= 0) text = isSingular(vars) ? text.slice(0, bar) : text.slice(bar + 1);
  if (vars) {
    for (const [name, value] of Object.entries(vars)) {
      // A missing value keeps its placeholder rather than showing "null".
      if (value === undefined || value === null) continue;
      // split/join: a "$" in the value must come out as typed. Values are
      // names and figures: no bidirectional control of theirs may reorder
      // the sentence they are put in.
      text = text.split(`{${name}}`).join(plainName(String(value)));
    }
  }
  return text;
}

export function localeOf(language: string): "en-US" | "es-ES" {
  return language === "en" ? "en-US" : "es-ES";
}
