/*
 * Builds the page shown when start-up or the first library read fails, and hands it to the shell
 * as one HTML string. show_library_failure finds the data folder and passes on to
 * show_startup_failure, which checks that folder's disk for room and has the page rendered. One
 * optional SpaceShortage steers the wording: when present, the full-disk texts replace the general
 * ones and a row of figures is added. Both language sections get the same error, path and
 * shortage.
 */
#include "app/startup_failure.hpp"

#include <algorithm>
#include <cstdio>
#include <iostream>
#include <iterator>

#include "app/application.hpp"
#include "app/services.hpp"
#include "app/state.hpp"
#include "app/texts.hpp"
#include "platform/disk.hpp"

namespace talvo::app {
namespace {

// What opening the library needs at least: its journal and shared-memory
// files and a few pages.
constexpr uint64_t kRoomToStart = 256 * 1024;

// Both tables below fill these fields by position, so the order here and there must match; two
// swapped fields would still compile, as all have the same type.
struct Texts {
  std::string_view lang, title, lead, error, database, unknown, advice, close;
  // For a full disk.
  std::string_view space_lead, space, space_figures, space_advice;
};

constexpr Texts kSpanish{
    "es",
    "TALVO DEDOR no ha podido iniciarse",
    "El arranque ha fallado, así que la aplicación no puede mostrar tu biblioteca de clips. Esto es lo que ha "
    "pasado:",
    "Error",
    "Base de datos",
    "(no se ha podido averiguar la carpeta de datos)",
    "El archivo de la base de datos no se ha modificado ni sustituido, y tus vídeos siguen en su carpeta. Si el "
    "error habla de la base de datos, puedes guardar una copia del archivo, repararlo con una herramienta de "
    "SQLite o moverlo a otro sitio para empezar con una biblioteca vacía. Después, vuelve a abrir la aplicación.",
    "Cierra esta ventana para salir.",
    "No queda espacio libre en el disco que guarda tu biblioteca de clips, así que la aplicación no puede abrirla. "
    "Esto es lo que ha pasado:",
    "Espacio libre",
    " libres de ",
    "Tu biblioteca no está dañada: no se ha modificado ni hay que moverla, y tus vídeos siguen en su carpeta. Libera "
    "espacio en ese disco (borra archivos que ya no necesites o vacía la papelera del sistema) y vuelve a abrir la "
    "aplicación.",
};

constexpr Texts kEnglish{
    "en",
    "TALVO DEDOR could not start",
    "Starting up failed, so the app cannot show your clip library. This is what happened:",
    "Error",
    "Database",
    "(the data folder could not be found)",
    "The database file has not been changed or replaced, and your videos are still in their folder. If the error "
    "is about the database, you can keep a copy of the file, repair it with an SQLite tool, or move it elsewhere "
    "to start with an empty library. Then open the app again.",
    "Close this window to quit.",
    "The disk that holds your clip library has no free space left, so the app cannot open it. This is what "
    "happened:",
    "Free space",
    " free of ",
    "Your library is not damaged: it has not been changed and does not need to be moved, and your videos are still "
    "in their folder. Free up space on that disk (delete files you no longer need or empty the system trash), then "
    "open the app again.",
};

// Works one character at a time, so the ampersands it writes are not escaped again: "<a>" becomes
// "&lt;a&gt;".
void append_escaped(std::string& out, std::string_view text) {
  for (char c : text) {
    switch (c) {
      case '&': out += "&amp;"; break;
      case '<': out += "&lt;"; break;
      case '>': out += "&gt;"; break;
      case '"': out += "&quot;"; break;
      case '\'': out += "&#39;"; break;
      default: out += c;
    }
  }
}

// Only the value is escaped. The label goes in as it is and must be fixed text free of markup.
void append_row(std::string& out, std::string_view label, std::string_view value) {
  out += "<dt>";
  out += label;
  out += "</dt><dd><code>";
  append_escaped(out, value);
  out += "</code></dd>";
}

void append_section(std::string& out, const Texts& t, std::string_view error, std::string_view database,
                    const std::optional<SpaceShortage>& space) {
  out += "<section lang=\"";
  out += t.lang;
  out += "\"><h1>";
  out += t.title;
  out += "</h1><p>";
  out += space ? t.space_lead : t.lead;
  out += "</p><dl>";
  append_row(out, t.error, error);
  // An empty path means the data folder is unknown, and the row says so in the section's language.
  append_row(out, t.database, database.empty() ? t.unknown : database);
  if (space) {
    bool spanish = t.lang == "es";
    append_row(out, t.space,
               space->folder.string() + ": " + size_text(space->available, spanish) + std::string(t.space_figures) +
                   size_text(space->total, spanish));
  }
  out += "</dl><p>";
  out += space ? t.space_advice : t.advice;
  out += "</p><p class=\"close\">";
  out += t.close;
  out += "</p></section>";
}

}  // namespace

// Divides by 1,024 until the value drops below it, then rounds for display: 1,536 bytes become
// 1.5, giving "1,5 KB" in Spanish and "1.5 KB" in English.
std::string size_text(uint64_t bytes, bool spanish) {
  static constexpr std::string_view kUnits[] = {"B", "KB", "MB", "GB", "TB"};
  double value = static_cast<double>(bytes);
  std::size_t unit = 0;
  // The second condition stops at the last unit, so 2,048 TB stays "2048 TB" instead of running
  // past the table.
  while (value >= 1024 && unit + 1 < std::size(kUnits)) {
    value /= 1024;
    ++unit;
  }
  char buf[32];
  // Whole bytes and values from 100 up take no decimals. The test precedes rounding, so 99.97
  // prints as "100.0" and relies on the trimming below to become "100".
  if (unit == 0 || value >= 100) std::snprintf(buf, sizeof buf, "%.0f", value);
  else std::snprintf(buf, sizeof buf, "%.1f", value);
  std::string text = buf;
  if (spanish) std::replace(text.begin(), text.end(), '.', ',');
  // Drops a lone zero decimal: 2,048 bytes give "2.0", then "2 KB". Whole numbers such as "100"
  // are kept, because the character before their last zero is a digit.
  if (text.size() > 2 && text.ends_with("0") && text[text.size() - 2] == (spanish ? ',' : '.'))
    text.resize(text.size() - 2);
  return text + " " + std::string(kUnits[unit]);
}

std::optional<SpaceShortage> space_shortage(const std::filesystem::path& data_dir) {
  // A folder that could not be made for lack of room: its nearest parent
  // that exists is on the same disk.
  std::filesystem::path folder = data_dir;
  std::error_code ec;
  // Climbs to the nearest existing folder: with /home/u missing and /home present, it settles on
  // /home.
  while (!folder.empty() && !std::filesystem::is_directory(folder, ec)) {
    auto parent = folder.parent_path();
    // The root is its own parent, so without this check the loop would never end when even the
    // root fails the test. A relative path instead runs down to empty, which is handled after the
    // loop.
    if (parent == folder) return std::nullopt;
    folder = std::move(parent);
  }
  if (folder.empty()) return std::nullopt;
  // Room for the database's journal files at least.
  if (!platform::out_of_room(folder, kRoomToStart)) return std::nullopt;
  SpaceShortage out;
  out.folder = folder;
  // When the figures cannot be read, both stay 0 and the shortage is still returned, so the
  // full-disk wording is kept.
  if (auto space = platform::disk_space(folder)) {
    out.available = space->available;
    out.total = space->total;
  }
  return out;
}

std::string startup_failure_page(std::string_view error, const std::optional<std::filesystem::path>& database,
                                 const std::optional<SpaceShortage>& space) {
  const std::string where = database ? database->string() : std::string();
  std::string out =
      "<!doctype html><html lang=\"es\"><head><meta charset=\"utf-8\">"
      // Nothing in it may run, whatever the error text holds.
      "<meta http-equiv=\"Content-Security-Policy\" content=\"default-src 'none'; style-src 'unsafe-inline'\">"
      "<title>TALVO DEDOR</title><style>"
      "html{background:#111315;color:#e8eaed;font:15px/1.5 system-ui,sans-serif}"
      "body{max-width:720px;margin:0 auto;padding:32px 28px}"
      "h1{font-size:20px;margin:0 0 8px}section+section{margin-top:28px;padding-top:24px;border-top:1px solid #2a2e33}"
      "dt{color:#9aa0a6;font-size:13px;margin-top:10px}dd{margin:2px 0 0}"
      "code{display:block;white-space:pre-wrap;word-break:break-all;background:#1b1e22;border-radius:6px;"
      "padding:8px 10px;font:13px/1.45 ui-monospace,monospace;user-select:text}"
      ".close{color:#9aa0a6}"
      "</style></head><body>";
  append_section(out, kSpanish, error, where, space);
  append_section(out, kEnglish, error, where, space);
  out += "</body></html>";
  return out;
}

void show_startup_failure(ShellServices& shell, const Error& error,
                          const std::optional<std::filesystem::path>& data_dir) {
  // The path is only put together for display; the file is neither opened nor checked for
  // existence.
  auto database = data_dir ? std::optional(*data_dir / "talvo.db") : std::nullopt;
  auto space = data_dir ? space_shortage(*data_dir) : std::nullopt;
  // The console line formats its sizes with a decimal comma, whatever the user's language, since
  // settings may be unavailable here.
  if (space)
    std::cerr << text::kNoSpaceLine << space->folder.string() << " (" << size_text(space->available, true)
              << text::kNoSpaceOf << size_text(space->total, true) << ")\n";
  shell.show_failure_page(startup_failure_page(error.to_string(), database, space));
}

void show_library_failure(Application& app, const Error& error) {
  std::cerr << text::kLibraryUnreadableLine << error.to_string() << "\n";
  // The state may not exist yet. Then no folder is passed on, the disk check is skipped and the
  // page shows its unknown-folder text.
  auto state = app.try_state();
  show_startup_failure(app.shell(), error, state ? std::optional(state->data_dir) : std::nullopt);
}

}  // namespace talvo::app
