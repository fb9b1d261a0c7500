#include "app/recorder_paths.hpp"

#include "app/texts.hpp"
#include "util/paths.hpp"

namespace talvo::app {

std::optional<std::string_view> recorder_path_refusal(const std::filesystem::path& path,
                                                      const library::RealFolders& folders) {
  if (path.empty()) return text::kRefusedEmpty;
  if (!paths::is_absolute(path.native())) return text::kRefusedRelative;
  for (const auto& c : paths::components(path.native()))
    if (c.kind == paths::Component::Kind::Parent) return text::kRefusedParent;
  auto real = library::real_location(path, true);
  if (!real) return text::kRefusedUnresolved;
  if (!folders.contains(*real)) return text::kRefusedOutside;
  return std::nullopt;
}

}  // namespace talvo::app
