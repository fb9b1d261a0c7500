#pragma once
// The command channel between the pages and the native side.
//
// A page calls `window.__TALVO__.invoke(cmd, args, {headers})`. The shell
// turns every call into one Invoke and hands it, on the main thread, to the
// command handler the application installed (App::set_command_handler),
// together with a Responder:
//
//   app.set_command_handler([](Invoke call, Responder reply) -> bool {
//     if (call.command == "list_clips") { reply.resolve(json::Value(json::Array{})); return true; }
//     if (call.command == "media_read") {
//       run_on_pool([call = std::move(call), reply] { reply.resolve_bytes(read(...)); });
//       return true;  // answered later, from another thread
//     }
//     return false;   // unknown: the page gets "Command <name> not found"
//   });
//
// - Arguments: `args` is the JSON the page sent (an object; `{}` when it sent
//   none) as written, members in text order with repeats kept (normalise it
//   before looking keys up; app::decode_args does), or, when `raw` is true, `body` holds the bytes the page sent
//   and `headers` the request headers (names lower-cased: "x-export-id",
//   "x-offset" decimal texts for export chunks).
// - Answers: resolve(value) gives the page that JSON value; resolve_bytes()
//   gives it an ArrayBuffer; reject(text) rejects its promise with the text.
//   resolve_text(text) gives the page the JSON value whose compact text the
//   caller already wrote (a large answer then skips the value tree).
//   The first answer wins, later ones are ignored. Any thread may answer, and
//   the Responder may be copied and kept (it is a small shared handle). If the
//   last copy goes away unanswered, the page gets a rejection rather than a
//   promise that never settles.
// - Built-in commands ("plugin:<area>|<name>") never reach the handler: the
//   shell decides them against the window permissions and runs them itself.

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "protocol/json/value.hpp"

namespace talvo::shell {

using Bytes = std::vector<std::uint8_t>;

struct Invoke {
  std::string command;
  std::string window;  // label of the calling page's window
  bool raw = false;
  json::Value args;  // when !raw
  Bytes body;        // when raw
  std::map<std::string, std::string, std::less<>> headers;

  // A request header by lower-case name, or null.
  const std::string* header(std::string_view name) const {
    auto it = headers.find(name);
    return it == headers.end() ? nullptr : &it->second;
  }
};

struct Reply {
  enum class Kind { Json, Bytes, Error };
  Kind kind = Kind::Json;
  json::Value value;
  // When not empty, the answer's JSON text as written by the command; `value`
  // is then unused.
  std::string text;
  shell::Bytes bytes;
  std::string error;
};

class Responder {
 public:
  // `deliver` is called exactly once, from whichever thread answers.
  explicit Responder(std::function<void(Reply)> deliver);

  void resolve(json::Value value) const;
  // `json_text` must be a valid JSON text.
  void resolve_text(std::string json_text) const;
  void resolve_bytes(Bytes bytes) const;
  void reject(std::string text) const;
  bool answered() const;

 private:
  struct State;
  std::shared_ptr<State> state_;
};

// Returns false for a command it does not know (and then must not answer).
using CommandHandler = std::function<bool(Invoke call, Responder reply)>;

// What a page receives when a command ended without answering.
inline constexpr std::string_view kNoAnswerText = "the command ended without an answer";

}  // namespace talvo::shell
