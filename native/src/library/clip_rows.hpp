#pragma once
// Writing and reading single rows of the clips table.
//
// Thread rules: any thread; each operation takes the database lock for its
// own run only.

#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "db/database.hpp"
#include "library/clip.hpp"
#include "protocol/rpc/clip.hpp"
#include "util/error.hpp"

namespace talvo::library {

// Stores one row. An id that is already stored leaves that row as it was
// (re-delivery is not an error) and gives the stored row back, so callers
// never announce a clip the library does not hold; otherwise gives the clip.
// Another row with the same path fails with SQLite's constraint message.
Result<Clip> insert_clip(db::Database& db, const Clip& clip);

// Stores a clip or session the recorder saved, with the trigger text chosen
// for it ("hotkey", "auto", "manual", "session").
Result<Clip> insert_recorded_clip(db::Database& db, const rpc::ClipInfo& info, std::string_view trigger);

// Stores a screenshot under a fresh id; the image is its own thumbnail and
// its size is read from the file (0 when it cannot be examined).
Result<Clip> insert_screenshot(db::Database& db, std::string_view id, const rpc::ScreenshotInfo& info);

// The clip with this id (trashed ones included); none when no row has it.
Result<std::optional<Clip>> load_clip(db::Database& db, std::string_view id);

// Builds a Clip from the current row of a "SELECT * FROM clips" statement,
// reading columns by name. Markers text that does not read gives no markers.
Result<Clip> read_clip_row(const db::Statement& stmt);

// Runs a prepared "SELECT * FROM clips ..." to the end; the first row that
// does not read fails the whole call.
Result<std::vector<Clip>> read_clip_rows(db::Statement& stmt);

// Runs a prepared "SELECT * FROM clips ..." to the end and appends the JSON
// array of its clips to `out`, written straight from the rows: the bytes
// json::to_text gives for the clips read_clip_rows would read, and the same
// failure (a row that does not read fails the whole call, and only when every
// row reads does a path that is not UTF-8 fail it, with json::kInvalidPathText).
// On failure `out` holds a partial text.
Result<void> write_clip_rows_json(db::Statement& stmt, std::string& out);

// The objects of write_clip_rows_json one row at a time, for a list put
// together in another order than its rows are read: the current row of a
// "SELECT * FROM clips ..." (other columns, such as the rowid, may come
// before the table's) appended to `out`, or the row's error.
class ClipJsonRows {
 public:
  ClipJsonRows();
  ~ClipJsonRows();
  ClipJsonRows(const ClipJsonRows&) = delete;
  ClipJsonRows& operator=(const ClipJsonRows&) = delete;

  Result<void> append(const db::Statement& stmt, std::string& out);
  // False once a row's path or thumbnail was not UTF-8 (its text is written
  // all the same; the list then fails with json::kInvalidPathText).
  bool paths_ok() const;

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

}  // namespace talvo::library
