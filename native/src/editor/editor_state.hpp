#pragma once
// EditorState: what the editor keeps while the program runs, nothing of it
// stored. The open media handles, the export and share files being written,
// and the one counter that numbers handles, export ids and share ids alike
// (so a number never means two things).
//
// Thread rules: any thread. The table locks are held only to insert, look up
// (copying the shared reference) or remove, never across file work; a
// session's own lock serialises its writes with finish and abort.

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <vector>

#include "platform/file.hpp"
#include "util/error.hpp"

namespace talvo::editor {

// One open export or share file.
struct ExportSession {
  ExportSession(std::filesystem::path part_path, std::filesystem::path final_path, platform::File f)
      : part(std::move(part_path)), final(std::move(final_path)), file(std::move(f)) {}

  const std::filesystem::path part;   // the work file, ".part" appended
  const std::filesystem::path final;  // the name it gets once finished
  std::mutex lock;                    // guards `file` and `failed`
  std::optional<platform::File> file; // none once finished or aborted
  // The first write that failed: a file with a hole can never be finished.
  std::optional<Error> failed;
};

// Largest number of media files open at once; the smallest handle gives way.
inline constexpr std::size_t kMaxOpenMedia = 128;

class EditorState {
 public:
  // The next handle or id: 1 first, never repeated.
  uint32_t next_number() { return next_id.fetch_add(1) + 1; }

  // Media handles ---------------------------------------------------------
  // Inserts under `handle`, first closing the smallest handles while the
  // table is full.
  void add_media(uint32_t handle, std::shared_ptr<const platform::File> file);
  std::shared_ptr<const platform::File> find_media(uint32_t handle) const;
  void remove_media(uint32_t handle);
  std::size_t open_media_count() const;

  // Export and share sessions --------------------------------------------
  void add_export(uint32_t id, std::shared_ptr<ExportSession> session);
  std::shared_ptr<ExportSession> find_export(uint32_t id) const;
  // Removed from the table; none when there was no such session.
  std::shared_ptr<ExportSession> remove_export(uint32_t id);
  bool has_open_exports() const;
  // Every open session, taken out of the table.
  std::vector<std::shared_ptr<ExportSession>> remove_all_exports();
  // Whether an open session writes into `part`.
  bool writes_to(const std::filesystem::path& part) const;

  // Held while a work file is created and its session added, and while a
  // left-over work file is looked at and deleted: a clean-up can then never
  // delete a file that a new session has just opened.
  std::unique_lock<std::mutex> lock_work_files() { return std::unique_lock(work_files_lock_); }

 private:
  mutable std::mutex media_lock_;
  std::map<uint32_t, std::shared_ptr<const platform::File>> media_;
  mutable std::mutex exports_lock_;
  std::map<uint32_t, std::shared_ptr<ExportSession>> exports_;
  std::mutex work_files_lock_;
  std::atomic<uint32_t> next_id{0};
};

// The session taken out of the table; fails with the text of
// "error.exportMissing" in `language` when there is none.
Result<std::shared_ptr<ExportSession>> take_export(EditorState& state, uint32_t id, std::string_view language);

}  // namespace talvo::editor
