#pragma once
// Clip trimming: a span of a library clip becomes a new library clip. The
// recorder cuts the file beside the source; the new item carries the source's
// game, its title with the trim word and the markers inside the span. The
// source clip and its file are never changed, and no failure deletes what an
// earlier step wrote.

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include <asio/awaitable.hpp>

#include "app/dispatch.hpp"
#include "protocol/rpc/clip.hpp"
#include "util/error.hpp"

namespace talvo::app {

// An output name held by a running trim: no other trim in this process picks
// it until this is dropped, even before the recorder has created the file.
class NameReservation {
 public:
  NameReservation() = default;
  NameReservation(NameReservation&&) noexcept;
  NameReservation& operator=(NameReservation&&) noexcept;
  ~NameReservation();
  const std::filesystem::path& path() const { return path_; }

 private:
  friend Result<NameReservation> unique_file_name(const std::filesystem::path&, std::string_view);
  std::filesystem::path path_;
};

// The first free "<stem> (<suffix>).mp4", "<stem> (<suffix> 2).mp4", ...
// beside the source, reserved. Only a name the file system reports as not
// found (and that no other trim holds) is free; any other failure to examine
// a candidate fails, since it would recur for every later candidate.
Result<NameReservation> unique_file_name(const std::filesystem::path& source, std::string_view suffix);

// The candidate name for n = 1, 2, ... (pure).
std::filesystem::path trim_candidate(const std::filesystem::path& source, std::string_view suffix, uint64_t n);

// The markers with effective_start <= offset <= end, shifted by effective_start.
std::vector<rpc::ClipMarker> trim_markers(const std::vector<rpc::ClipMarker>& markers, uint64_t effective_start,
                                          uint64_t end);

// Where the written file begins in the source: a file longer than the span is
// taken to end at end_ms.
uint64_t effective_start(uint64_t start_ms, uint64_t end_ms, uint64_t written_duration_ms);

asio::awaitable<Answer> trim_clip(Application& app, std::string id, uint64_t start_ms, uint64_t end_ms);

}  // namespace talvo::app
