#include "editor/work_files.hpp"

#include <string>
#include <system_error>
#include <vector>

namespace talvo::editor {
namespace {

bool ends_with(const std::filesystem::path& p, std::string_view tail) { return p.native().ends_with(tail); }

// The entries of `folder` that are regular files and whose name ends with
// `tail`; none when it cannot be listed.
std::vector<std::filesystem::path> files_ending(const std::filesystem::path& folder, std::string_view tail) {
  std::vector<std::filesystem::path> out;
  std::error_code ec;
  std::filesystem::directory_iterator it(folder, ec);
  if (ec) return out;
  for (; it != std::filesystem::directory_iterator(); it.increment(ec)) {
    if (ec) break;
    std::error_code type_ec;
    if (ends_with(it->path(), tail) && it->is_regular_file(type_ec)) out.push_back(it->path());
  }
  return out;
}

bool remove_unless_open(EditorState& state, const std::filesystem::path& part) {
  auto work_files = state.lock_work_files();
  if (state.writes_to(part)) return false;
  std::error_code ec;
  return std::filesystem::remove(part, ec);
}

}  // namespace

std::size_t remove_left_work_files(EditorState& state, const std::filesystem::path& export_folder,
                                   const std::filesystem::path& share_root) {
  std::size_t removed = 0;
  for (const auto& part : files_ending(export_folder, ".mp4.part")) removed += remove_unless_open(state, part);

  std::error_code ec;
  std::filesystem::directory_iterator keys(share_root, ec);
  if (ec) return removed;
  std::vector<std::filesystem::path> folders;
  for (; keys != std::filesystem::directory_iterator(); keys.increment(ec)) {
    if (ec) break;
    std::error_code type_ec;
    if (keys->is_directory(type_ec) && !keys->is_symlink(type_ec)) folders.push_back(keys->path());
  }
  for (const auto& folder : folders) {
    bool any = false;
    for (const auto& part : files_ending(folder, ".part")) {
      any = true;
      removed += remove_unless_open(state, part);
    }
    if (!any) continue;
    // Only an empty folder goes, and under the lock, so that a share just
    // begun in it keeps its folder.
    auto work_files = state.lock_work_files();
    std::error_code rm_ec;
    std::filesystem::remove(folder, rm_ec);
  }
  return removed;
}

}  // namespace talvo::editor
