/*
 * Keeps the open media files and the export sessions in two maps, each behind its own mutex; no
 * method here holds both. Lookups hand out shared references, so a file or session removed by one
 * thread stays alive for another that is still using it. Taking an export session out of its map
 * is what decides who may finish or abort it.
 */
#include "editor/editor_state.hpp"

#include "editor/localized.hpp"

namespace talvo::editor {

// Map order makes begin() the smallest number, which is the oldest handle when they come from
// next_number(). With 128 files open, adding one first drops the smallest, so the count stays at
// 128.
void EditorState::add_media(uint32_t handle, std::shared_ptr<const platform::File> file) {
  std::lock_guard lock(media_lock_);
  // A file still being read keeps its reference; it closes when that read ends.
  while (media_.size() >= kMaxOpenMedia) media_.erase(media_.begin());
  media_[handle] = std::move(file);
}

std::shared_ptr<const platform::File> EditorState::find_media(uint32_t handle) const {
  std::lock_guard lock(media_lock_);
  auto it = media_.find(handle);
  return it == media_.end() ? nullptr : it->second;
}

void EditorState::remove_media(uint32_t handle) {
  // Declared before the lock so that it is destroyed after the lock is released: if this was the
  // last reference, the file closes without holding up other threads.
  std::shared_ptr<const platform::File> gone;
  std::lock_guard lock(media_lock_);
  auto it = media_.find(handle);
  if (it == media_.end()) return;
  gone = std::move(it->second);
  media_.erase(it);
}

std::size_t EditorState::open_media_count() const {
  std::lock_guard lock(media_lock_);
  return media_.size();
}

void EditorState::add_export(uint32_t id, std::shared_ptr<ExportSession> session) {
  std::lock_guard lock(exports_lock_);
  exports_[id] = std::move(session);
}

std::shared_ptr<ExportSession> EditorState::find_export(uint32_t id) const {
  std::lock_guard lock(exports_lock_);
  auto it = exports_.find(id);
  return it == exports_.end() ? nullptr : it->second;
}

// Lookup and removal happen under one lock, so when finish and abort race for the same id, exactly
// one gets the session and the other gets null.
std::shared_ptr<ExportSession> EditorState::remove_export(uint32_t id) {
  std::lock_guard lock(exports_lock_);
  auto it = exports_.find(id);
  if (it == exports_.end()) return nullptr;
  auto session = std::move(it->second);
  exports_.erase(it);
  return session;
}

std::vector<std::shared_ptr<ExportSession>> EditorState::remove_all_exports() {
  std::lock_guard lock(exports_lock_);
  std::vector<std::shared_ptr<ExportSession>> all;
  // The moves leave null pointers in the map; clear() drops them before the lock is released, so
  // find_export never sees them.
  for (auto& [id, session] : exports_) all.push_back(std::move(session));
  exports_.clear();
  return all;
}

// Paths are compared as written, without resolving links or relative parts. `part` is const, so
// the session's own lock is not needed.
bool EditorState::writes_to(const std::filesystem::path& part) const {
  std::lock_guard lock(exports_lock_);
  for (const auto& [id, session] : exports_)
    if (session->part == part) return true;
  return false;
}

bool EditorState::has_open_exports() const {
  std::lock_guard lock(exports_lock_);
  return !exports_.empty();
}

Result<std::shared_ptr<ExportSession>> take_export(EditorState& state, uint32_t id, std::string_view language) {
  auto session = state.remove_export(id);
  if (!session) return Error(localized_message(language, "error.exportMissing"));
  return session;
}

}  // namespace talvo::editor
