// The texts that name Windows, in the wording of the desktop the page runs on
// when that is another one (these pages ship inside the Linux program): its
// session start, its notifications, its default devices, its executables.
import type { Language } from "./language";

export const otherDesktopStrings: Readonly<Record<Language, Readonly<Record<string, string>>>> = {
  es: {
    "settings.audio.default": "Predeterminado del sistema",
    "settings.games.exePlaceholder": "juego",
    "settings.general.startup": "Arrancar al iniciar sesión",
    "settings.general.startup.desc": "TALVO arranca al iniciar sesión para grabar desde el primer momento.",
    "settings.general.notifications": "Notificaciones del escritorio",
    "settings.about.os": "Sistema",
  },
  en: {
    "settings.audio.default": "System default",
    "settings.games.exePlaceholder": "game",
    "settings.general.startup": "Start at login",
    "settings.general.startup.desc": "TALVO starts when you log in so it records from the start.",
    "settings.general.notifications": "Desktop notifications",
    "settings.about.os": "System",
  },
};

/** True when the page runs on Windows, whose own texts then stand. */
export function onWindows(userAgent: string | undefined = globalThis.navigator?.userAgent): boolean {
  return userAgent !== undefined && /\bWindows\b/.test(userAgent);
}
