#include "shell/fonts.hpp"

#include <fontconfig/fontconfig.h>

#include <initializer_list>

namespace talvo::shell {

bool windows_faces_installed() {
  FcObjectSet* fields = FcObjectSetBuild(FC_FAMILY, nullptr);
  bool found = false;
  for (const char* family : {"Segoe UI Variable Text", "Segoe UI Variable Display", "Segoe UI"}) {
    FcPattern* pattern = FcPatternBuild(nullptr, FC_FAMILY, FcTypeString, family, nullptr);
    FcFontSet* fonts = FcFontList(nullptr, pattern, fields);
    found = found || (fonts && fonts->nfont > 0);
    if (fonts) FcFontSetDestroy(fonts);
    FcPatternDestroy(pattern);
  }
  FcObjectSetDestroy(fields);
  return found;
}

}  // namespace talvo::shell
