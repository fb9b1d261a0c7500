/*
 * Checks two ways of explaining a system failure: from its raw text and from its error code. Both
 * put the explanation first and the system's words in parentheses, and both give back the plain
 * text when they don't know the reason. The first test spells out its expected texts; the second
 * builds them from the message table.
 */
#include <gtest/gtest.h>

#include <cerrno>
#include <string>
#include <system_error>

#include "i18n/system_reason.hpp"
#include "i18n/translate.hpp"

namespace talvo::i18n {
namespace {

// Where the reason ends the text, the words before it stay in front and the reason alone goes in
// the parentheses; a final period is dropped, as in the "write: No space left on device." row.
// Where the reason stands inside a longer text, the explanation comes first and the whole text is
// the detail. The lower-case "permission denied" row shows that this match doesn't depend on
// capitals.
TEST(SystemReason, CommonReasonsAreSaidInTheUsersLanguageWithTheSystemTextAsDetail) {
  struct Case { const char* language; const char* raw; const char* out; } cases[] = {
      // A path, then the reason: the path stays, the reason is explained.
      {"es", "/home/a/Videos/x.mp4: No such file or directory",
       "/home/a/Videos/x.mp4: no se encuentra el archivo o la carpeta (No such file or directory)"},
      {"en", "/home/a/Videos/x.mp4: No such file or directory",
       "/home/a/Videos/x.mp4: the file or folder isn't there (No such file or directory)"},
      // The recorder's own words in the user's language, then the system's.
      {"en", "couldn't create the folder /v/c: Not a directory",
       "couldn't create the folder /v/c: part of the path isn't a folder (Not a directory)"},
      {"es", "Permission denied", "no hay permiso para hacerlo (Permission denied)"},
      {"es", "write: No space left on device.", "write: no queda espacio en el disco (No space left on device)"},
      {"en", "Read-only file system", "the disk is read-only (Read-only file system)"},
      // A reason inside a longer text of the desktop's: explained, the whole text as the detail.
      {"es", "No application is registered as handling this file",
       "no hay ninguna aplicación para abrir este tipo de archivo (No application is registered as handling this file)"},
      {"es", "Failed to find default application for content type \xE2\x80\x98video/mp4\xE2\x80\x99",
       "no hay ninguna aplicación para abrir este tipo de archivo (Failed to find default application for content type "
       "\xE2\x80\x98video/mp4\xE2\x80\x99)"},
      {"en", "Error opening /x: permission denied while reading",
       "there's no permission to do it (Error opening /x: permission denied while reading)"},
      // Anything else is shown as it came.
      {"es", "database is locked", "database is locked"},
      {"en", "", ""},
  };
  for (auto [language, raw, out] : cases) EXPECT_EQ(explain_system_text(language, raw), out) << raw;
}

// The expected text is built with ec.message(), so the test holds whatever wording the C library
// uses. Codes may share an explanation: EACCES and EPERM both give reason.denied, ENOSPC and
// EDQUOT both give reason.noSpace.
TEST(SystemReason, ErrorCodesAreExplainedByTheirNumberNotTheirText) {
  struct Case { int code; const char* key; } cases[] = {
      {ENOENT, "reason.notFound"}, {EACCES, "reason.denied"},  {EPERM, "reason.denied"},
      {ENOSPC, "reason.noSpace"},  {EDQUOT, "reason.noSpace"}, {ENOTDIR, "reason.notFolder"},
      {EROFS, "reason.readOnly"},
  };
  for (auto [code, key] : cases) {
    auto ec = std::error_code(code, std::generic_category());
    EXPECT_EQ(explain_system_error("en", ec), std::string(translate("en", key)) + " (" + ec.message() + ")") << code;
    EXPECT_EQ(explain_system_error("es", ec), std::string(translate("es", key)) + " (" + ec.message() + ")") << code;
  }
  // EMFILE has no explanation, so the message comes back alone, without parentheses.
  auto other = std::error_code(EMFILE, std::generic_category());
  EXPECT_EQ(explain_system_error("es", other), other.message());
}

}  // namespace
}  // namespace talvo::i18n
