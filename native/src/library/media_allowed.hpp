#pragma once
// Which files the editor may open at all.
//
// Thread rules: any thread; blocking (resolves paths on the file system).

#include <filesystem>
#include <optional>

#include "db/database.hpp"
#include "settings/app_settings.hpp"

namespace talvo::library {

// The canonical path of the file when the editor may open it, else none.
// The path must be absolute, resolve to a regular file of a media kind, and
// be a library clip exactly as stored, a file the user picked for the
// editor, or lie inside the clip folder or a library folder of the settings.
// Never fails: database errors count as no match and the checks go on.
std::optional<std::filesystem::path> media_allowed(db::Database& db, const settings::AppSettings& settings,
                                                   const std::filesystem::path& path);

}  // namespace talvo::library
