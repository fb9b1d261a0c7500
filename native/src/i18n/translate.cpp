/*
 * Looks up the native side's own texts in one constant table with a Spanish and an English column.
 * A key is first held against the shortest and longest key lengths, which are worked out at
 * compile time from the table itself, and is then compared with the rows from the top down until
 * one matches. The language decides which column of that row is returned; an unknown key gives an
 * empty view. The table is never written at run time, so calls share no changing state and need no
 * lock or start-up step.
 */
#include "i18n/translate.hpp"

#include <algorithm>
#include <array>
#include <cstdint>

namespace talvo::i18n {
namespace {

// Rows are filled by position, with Spanish before English. All three fields have the same type,
// so swapped texts would still compile and simply show up in the wrong language. The views point
// at string literals, which is why translate can return them without copying.
struct Entry {
  std::string_view key;
  std::string_view es;
  std::string_view en;
};

// Texts are UTF-8 and hold no placeholders; callers add any detail.
constexpr Entry kMessages[] = {
    {"tray.open", "Abrir TALVO", "Open TALVO"},
    {"tray.quit", "Salir de TALVO", "Quit TALVO"},
    {"tray.pause", "Pausar grabación", "Pause recording"},
    {"tray.resume", "Reanudar grabación", "Resume recording"},
    {"tray.folder", "Abrir carpeta de clips", "Open clip folder"},
    {"tray.saveClip", "Guardar clip ahora", "Save clip now"},
    {"tray.sessionStart", "Empezar grabación completa", "Start full recording"},
    {"tray.sessionStop", "Detener grabación completa", "Stop full recording"},
    {"status.idle", "Esperando un juego", "Waiting for a game"},
    {"status.error", "Error del grabador", "Recorder error"},
    {"status.paused", "Grabación en pausa", "Recording paused"},
    {"status.session", "Grabación completa", "Full recording"},
    {"status.offline", "Grabador desconectado", "Recorder offline"},
    {"status.starting", "Iniciando…", "Starting…"},
    {"status.recording", "Grabando", "Recording"},
    {"notify.clipSaved", "Clip guardado", "Clip saved"},
    {"notify.clipFailed", "No se pudo guardar el clip", "Couldn't save the clip"},
    {"notify.autoClipSaved", "Clip automático guardado", "Auto clip saved"},
    {"notify.sessionSaved", "Grabación completa guardada", "Full recording saved"},
    {"notify.sessionFailed", "Problema con la grabación completa", "Full recording problem"},
    {"notify.screenshotSaved", "Captura guardada", "Screenshot saved"},
    {"notify.clipNotStored", "El clip se guardó en el disco, pero no se pudo añadir a la biblioteca", "The clip was saved to disk, but it couldn't be added to the library"},
    {"error.fileOutsideFolders", "El archivo está fuera de tus carpetas de clips y de la biblioteca una vez seguidos los enlaces: bórralo a mano", "The file lies outside your clip and library folders once links are followed: delete it by hand"},
    {"notify.clipOutsideFolders", "Está fuera de tus carpetas de clips y de la biblioteca", "It is outside your clip and library folders"},
    {"notify.storageFull", "Límite de almacenamiento superado, pero lo ocupan favoritos y otros clips: no se borró nada", "Storage limit reached, but favorites and other clips take up the space: nothing was deleted"},
    {"notify.storageFreed", "Límite de almacenamiento: se borraron los clips más antiguos", "Storage limit reached: oldest clips removed"},
    {"error.folder", "No se puede usar esa carpeta", "Can't use that folder"},
    {"error.noUpdate", "No hay ninguna actualización descargada para instalar", "There's no downloaded update to install"},
    {"error.open", "No se pudo abrir", "Couldn't open it"},
    {"error.reveal", "No se pudo mostrar en la carpeta", "Couldn't show it in its folder"},
    {"error.trimRange", "El final del recorte debe ser posterior al inicio", "The end of the trim must be after its start"},
    {"error.clipMissing", "Ese clip ya no está en la biblioteca", "That clip is no longer in the library"},
    {"error.projectName", "El proyecto necesita un nombre", "The project needs a name"},
    {"error.textTooLong", "Ese texto es demasiado largo (como máximo 1000 caracteres)", "That text is too long (1,000 characters at most)"},
    {"error.mediaDenied", "TALVO no puede abrir ese archivo", "TALVO can't open that file"},
    {"error.projectTooBig", "El proyecto es demasiado grande para guardarlo", "The project is too large to save"},
    {"error.exportMissing", "Esa exportación ya no está en marcha", "That export is no longer running"},
    {"error.exportIncomplete", "El archivo no se pudo escribir entero", "The file couldn't be written in full"},
    {"error.diskFull", "No queda espacio en el disco", "There's no space left on the disk"},
    {"error.fileGone", "El archivo ya no está en el disco", "The file is no longer on the disk"},
    {"error.projectMissing", "Ese proyecto ya no existe", "That project no longer exists"},
    {"error.recorderOffline", "El grabador no está en marcha; TALVO lo está reiniciando", "The recorder isn't running; TALVO is restarting it"},
    {"error.recorderTimeout", "El grabador no respondió a tiempo", "The recorder didn't respond in time"},
    {"error.recorderRestarting", "El grabador se está reiniciando; inténtalo en unos segundos", "The recorder is restarting; try again in a few seconds"},
    {"editor.pickTitle", "Añadir archivos al proyecto", "Add files to the project"},
    {"editor.filterAll", "Vídeo, audio e imágenes", "Video, audio and images"},
    {"editor.filterVideo", "Vídeo", "Video"},
    {"editor.filterAudio", "Música y efectos de sonido", "Music and sound effects"},
    {"editor.filterImage", "Imágenes", "Images"},
    {"overlay.previewDetail", "Así se verá mientras juegas", "This is how it looks while you play"},
    {"game.desktop", "Escritorio", "Desktop"},
    {"window.pageStopped", "La página se detuvo varias veces seguidas y no se ha vuelto a abrir.", "The page stopped several times in a row and wasn't opened again."},
    {"window.pageRetry", "Volver a intentarlo", "Try again"},
    {"file.trimSuffix", "recorte", "trim"},
    {"reason.notFound", "no se encuentra el archivo o la carpeta", "the file or folder isn't there"},
    {"reason.denied", "no hay permiso para hacerlo", "there's no permission to do it"},
    {"reason.noSpace", "no queda espacio en el disco", "there's no space left on the disk"},
    {"reason.notFolder", "parte de la ruta no es una carpeta", "part of the path isn't a folder"},
    {"reason.readOnly", "el disco es de solo lectura", "the disk is read-only"},
    {"reason.noApp", "no hay ninguna aplicación para abrir este tipo de archivo", "no app is set up to open this kind of file"},
    {"error.clipFolderUnusable", "No se pueden guardar clips en la carpeta de clips", "Clips can't be saved in the clip folder"},
    {"error.noFilesToCopy", "no hay archivos que copiar", "There are no files to copy"},
    {"error.sessionPaused", "La grabación está en pausa: reanúdala para empezar una grabación completa", "Recording is paused: resume it to start a full recording"},
};

// Walks the whole table for one of the two bounds. The running value starts at the opposite end of
// the range, 0 when looking for the longest and SIZE_MAX when looking for the shortest, so that
// the first row replaces it. Being constexpr, it lets the bounds follow the table whenever a row
// is added or removed.
constexpr std::size_t key_length_bound(bool longest) {
  std::size_t n = longest ? 0 : SIZE_MAX;
  for (const auto& e : kMessages) n = longest ? std::max(n, e.key.size()) : std::min(n, e.key.size());
  return n;
}
// 9 bytes with the present rows, from "tray.open".
constexpr std::size_t kShortestKey = key_length_bound(false);
// 25 bytes with the present rows, from "notify.clipOutsideFolders".
constexpr std::size_t kLongestKey = key_length_bound(true);

}  // namespace

std::string_view translate(std::string_view language, std::string_view key) {
  // Both bounds are inclusive. With 9 and 25, an empty key or one of 30 bytes is answered here
  // without walking the table.
  if (key.size() < kShortestKey || key.size() > kLongestKey) return {};
  // Decided once, before the walk. "en-US" and "EN" both count as not English and read the Spanish
  // column.
  bool english = is_english(language);
  // The first match wins, so a second row with the same key would never be reached.
  for (const auto& e : kMessages) {
    // Rows of another length are passed over before their bytes are compared. Case counts:
    // "Tray.open" has the length of "tray.open" but does not match it.
    if (e.key.size() == key.size() && e.key == key) return english ? e.en : e.es;
  }
  // A key of a possible length can still be unknown: "tray.close", at 10 bytes, passes the bounds
  // and ends here. The caller gets the same empty view as for an impossible length.
  return {};
}

}  // namespace talvo::i18n
