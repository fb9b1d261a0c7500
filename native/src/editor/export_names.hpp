#pragma once
// Names of export and share files: a stem the file system accepts made from
// whatever the user typed, numbered names that never overwrite a file, the
// ".part" work name, and the sweep of work files a crash left behind.
//
// Thread rules: any thread; the functions that look at the disk block.

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>

namespace talvo::editor {

// The stem used when nothing usable is left of a name.
inline constexpr std::string_view kFallbackStem = "TALVO";
// Longest stem kept, in characters.
inline constexpr std::size_t kStemMaxChars = 100;
// How many numbered names export_begin tries in one folder.
inline constexpr uint64_t kMaxExportCandidates = 10000;
// Work files untouched for longer than this are taken as forgotten.
inline constexpr std::chrono::seconds kStalePartAge{86400};

// Control characters and the nine characters file names may not hold
// (< > : " / \ | ? *) become spaces, bidirectional controls are left out; the
// rest is kept.
std::string sanitize_file_name(std::string_view text);

// A file stem from a user's name: sanitised, white space runs joined by one
// space, no trailing dots or spaces, at most 100 characters, "TALVO" when
// empty, and "_" appended to a device name (CON, PRN, AUX, NUL, COM0-9,
// LPT0-9, before the first dot, any case).
std::string export_file_stem(std::string_view name);

// The same folder, the file name with ".part" appended.
std::filesystem::path part_path(const std::filesystem::path& path);

// "<stem>.mp4" for n = 1, "<stem> (<n>).mp4" after it.
std::string export_file_name(std::string_view stem, uint64_t n);

// The first name from n on for which neither the file nor its work file exists.
std::filesystem::path unique_export_path(const std::filesystem::path& folder, std::string_view stem, uint64_t n);

// Deletes "*.mp4.part" entries (exact case) last written more than a day
// before `now`; entries dated in the future are kept. Every failure is ignored.
void sweep_stale_parts(const std::filesystem::path& folder,
                       std::filesystem::file_time_type now = std::filesystem::file_time_type::clock::now());

}  // namespace talvo::editor
