/*
 * Asks fontconfig whether a Windows face is present, and builds a stylesheet that puts the
 * desktop's own font families at the head of two CSS variables. The two functions share no state;
 * the caller decides whether the second is needed. Pango parses the font string, and each family
 * is then cleaned and quoted on its own.
 */
#include "shell/fonts.hpp"

#include <fontconfig/fontconfig.h>
#include <pango/pango.h>

#include <initializer_list>
#include <string_view>

#include "util/unicode.hpp"

namespace talvo::shell {

bool windows_faces_installed() {
  FcObjectSet* fields = FcObjectSetBuild(FC_FAMILY, nullptr);
  bool found = false;
  for (const char* family : {"Segoe UI Variable Text", "Segoe UI Variable Display", "Segoe UI"}) {
    FcPattern* pattern = FcPatternBuild(nullptr, FC_FAMILY, FcTypeString, family, nullptr);
    // FcFontList returns only fonts that really match, with no substitute, so an empty set means
    // the family is absent. The set belongs to the caller.
    FcFontSet* fonts = FcFontList(nullptr, pattern, fields);
    found = found || (fonts && fonts->nfont > 0);
    if (fonts) FcFontSetDestroy(fonts);
    FcPatternDestroy(pattern);
  }
  FcObjectSetDestroy(fields);
  return found;
}

namespace {

// One family as a CSS string; characters that could end the string or the
// rule are left out (no real family name has them).
std::string css_family(std::string_view name) {
  std::string out = "\"";
  for (char c : name) {
    // The cast keeps UTF-8 names whole: as a signed char, bytes from 0x80 up would compare below
    // 0x20 and be dropped.
    if (c == '"' || c == '\\' || c == '<' || c == '>' || c == '{' || c == '}' || c == ';' ||
        static_cast<unsigned char>(c) < 0x20)
      continue;
    out += c;
  }
  out += '"';
  return out;
}

}  // namespace

std::string system_face_style(const char* system_font) {
  std::string stack;
  if (system_font && *system_font) {
    PangoFontDescription* font = pango_font_description_from_string(system_font);
    // This string belongs to `font`, and `rest` and `one` point into it, so the description is
    // freed only after the loop.
    const char* families = pango_font_description_get_family(font);
    std::string_view rest = families ? families : "";
    while (!rest.empty()) {
      auto comma = rest.find(',');
      std::string_view one = unicode::trim_white_space(rest.substr(0, comma));
      rest = comma == std::string_view::npos ? std::string_view() : rest.substr(comma + 1);
      if (one.empty()) continue;
      std::string quoted = css_family(one);
      // Size 2 is just the two quotes, a name with nothing left after filtering.
      if (quoted.size() > 2) stack += quoted + ",";
    }
    pango_font_description_free(font);
  }
  stack += "system-ui,sans-serif";
  return ":root{--font:" + stack + "!important;--font-display:" + stack + "!important}";
}

}  // namespace talvo::shell
