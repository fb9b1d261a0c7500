#pragma once
// The command surface the pages call: every name, where its body runs, and
// the arguments it takes, decoded from the page's JSON object before the body
// runs. A call that cannot be decoded is refused with the texts below, which
// the page shows to the user unchanged.
//
// Pure: no shell, no state. The dispatcher (dispatch.hpp) pairs each entry
// with its body.

#include <cstdint>
#include <functional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "protocol/json/value.hpp"
#include "util/error.hpp"

namespace talvo::app {

// Main: the body runs at once on the main thread. Task: one task on the async
// runtime per call, answered when it ends. Serial: the arguments are decoded
// on the main thread, then the body runs off it, one call at a time in the
// order of the calls, so its answers come in that order too (a long read
// that must not freeze the window).
enum class Runs : uint8_t { Main, Task, Serial };

enum class ArgKind : uint8_t {
  Text,          // any string
  OptionalText,  // string or null; a missing key counts as null
  Flag,          // true or false
  U32,           // integer 0 ..= 4294967295
  U64,           // integer 0 ..= 2^64 - 1
  OptionalU64,   // integer 0 ..= 2^64 - 1 or null; a missing key counts as null
  TextList,      // array of strings
  Path,          // string naming a file-system path
  Record,        // object read as the record named in ArgSpec::record
};

// What the body needs that the page never sends.
enum class Needs : uint8_t { Nothing, AppState, EditorState };

struct ArgSpec {
  std::string_view key;
  ArgKind kind;
  std::string_view record = {};  // for ArgKind::Record
};

struct CommandSpec {
  std::string_view name;
  Runs runs;
  Needs needs;
  std::span<const ArgSpec> args;
  // The page sends a raw byte body with request headers instead of keys.
  bool raw_body = false;
};

// All 50 commands, in the order of the page's command client.
std::span<const CommandSpec> command_table();

// Exact, case-sensitive match; null for an unknown name.
const CommandSpec* find_command(std::string_view name);

// Reads one record argument; the error's message is the decoder's text.
using RecordReader = std::function<Result<void>(const json::Value&)>;

// The readers of the records commands take (ClipQuery, ProjectInput,
// ExportMeta, AppSettings), by record name. A record without a reader is
// accepted when it is an object.
struct RecordReaders {
  std::vector<std::pair<std::string, RecordReader>> readers;
  const RecordReader* find(std::string_view record) const;
};

// The page's side of one call, as the shell delivers it.
struct CallInput {
  bool raw = false;                // the page sent a byte body
  // The argument object when !raw, as the page wrote it (json::parse_raw:
  // repeated keys kept, so that a record argument holding one fails).
  const json::Value* args = nullptr;
};

// The page's arguments in the order of spec.args, each checked against its
// kind (an optional text that was missing is null) and given back sorted with
// each key once. The error's message is the whole rejection text.
Result<std::vector<json::Value>> decode_args(const CommandSpec& spec, const CallInput& input,
                                             const RecordReaders& readers);

// The rejection texts, piece by piece.
std::string unknown_command_text(std::string_view name);
std::string missing_key_text(std::string_view command, std::string_view key);
std::string invalid_arg_text(std::string_view command, std::string_view key, std::string_view message);
std::string bytes_payload_text(std::string_view command, std::string_view key);
std::string state_not_managed_text(std::string_view command, std::string_view field);

// The answer of a command whose feature this build does not have yet.
std::string not_built_text(std::string_view command);

}  // namespace talvo::app
