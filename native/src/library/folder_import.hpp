#pragma once
// The folder import: brings the MP4 videos of a folder into the library
// without copying or moving them. The folder becomes a library folder, each
// video not yet in the library is probed and thumbnailed by the recorder and
// gets a row with the trigger "import", and the pages follow along through
// library://import-progress and library://changed.
//
// Thread rules: a task on the async runtime. Imports never overlap: each
// holds the process-wide import permit from its first step to its end.

#include <chrono>
#include <cstdint>
#include <string>
#include <tuple>

#include <asio/awaitable.hpp>

#include "async/semaphore.hpp"
#include "library/library_host.hpp"
#include "protocol/json/record.hpp"
#include "util/error.hpp"

namespace talvo::library {

// The payload of library://import-progress.
struct ImportProgress {
  uint32_t done = 0;      // files handled so far, imported or skipped
  uint32_t total = 0;     // files to handle in this run
  uint32_t imported = 0;  // rows added so far
  bool finished = false;  // only in the last event of a run
  friend bool operator==(const ImportProgress&, const ImportProgress&) = default;
};

// The one permit that serialises imports across the process.
async::Semaphore& import_permit();

// How long the recorder may take over one file: a file it cannot read (on a
// drive that stopped answering, say) is skipped after this, and the import
// goes on with the next.
struct ImportLimits {
  std::chrono::milliseconds probe{30'000};
  std::chrono::milliseconds thumbnail{30'000};
};

// Gives the number of rows added. Fails, with a text for the user, when the
// folder is not an absolute path to an existing folder (before anything
// changes), when storing the settings fails, or when the thumbnails folder
// cannot be made. Only regular files are taken (a pipe or a device named
// like a video would stall whoever opens it); a file that cannot be probed
// in time or stored is skipped and the run goes on. The host must outlive
// the task: it is used across every await.
asio::awaitable<Result<uint32_t>> import_folder(LibraryHost& host, std::string folder, ImportLimits limits = {});

}  // namespace talvo::library

namespace talvo::json {

template <>
struct RecordSpec<library::ImportProgress> {
  using P = library::ImportProgress;
  static constexpr std::string_view name = "ImportProgress";
  static constexpr auto fields = std::make_tuple(field("done", &P::done), field("total", &P::total),
                                                 field("imported", &P::imported), field("finished", &P::finished));
};

}  // namespace talvo::json
