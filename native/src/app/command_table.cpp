/*
 * Holds the fixed list of commands the pages may call and turns one call's JSON arguments into a
 * positional list for the body. find_command picks the row; decode_args walks that row's specs in
 * order, checks the value for each key and appends a cleaned copy, or stops at the first failure
 * with a finished rejection text. Record readers are handed in by the caller, so the table knows
 * records only by name.
 */
#include "app/command_table.hpp"

#include <array>
#include <filesystem>
#include <optional>

#include "protocol/json/describe.hpp"
#include "protocol/json/record.hpp"

namespace talvo::app {
namespace {

using K = ArgKind;

constexpr ArgSpec kNone[] = {{"", K::Text}};  // never read: spans below take 0 of it
// C++ has no zero-length arrays, so commands without arguments get an empty span over a
// one-element placeholder.
constexpr std::span<const ArgSpec> none() { return std::span<const ArgSpec>(kNone, 0); }

// The order inside an array is the order in which decode_args returns the values, and bodies read
// them by index. With kTrim, 0 is id, 1 is startMs and 2 is endMs.
constexpr ArgSpec kQuery[] = {{"query", K::Record, "ClipQuery"}};
constexpr ArgSpec kId[] = {{"id", K::Text}};
constexpr ArgSpec kIdFavorite[] = {{"id", K::Text}, {"favorite", K::Flag}};
constexpr ArgSpec kIdTitle[] = {{"id", K::Text}, {"title", K::OptionalText}};
constexpr ArgSpec kIds[] = {{"ids", K::TextList}};
constexpr ArgSpec kPath[] = {{"path", K::Path}};
constexpr ArgSpec kTrim[] = {{"id", K::Text}, {"startMs", K::U64}, {"endMs", K::U64}};
constexpr ArgSpec kEnabled[] = {{"enabled", K::Flag}};
constexpr ArgSpec kActive[] = {{"active", K::Flag}};
constexpr ArgSpec kSettings[] = {{"settings", K::Record, "AppSettings"}};
constexpr ArgSpec kSuspended[] = {{"suspended", K::Flag}};
constexpr ArgSpec kProject[] = {{"project", K::Record, "ProjectInput"}};
constexpr ArgSpec kIdProject[] = {{"id", K::Text}, {"project", K::Record, "ProjectInput"}};
constexpr ArgSpec kIdName[] = {{"id", K::Text}, {"name", K::Text}};
constexpr ArgSpec kKind[] = {{"kind", K::Text}};
constexpr ArgSpec kMediaRead[] = {{"handle", K::U32}, {"offset", K::U64}, {"length", K::U64}};
constexpr ArgSpec kHandle[] = {{"handle", K::U32}};
constexpr ArgSpec kName[] = {{"name", K::Text}};
constexpr ArgSpec kExportFinish[] = {{"id", K::U32}, {"meta", K::Record, "ExportMeta"}};
constexpr ArgSpec kU32Id[] = {{"id", K::U32}};
constexpr ArgSpec kLimitGb[] = {{"limitGb", K::U32}};
constexpr ArgSpec kShareBegin[] = {{"key", K::Text}, {"name", K::Text}, {"maxBytes", K::OptionalU64}};

constexpr Runs M = Runs::Main;
constexpr Runs T = Runs::Task;
constexpr Runs S = Runs::Serial;
constexpr Needs N0 = Needs::Nothing;
constexpr Needs NS = Needs::AppState;
constexpr Needs NE = Needs::EditorState;

// The spans point at the constant arrays above, which live as long as the program. If the size
// were larger than the number of rows, the surplus entries would have an empty name that
// find_command matches for an empty string; a smaller size does not compile.
constexpr std::array<CommandSpec, 51> kTable{{
    {"bootstrap", M, NS, none()},
    {"recorder_status", M, NS, none()},
    {"list_clips", S, NS, kQuery},
    {"list_games", M, NS, none()},
    {"library_counts", M, NS, none()},
    {"get_clip", M, NS, kId},
    {"set_favorite", M, NS, kIdFavorite},
    {"rename_clip", M, NS, kIdTitle},
    {"trash_clips", M, NS, kIds},
    {"restore_clips", M, NS, kIds},
    {"delete_forever", M, N0, kIds},
    {"empty_trash", M, NS, none()},
    {"copy_clips", M, NS, kIds},
    {"reveal_clip", M, NS, kId},
    {"open_clip_external", M, NS, kId},
    {"open_folder", M, N0, kPath},
    {"trim_clip", T, N0, kTrim},
    {"save_clip_now", T, N0, none()},
    {"set_recording", T, N0, kEnabled},
    {"set_session", T, N0, kActive},
    {"get_settings", M, NS, none()},
    {"update_settings", T, N0, kSettings},
    {"suspend_hotkeys", T, N0, kSuspended},
    {"storage_info", M, N0, none()},
    {"storage_limit_preview", M, N0, kLimitGb},
    {"detect_import_sources", T, N0, none()},
    {"import_folder", T, N0, kPath},
    {"quit_app", M, N0, none()},
    {"list_projects", M, NS, none()},
    {"get_project", M, NS, kId},
    {"create_project", M, NS, kProject},
    {"save_project", M, NS, kIdProject},
    {"rename_project", M, NS, kIdName},
    {"duplicate_project", M, NS, kIdName},
    {"delete_project", M, NS, kId},
    {"editor_pick_media", T, N0, kKind},
    {"media_open", T, N0, kPath},
    {"media_read", T, NE, kMediaRead},
    {"media_close", M, NE, kHandle},
    {"export_begin", T, N0, kName},
    {"export_write", T, NE, none(), true},
    {"export_finish", T, N0, kExportFinish},
    {"export_abort", M, N0, kU32Id},
    {"share_begin", T, N0, kShareBegin},
    {"share_finish", T, N0, kU32Id},
    {"share_copy", M, N0, kPath},
    {"share_reveal", M, N0, kPath},
    {"overlay_preview", T, N0, none()},
    {"update_state", M, N0, none()},
    {"update_check", T, N0, none()},
    {"update_install", M, N0, none()},
}};

// The decoder's message for a value of the wrong kind, or none when it fits.
std::optional<std::string> check_kind(const ArgSpec& arg, const json::Value& v, const RecordReaders& readers) {
  // The type_identity tag only carries T into the lambda. The value is really converted and the
  // result thrown away, so range errors show up too: 4294967296 for a U32 fails with the decoder's
  // own text.
  auto check = [&v]<class T>(std::type_identity<T>) -> std::optional<std::string> {
    auto r = json::from_value<T>(v);
    if (r) return std::nullopt;
    return r.error().to_string();
  };
  switch (arg.kind) {
    case K::Text: return check(std::type_identity<std::string>{});
    case K::OptionalText: return check(std::type_identity<std::optional<std::string>>{});
    case K::Flag: return check(std::type_identity<bool>{});
    case K::U32: return check(std::type_identity<uint32_t>{});
    case K::U64: return check(std::type_identity<uint64_t>{});
    case K::OptionalU64: return check(std::type_identity<std::optional<uint64_t>>{});
    case K::TextList: return check(std::type_identity<std::vector<std::string>>{});
    case K::Path: return check(std::type_identity<std::filesystem::path>{});
    case K::Record: {
      // Record names must match letter for letter: with no reader found, only the object test
      // below applies, and {} would pass even for a record with required fields.
      if (const RecordReader* reader = readers.find(arg.record)) {
        auto r = (*reader)(v);
        if (r) return std::nullopt;
        return r.error().to_string();
      }
      if (v.is_object()) return std::nullopt;
      return json::invalid_type(json::describe(v), "struct " + std::string(arg.record));
    }
  }
  return std::nullopt;
}

// The arguments object arrives as the page wrote it (members in text order,
// repeats kept) so that record arguments can be held to the record rules,
// where a repeated field fails. The object itself keeps the last of a
// repeated key, as any parsed JSON text does.
const json::Value* argument(const json::Value* args, std::string_view key) {
  // Absent arguments and arguments that are not an object look the same as an object without the
  // key, so a command with no specs accepts either.
  if (!args || !args->is_object()) return nullptr;
  const json::Value* found = nullptr;
  // There is no early exit on a match: for {"id":"a","id":"b"} found moves on to "b". The pointer
  // leads into args and is valid only while args is.
  for (const auto& member : args->as_object())
    if (member.first == key) found = &member.second;
  return found;
}

}  // namespace

std::span<const CommandSpec> command_table() { return kTable; }

const CommandSpec* find_command(std::string_view name) {
  for (const auto& c : kTable)
    if (c.name == name) return &c;
  return nullptr;
}

const RecordReader* RecordReaders::find(std::string_view record) const {
  // The first entry with the name wins. The pointer leads into the vector and can dangle once
  // readers are added.
  for (const auto& [name, reader] : readers)
    if (name == record) return &reader;
  return nullptr;
}

Result<std::vector<json::Value>> decode_args(const CommandSpec& spec, const CallInput& input,
                                             const RecordReaders& readers) {
  std::vector<json::Value> out;
  out.reserve(spec.args.size());
  for (const ArgSpec& arg : spec.args) {
    // Tested inside the loop, so a byte payload is refused only when the command takes keys, and
    // the text names the first one. export_write has no specs: the loop is skipped and an empty
    // list comes back.
    if (input.raw) return Error(bytes_payload_text(spec.name, arg.key));
    const json::Value* v = argument(input.args, arg.key);
    if (!v) {
      // A null placeholder keeps the positions fixed: rename_clip called with only id gives [id,
      // null], and its body still finds the title at index 1.
      if (arg.kind == K::OptionalText || arg.kind == K::OptionalU64) {
        out.emplace_back(nullptr);
        continue;
      }
      return Error(missing_key_text(spec.name, arg.key));
    }
    // The check has to see the value before normalize, which would drop the repeated field that a
    // record reader must refuse. Normalizing a copy leaves the caller's input as it was.
    if (auto message = check_kind(arg, *v, readers)) return Error(invalid_arg_text(spec.name, arg.key, *message));
    // Bodies look keys up: they get the value sorted, each key once.
    json::Value value = *v;
    json::normalize(value);
    out.push_back(std::move(value));
  }
  return out;
}

std::string unknown_command_text(std::string_view name) { return "Command " + std::string(name) + " not found"; }

std::string invalid_arg_text(std::string_view command, std::string_view key, std::string_view message) {
  std::string out = "invalid args `";
  out += key;
  out += "` for command `";
  out += command;
  out += "`: ";
  out += message;
  return out;
}

// For get_clip without an id the whole text reads: invalid args `id` for command `get_clip`:
// command get_clip missing required key id.
std::string missing_key_text(std::string_view command, std::string_view key) {
  return invalid_arg_text(command, key,
                          "command " + std::string(command) + " missing required key " + std::string(key));
}

std::string bytes_payload_text(std::string_view command, std::string_view key) {
  return invalid_arg_text(command, key,
                          "command " + std::string(command) + " expected a value for key " + std::string(key) +
                              " but the IPC call used a bytes payload");
}

std::string state_not_managed_text(std::string_view command, std::string_view field) {
  return "state not managed for field `" + std::string(field) + "` on command `" + std::string(command) +
         "`. You must call `.manage()` before using this command";
}

std::string not_built_text(std::string_view command) {
  return "the command " + std::string(command) + " is not available in this build yet";
}

}  // namespace talvo::app
