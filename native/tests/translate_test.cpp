/*
 * Checks the message lookup by language and key. Any language other than exactly "en" gets
 * Spanish, and an unknown key gets an empty text. The tests pin some texts byte by byte, go
 * through a list of keys for missing translations, and try keys that nearly match.
 */
#include <gtest/gtest.h>

#include <string>

#include "i18n/translate.hpp"

namespace talvo::i18n {
namespace {

// The empty string, other capitals, a region suffix and an unsupported language all fall back to
// Spanish, so a caller has to pass "en" itself to get English.
TEST(Translate, EnglishOnlyForExactlyEn) {
  struct Case { const char* language; const char* text; } cases[] = {
      {"en", "Quit TALVO"}, {"es", "Salir de TALVO"}, {"", "Salir de TALVO"},
      {"EN", "Salir de TALVO"}, {"en-US", "Salir de TALVO"}, {"fr", "Salir de TALVO"}};
  for (auto [language, text] : cases) EXPECT_EQ(translate(language, "tray.quit"), text) << language;
}

// Non-ASCII characters are written as UTF-8 escapes, so the expected bytes don't depend on how the
// compiler reads this source.
TEST(Translate, TextsAreExactBytes) {
  struct Case { const char* key; const char* es; const char* en; } cases[] = {
      {"tray.open", "Abrir TALVO", "Open TALVO"},
      {"status.starting", "Iniciando\xE2\x80\xA6", "Starting\xE2\x80\xA6"},
      {"error.clipMissing", "Ese clip ya no est\xC3\xA1 en la biblioteca", "That clip is no longer in the library"},
      {"error.recorderOffline", "El grabador no est\xC3\xA1 en marcha; TALVO lo est\xC3\xA1 reiniciando",
       "The recorder isn't running; TALVO is restarting it"},
      {"notify.storageFull",
       "L\xC3\xADmite de almacenamiento superado, pero lo ocupan favoritos y otros clips: no se borr\xC3\xB3 nada",
       "Storage limit reached, but favorites and other clips take up the space: nothing was deleted"},
      {"game.desktop", "Escritorio", "Desktop"},
      {"file.trimSuffix", "recorte", "trim"},
  };
  for (auto [key, es, en] : cases) {
    EXPECT_EQ(translate("es", key), es) << key;
    EXPECT_EQ(translate("en", key), en) << key;
  }
  // Sizes count bytes, not characters. "Starting" is 8 bytes and the ellipsis 3, which gives 11;
  // "Iniciando" is 9, which gives 12. The Spanish clipMissing text has 36 characters but 37 bytes,
  // because its accented letter takes two.
  EXPECT_EQ(translate("en", "status.starting").size(), 11u);
  EXPECT_EQ(translate("es", "status.starting").size(), 12u);
  EXPECT_EQ(translate("es", "error.clipMissing").size(), 37u);
  EXPECT_EQ(translate("en", "error.clipMissing").size(), 37u);
  EXPECT_EQ(translate("es", "notify.storageFull").size(), 93u);
}

// The list is kept by hand: a new key isn't checked here until it is added. The two texts must
// also differ, so a key whose wording is the same in both languages can't join the list as it
// stands.
TEST(Translate, EveryKeyHasBothTexts) {
  const char* keys[] = {
      "tray.open", "tray.quit", "tray.pause", "tray.resume", "tray.folder", "tray.saveClip", "tray.sessionStart",
      "tray.sessionStop", "status.idle", "status.error", "status.paused", "status.session", "status.offline",
      "status.starting", "status.recording", "notify.clipSaved", "notify.clipFailed", "notify.autoClipSaved",
      "notify.sessionSaved", "notify.sessionFailed", "notify.screenshotSaved", "notify.storageFull",
      "notify.storageFreed", "error.folder", "error.noUpdate", "error.trimRange", "error.clipMissing",
      "error.projectName", "error.mediaDenied", "error.projectTooBig", "error.exportMissing", "error.projectMissing",
      "error.exportIncomplete", "error.diskFull", "error.fileGone",
      "error.recorderOffline", "error.recorderTimeout", "error.recorderRestarting", "editor.pickTitle",
      "editor.filterAll", "editor.filterVideo", "editor.filterAudio", "editor.filterImage", "overlay.previewDetail",
      "game.desktop", "file.trimSuffix", "reason.notFound", "reason.denied", "reason.noSpace",
      "reason.notFolder", "reason.readOnly", "reason.noApp", "error.clipFolderUnusable", "error.sessionPaused", "error.noFilesToCopy",
      "window.pageStopped", "window.pageRetry"};
  std::size_t longest = 0;
  for (const char* key : keys) {
    SCOPED_TRACE(key);
    EXPECT_FALSE(translate("es", key).empty());
    EXPECT_FALSE(translate("en", key).empty());
    EXPECT_NE(translate("es", key), translate("en", key));
    longest = std::max(longest, translate("es", key).size());
    longest = std::max(longest, translate("en", key).size());
  }
  // The longest text is the Spanish notify.storageFull, also pinned at 93 bytes above. A longer
  // text under any listed key fails here, and the number then has to be changed with it.
  EXPECT_EQ(longest, 93u);
}

// A key that is cut short, extended, differently capitalised or followed by a space finds nothing.
// The result is an empty text, not the key itself and not the nearest entry; the 200-character key
// checks that length alone causes no trouble.
TEST(Translate, KeysMatchOnlyWhole) {
  const std::string keys[] = {"tray.ope",   "tray.openX", "Tray.open", "", "notify.", "settings.discord",
                              "tray.open ", "error.recorderRestartingX", std::string(200, 'a')};
  for (const std::string& key : keys) {
    EXPECT_EQ(translate("es", key), "") << key;
    EXPECT_EQ(translate("en", key), "") << key;
  }
  // An embedded NUL is part of the key.
  EXPECT_EQ(translate("en", std::string_view("tray.open\0", 10)), "");
}

}  // namespace
}  // namespace talvo::i18n
