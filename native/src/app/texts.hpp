#pragma once
// Texts the core answers or prints by itself, byte for byte, and the two
// helpers that pick a message in the user's language for a command's answer.

#include <string>
#include <string_view>

#include "app/recorder_link.hpp"

namespace talvo::app {

class AppState;

namespace text {
inline constexpr std::string_view kClipNotStored = "no se pudo guardar el clip en la biblioteca: ";
inline constexpr std::string_view kScreenshotNotStored = "no se pudo guardar la captura en la biblioteca: ";
inline constexpr std::string_view kClipStoredLater = "clip añadido a la biblioteca al reintentar: ";
inline constexpr std::string_view kClipRefused = "clip del recorder rechazado (";
inline constexpr std::string_view kScreenshotRefused = "captura del recorder rechazada (";
inline constexpr std::string_view kThumbnailRefused = "miniatura del recorder descartada (";
inline constexpr std::string_view kTrimRefused = "recorte del recorder rechazado (";
inline constexpr std::string_view kRefusedEmpty = "ruta vacía";
inline constexpr std::string_view kRefusedRelative = "ruta relativa";
inline constexpr std::string_view kRefusedParent = "ruta con «..»";
inline constexpr std::string_view kRefusedUnresolved = "ruta que no se puede resolver";
inline constexpr std::string_view kRefusedOutside = "fuera de la carpeta de clips";
inline constexpr std::string_view kRefusedMissing = "el archivo no existe";
inline constexpr std::string_view kRefusedNotFile = "no es un archivo normal";
inline constexpr std::string_view kKeptForNextStart = "al salir: se añadirá a la biblioteca en el próximo inicio: ";
inline constexpr std::string_view kHostNotFinished = "al salir: la biblioteca no terminó de guardar lo que el recorder informó";
inline constexpr std::string_view kPendingDropped = "clip pendiente descartado (el archivo ya no existe): ";
inline constexpr std::string_view kPendingNotKept = "no se pudo apuntar el clip para añadirlo más tarde: ";
inline constexpr std::string_view kPendingDamaged = "clips pendientes: líneas dañadas que no se pueden leer: ";
inline constexpr std::string_view kPendingUnreadable = "clips pendientes: no se pudo leer ";
inline constexpr std::string_view kPendingKeptAside = "clips pendientes: se guarda una copia del archivo dañado en ";
inline constexpr std::string_view kRefusedSize = "tamaño imposible: ";
inline constexpr std::string_view kClipFolderLine = "carpeta de clips ";
inline constexpr std::string_view kStartWithLoginLine = "inicio con Windows: no se pudo cambiar a ";
inline constexpr std::string_view kFolderUnusableEs = "No se puede usar esa carpeta";
inline constexpr std::string_view kFolderUnusableEn = "Can't use that folder";
inline constexpr std::string_view kNotAFolder = "not a folder: ";
inline constexpr std::string_view kMainWindowMissing = "ventana main";
inline constexpr std::string_view kStartFailed = "no se pudo iniciar TALVO DEDOR";
inline constexpr std::string_view kLibraryUnreadableLine = "biblioteca: no se pudo cargar al abrir la ventana: ";
inline constexpr std::string_view kNoSpaceLine = "biblioteca: no queda espacio en el disco de ";
inline constexpr std::string_view kNoSpaceOf = " libres de ";
inline constexpr std::string_view kAutostartArg = "--autostart";
inline constexpr std::string_view kDesktopGameKey = "game.desktop";
inline constexpr std::string_view kDetailSeparator = " \xC2\xB7 ";  // " · "
}  // namespace text

// The text a command answers for a failed recorder request: the link's own
// failures as their message in the user's language, anything else as its
// text followed by each of its causes.
std::string localized_recorder_error(const AppState& state, const RequestFailure& failure);

// error.clipMissing in the user's language.
std::string clip_missing_text(const AppState& state);

}  // namespace talvo::app
