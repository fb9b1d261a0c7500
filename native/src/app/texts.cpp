/*
 * Turns recorder request failures and a missing clip into the text a command answers, translated
 * through the language held in the app state.
 */
#include "app/texts.hpp"

#include "app/state.hpp"
#include "i18n/translate.hpp"

namespace talvo::app {

std::string localized_recorder_error(const AppState& state, const RequestFailure& failure) {
  std::string_view key;
  switch (failure.kind) {
    case FailureKind::NotRunning:
    case FailureKind::Disconnected: key = "error.recorderOffline"; break;
    case FailureKind::Restarting: key = "error.recorderRestarting"; break;
    case FailureKind::Timeout: key = "error.recorderTimeout"; break;
    // These two return the error's own text at once; the cases above only choose a key for the
    // shared lookup below.
    case FailureKind::Remote:
    case FailureKind::Other: return failure.error.to_string();
  }
  return std::string(i18n::translate(state.language(), key));
}

std::string clip_missing_text(const AppState& state) {
  return std::string(i18n::translate(state.language(), "error.clipMissing"));
}

}  // namespace talvo::app
