#include "app/startup_failure.hpp"

#include <iostream>

#include "app/application.hpp"
#include "app/services.hpp"
#include "app/state.hpp"
#include "app/texts.hpp"

namespace talvo::app {
namespace {

struct Texts {
  std::string_view lang, title, lead, error, database, unknown, advice, close;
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
};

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

void append_section(std::string& out, const Texts& t, std::string_view error, std::string_view database) {
  out += "<section lang=\"";
  out += t.lang;
  out += "\"><h1>";
  out += t.title;
  out += "</h1><p>";
  out += t.lead;
  out += "</p><dl><dt>";
  out += t.error;
  out += "</dt><dd><code>";
  append_escaped(out, error);
  out += "</code></dd><dt>";
  out += t.database;
  out += "</dt><dd><code>";
  append_escaped(out, database.empty() ? t.unknown : database);
  out += "</code></dd></dl><p>";
  out += t.advice;
  out += "</p><p class=\"close\">";
  out += t.close;
  out += "</p></section>";
}

}  // namespace

std::string startup_failure_page(std::string_view error, const std::optional<std::filesystem::path>& database) {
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
  append_section(out, kSpanish, error, where);
  append_section(out, kEnglish, error, where);
  out += "</body></html>";
  return out;
}

void show_startup_failure(ShellServices& shell, const Error& error,
                          const std::optional<std::filesystem::path>& data_dir) {
  auto database = data_dir ? std::optional(*data_dir / "talvo.db") : std::nullopt;
  shell.show_failure_page(startup_failure_page(error.to_string(), database));
}

void show_library_failure(Application& app, const Error& error) {
  std::cerr << text::kLibraryUnreadableLine << error.to_string() << "\n";
  auto state = app.try_state();
  show_startup_failure(app.shell(), error, state ? std::optional(state->data_dir) : std::nullopt);
}

}  // namespace talvo::app
