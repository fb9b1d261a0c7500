#pragma once
// Clip: one library item (recorded clip, full session, screenshot, imported
// video or exported edit) and its JSON form, the object the page receives
// from the library commands and inside library://changed.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <tuple>
#include <vector>

#include "protocol/json/record.hpp"
#include "protocol/rpc/clip.hpp"
#include "util/error.hpp"

namespace talvo::library {

// Trigger texts the library adds to the recorder's own (hotkey, auto, manual, session).
inline constexpr std::string_view kTriggerImport = "import";
inline constexpr std::string_view kTriggerEdit = "edit";
inline constexpr std::string_view kTriggerEditor = "editor";

inline constexpr std::string_view kKindClip = "clip";
inline constexpr std::string_view kKindScreenshot = "screenshot";

struct Clip {
  std::string id;
  std::string kind;  // "clip" or "screenshot"
  std::filesystem::path path;
  std::optional<std::filesystem::path> thumbnail_path;
  int64_t created_at = 0;  // Unix ms
  uint64_t duration_ms = 0;
  uint32_t width = 0;
  uint32_t height = 0;
  double fps = 0;
  uint64_t size_bytes = 0;
  uint32_t audio_tracks = 0;
  std::optional<std::string> game_id;
  std::optional<std::string> game_name;
  std::string trigger;
  std::vector<rpc::ClipMarker> markers;
  std::optional<std::string> title;
  bool favorite = false;
  std::optional<int64_t> deleted_at;  // Unix ms; none when not in the trash

  friend bool operator==(const Clip&, const Clip&) = default;
};

// Adds two byte counts; a total past the 64-bit range stays at its top
// instead of wrapping to a small number (which would make a full library
// look nearly empty to anything that compares it with a limit).
constexpr uint64_t add_sizes(uint64_t a, uint64_t b) {
  return a > UINT64_MAX - b ? UINT64_MAX : a + b;
}

// The saturated sum of the clips' sizeBytes.
uint64_t total_size(const std::vector<Clip>& clips);

// A deep copy (a Clip owns all of its texts and markers).
Clip clone_clip(const Clip& clip);

// The clip's compact JSON text, keys in declaration order: the body of a
// command result. Fails only for a path that is not valid UTF-8.
Result<std::string> clip_to_value(Clip clip);

}  // namespace talvo::library

namespace talvo::json {

template <>
struct RecordSpec<library::Clip> {
  using C = library::Clip;
  static constexpr std::string_view name = "Clip";
  static constexpr auto fields = std::make_tuple(
      field("id", &C::id), field("kind", &C::kind), field("path", &C::path),
      field("thumbnailPath", &C::thumbnail_path), field("createdAt", &C::created_at),
      field("durationMs", &C::duration_ms), field("width", &C::width), field("height", &C::height),
      field("fps", &C::fps), field("sizeBytes", &C::size_bytes), field("audioTracks", &C::audio_tracks),
      field("gameId", &C::game_id), field("gameName", &C::game_name), field("trigger", &C::trigger),
      field("markers", &C::markers), field("title", &C::title), field("favorite", &C::favorite),
      field("deletedAt", &C::deleted_at));
};

}  // namespace talvo::json
