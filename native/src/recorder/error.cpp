/*
 * Turns a failed request into text, in one form for display and one for debugging. RequestError
 * chooses by the alternative its variant holds: a link failure is looked up by kind, a remote
 * refusal gives its own message, and a params error prints itself.
 */
#include "recorder/error.hpp"

#include <cstdio>

#include "i18n/translate.hpp"

namespace talvo::recorder {
namespace {

constexpr std::string_view kOfflineKey = "error.recorderOffline";
constexpr std::string_view kRestartingKey = "error.recorderRestarting";
constexpr std::string_view kTimeoutKey = "error.recorderTimeout";

}  // namespace

// NotRunning and Disconnected share a key, so their display texts are the same; only
// recorder_error_name tells them apart.
std::string_view recorder_error_key(RecorderError e) {
  switch (e) {
    case RecorderError::NotRunning:
    case RecorderError::Disconnected:
      return kOfflineKey;
    case RecorderError::Restarting:
      return kRestartingKey;
    case RecorderError::Timeout:
      return kTimeoutKey;
  }
  // Reached only by a value outside the enum, since the switch returns for each named kind.
  return kOfflineKey;
}

// Always Spanish, whatever the user's language: this is the text the link
// itself reports; commands translate the key for the page instead.
std::string_view recorder_error_text(RecorderError e) { return i18n::translate("es", recorder_error_key(e)); }

std::string_view recorder_error_name(RecorderError e) {
  switch (e) {
    case RecorderError::NotRunning: return "NotRunning";
    case RecorderError::Restarting: return "Restarting";
    case RecorderError::Disconnected: return "Disconnected";
    case RecorderError::Timeout: return "Timeout";
  }
  return "NotRunning";
}

std::string remote_error_debug(const RemoteError& e) {
  std::string out = "RemoteError(\"";
  // Read as unsigned: where plain char is signed, a byte from 0x80 up would be negative and pass
  // the c < 0x20 test below.
  for (unsigned char c : e.message) {
    switch (c) {
      case '"': out += "\\\""; break;
      case '\\': out += "\\\\"; break;
      case '\n': out += "\\n"; break;
      case '\r': out += "\\r"; break;
      case '\t': out += "\\t"; break;
      default:
        if (c < 0x20 || c == 0x7f) {
          char buf[12];
          std::snprintf(buf, sizeof buf, "\\u{%x}", c);
          out += buf;
        } else {
          out += static_cast<char>(c);
        }
    }
  }
  out += "\")";
  return out;
}

std::string RequestError::text() const {
  if (auto* r = recorder_error()) return std::string(recorder_error_text(*r));
  if (auto* r = remote_error()) return r->message;
  return std::get<Error>(v_).to_string();
}

std::string RequestError::debug_text() const {
  if (auto* r = recorder_error()) return std::string(recorder_error_name(*r));
  if (auto* r = remote_error()) return remote_error_debug(*r);
  return std::get<Error>(v_).to_string();
}

Error RequestError::to_error() const {
  // A params error is returned as it is; the other two kinds keep only their display text.
  if (auto* e = params_error()) return *e;
  return Error(text());
}

}  // namespace talvo::recorder
