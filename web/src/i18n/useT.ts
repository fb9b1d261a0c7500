import { useCallback, useMemo } from "react";
import { useAppStore } from "../store/appStore";
import { localeOf, translateUi, type Vars } from "./translate";

export interface BoundT {
  (key: string, vars?: Vars): string;
  lang: string;
  locale: "en-US" | "es-ES";
}

/** The translate function bound to the current settings language ("es" until settings arrive). */
export function useT(): BoundT {
  const lang = useAppStore((s) => s.settings?.language ?? "es");
  const fn = useCallback((key: string, vars?: Vars) => translateUi(lang, key, vars), [lang]);
  return useMemo(() => Object.assign(fn, { lang, locale: localeOf(lang) }), [fn, lang]);
}
