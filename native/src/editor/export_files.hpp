#pragma once
// Exports: the page encodes a project and streams the bytes here in
// positioned chunks. export_begin reserves a free name in the export folder
// ("Ediciones" in the clip folder) and opens its ".part" work file;
// export_write puts one chunk in place on the blocking pool; export_finish
// gives the file its final name (never over a file that appeared meanwhile),
// probes it, makes a thumbnail and adds it to the library; export_abort
// throws the work file away. Share copies use the same sessions.
//
// Thread rules: the bodies run as tasks on the async runtime, except
// export_abort (main thread). No failure removes a file an earlier step wrote.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <asio/awaitable.hpp>

#include "editor/editor_state.hpp"
#include "library/clip.hpp"
#include "protocol/json/record.hpp"
#include "shell/invoke.hpp"
#include "util/error.hpp"

namespace talvo::app {
class Application;
}

namespace talvo::editor {

inline constexpr std::string_view kExportFolderName = "Ediciones";
inline constexpr std::string_view kMissingExportHeaders = "missing export headers";
inline constexpr std::string_view kExpectedBinaryBody = "expected a binary body";
inline constexpr std::string_view kExportClosed = "export closed";
inline constexpr std::string_view kWriteFailed = "write failed";
inline constexpr std::string_view kExportIdHeader = "x-export-id";
inline constexpr std::string_view kOffsetHeader = "x-offset";
// Longest clip title kept, in characters.
inline constexpr std::size_t kExportTitleMaxChars = 120;
// Latest moment a thumbnail is taken from, in ms.
inline constexpr uint64_t kThumbnailLatestMs = 5000;
inline constexpr uint32_t kThumbnailWidth = 480;

struct ExportTicket {
  uint32_t id = 0;
  std::filesystem::path path;
};

// What the page reports about a finished export.
struct ExportMeta {
  std::string title;
  uint64_t duration_ms = 0;
  uint32_t width = 0;
  uint32_t height = 0;
  double fps = 0;
  uint32_t audio_tracks = 0;
  std::optional<std::string> game_id;
  std::optional<std::string> game_name;
  std::vector<rpc::ClipMarker> markers;
};

// A request header's decimal number: an optional "+" and digits only, within
// 64 bits; none otherwise.
std::optional<uint64_t> parse_header_number(std::string_view text);

// The clip folder of the settings joined with "Ediciones".
std::filesystem::path export_folder(const std::filesystem::path& clip_folder);

// Creates the folder, sweeps old work files, and opens the work file of the
// first free name. `language` chooses the error texts.
Result<ExportTicket> begin_export(EditorState& state, const std::filesystem::path& folder, std::string_view name,
                                  std::string_view language);

// Blocking: writes the whole chunk at `offset` under the session's lock. A
// failure is also kept in the session, which then can never be finished.
Result<void> write_chunk(ExportSession& session, std::span<const uint8_t> bytes, uint64_t offset);

// The text a failed write reaches the page with: a full disk is said in
// `language`, with the folder being written; any other reason the system
// gives is explained in `language` too.
Error write_failure(const ExportSession& session, Error error, std::string_view language);

// Finishing a session any of whose writes failed: its work file is deleted
// and the first failure given back, said in `language`. Call once the file
// is out of the session.
Result<void> refuse_failed(ExportSession& session, std::string_view language);

// Takes the file out of the session: synced to the disk and closed. Nothing
// to do when it was already taken.
Result<void> close_session_file(ExportSession& session);

// Aborts: the session leaves the table, its file is closed and the work file
// deleted. An unknown id is no error.
void abort_export(EditorState& state, uint32_t id);
// Aborts every open export and share file: the page that was writing them is
// gone. A share copy's folder goes too when nothing else is left in it.
void abort_all_exports(EditorState& state, const std::filesystem::path& share_root);

// Metadata for the new clip: from the probe when it has a length, else from
// the page, with the audio tracks of either.
struct ClipFigures {
  uint64_t duration_ms = 0;
  uint32_t width = 0;
  uint32_t height = 0;
  double fps = 0;
  uint32_t audio_tracks = 0;
};
ClipFigures export_figures(const ExportMeta& meta, const std::optional<rpc::MediaInfo>& probe);

// Trimmed, at most 120 characters; none when blank.
std::optional<std::string> export_title(std::string_view title);

// The command bodies.
asio::awaitable<Result<ExportTicket>> export_begin(app::Application& app, EditorState& state, std::string name);
asio::awaitable<Result<void>> export_write(app::Application& app, EditorState& state, shell::Invoke call);
asio::awaitable<Result<library::Clip>> export_finish(app::Application& app, EditorState& state, uint32_t id,
                                                     ExportMeta meta);

}  // namespace talvo::editor

namespace talvo::json {

template <>
struct RecordSpec<editor::ExportTicket> {
  using T = editor::ExportTicket;
  static constexpr std::string_view name = "ExportTicket";
  static constexpr auto fields = std::make_tuple(field("id", &T::id), field("path", &T::path));
};

template <>
struct RecordSpec<editor::ExportMeta> {
  using M = editor::ExportMeta;
  static constexpr std::string_view name = "ExportMeta";
  static constexpr auto fields = std::make_tuple(
      field("title", &M::title), field("durationMs", &M::duration_ms), field("width", &M::width),
      field("height", &M::height), field("fps", &M::fps), field("audioTracks", &M::audio_tracks),
      field("gameId", &M::game_id), field("gameName", &M::game_name), field_or_default("markers", &M::markers));
};

}  // namespace talvo::json
