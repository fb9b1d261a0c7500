#pragma once
// The single entry through which the pages call the native side: matches the
// command name against the table, decodes the arguments, runs the body at
// once on the main thread, as one task on the async runtime, or on the serial
// lane (Application::serial), and answers the page with the JSON value or the
// rejection text.

#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <asio/awaitable.hpp>

#include "app/command_table.hpp"
#include "protocol/json/value.hpp"
#include "shell/invoke.hpp"
#include "util/error.hpp"

namespace talvo::app {

class Application;

// A body's answer: a value for the page, or a rejection whose whole text
// (Error::to_string) the page receives.
using Answer = Result<json::Value>;

// What a body receives: the decoded page arguments in the table's order, and
// the call itself (for a raw byte body and its headers).
struct CommandCall {
  const CommandSpec* spec = nullptr;
  std::vector<json::Value> args;
  shell::Invoke invoke;

  const std::string& text(std::size_t i) const { return args[i].as_string(); }
  std::optional<std::string> optional_text(std::size_t i) const;
  bool flag(std::size_t i) const { return args[i].as_bool(); }
  uint64_t number(std::size_t i) const { return args[i].as_uint(); }
  std::optional<uint64_t> optional_number(std::size_t i) const {
    if (args[i].is_null()) return std::nullopt;
    return args[i].as_uint();
  }
  std::vector<std::string> text_list(std::size_t i) const;
};

// A body that writes its answer's JSON text itself: for the large answers,
// which would otherwise be built as a value tree only to be written out again.
using TextAnswer = Result<std::string>;

using MainBody = std::function<Answer(Application&, const CommandCall&)>;
// Runs on the serial lane.
using SerialTextBody = std::function<TextAnswer(Application&, const CommandCall&)>;
using TaskBody = std::function<asio::awaitable<Answer>(Application&, CommandCall)>;
// A task whose answer is raw bytes rather than JSON (media reads).
using BytesTaskBody = std::function<asio::awaitable<Result<shell::Bytes>>(Application&, CommandCall)>;

// The bodies by command name; the record readers for record arguments.
struct CommandBodies {
  std::map<std::string, MainBody, std::less<>> main;
  std::map<std::string, SerialTextBody, std::less<>> serial_text;
  std::map<std::string, TaskBody, std::less<>> task;
  std::map<std::string, BytesTaskBody, std::less<>> bytes_task;
  RecordReaders readers;
};

// Every body of this build: the commands whose feature is missing answer
// not_built_text.
CommandBodies default_bodies();

// Main thread. False for an unknown name (the shell then rejects the call
// with unknown_command_text); every known name is handled, whatever the
// later outcome.
bool handle_invoke(Application& app, const CommandBodies& bodies, shell::Invoke call, shell::Responder reply);

}  // namespace talvo::app
