#include "editor/media_kind.hpp"

#include <array>
#include <string>

namespace talvo::editor {

namespace {

struct KindOf {
  std::string_view extension;
  std::string_view kind;
};

constexpr std::array kKinds{
    KindOf{"mp4", "video"}, KindOf{"m4v", "video"},  KindOf{"mov", "video"},  KindOf{"mkv", "video"},
    KindOf{"webm", "video"}, KindOf{"mp3", "audio"}, KindOf{"m4a", "audio"},  KindOf{"aac", "audio"},
    KindOf{"wav", "audio"}, KindOf{"ogg", "audio"},  KindOf{"oga", "audio"},  KindOf{"opus", "audio"},
    KindOf{"flac", "audio"}, KindOf{"png", "image"}, KindOf{"jpg", "image"},  KindOf{"jpeg", "image"},
    KindOf{"webp", "image"},
};

}  // namespace

std::optional<std::string_view> media_kind(const std::filesystem::path& path) {
  std::string ext = path.extension().string();
  if (ext.size() < 2) return std::nullopt;  // none, or a lone dot
  ext.erase(0, 1);
  // Every known extension is ASCII, so ASCII folding decides as a full mapping would.
  for (char& c : ext)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  for (const auto& k : kKinds)
    if (k.extension == ext) return k.kind;
  return std::nullopt;
}

}  // namespace talvo::editor
