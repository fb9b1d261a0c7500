/*
 * Makes file stems from text a user typed and finds numbered .mp4 names that are free on disk.
 * export_file_stem runs the cleaning steps in a fixed order, and unique_export_path probes the
 * names built by export_file_name and part_path. A name counts as taken only once something exists
 * under it or under its work name. sweep_stale_parts later removes old work files by the same
 * ".mp4.part" ending.
 */
#include "editor/export_names.hpp"

#include <array>
#include <system_error>

#include "util/unicode.hpp"

namespace talvo::editor {
namespace {

bool forbidden_in_names(char32_t c) {
  if (c < 32 || (c >= 127 && c <= 159)) return true;
  constexpr std::u32string_view kReserved = U"<>:\"/\\|?*";
  return kReserved.find(c) != std::u32string_view::npos;
}

void drop_trailing_dots_and_spaces(std::string& s) {
  while (!s.empty() && (s.back() == '.' || s.back() == ' ')) s.pop_back();
}

// The white-space runs of the text joined by single spaces, none at the ends.
std::string collapse_white_space(std::string_view text) {
  std::string out;
  bool pending_space = false;
  unicode::for_each_char(text, [&](char32_t c) {
    if (unicode::is_white_space(c)) {
      // Leading white space finds out still empty and leaves no space; trailing white space is
      // never followed by a character that would write one.
      pending_space = !out.empty();
      return;
    }
    if (pending_space) out += ' ';
    pending_space = false;
    unicode::append_utf8(out, c);
  });
  return out;
}

std::string first_chars(std::string_view text, std::size_t count) {
  std::string out;
  std::size_t i = 0, n = 0;
  while (i < text.size() && n < count) {
    // Whole characters are copied, so the cut never splits a multi-byte sequence.
    unicode::append_utf8(out, unicode::next_char(text, i));
    ++n;
  }
  return out;
}

bool is_device_name(std::string_view stem) {
  std::string upper;
  for (char c : stem.substr(0, stem.find('.'))) upper += (c >= 'a' && c <= 'z') ? static_cast<char>(c - 32) : c;
  if (upper == "CON" || upper == "PRN" || upper == "AUX" || upper == "NUL") return true;
  // COM1 matches; COM10 has five characters and does not.
  return upper.size() == 4 && (upper.starts_with("COM") || upper.starts_with("LPT")) && upper[3] >= '0' &&
         upper[3] <= '9';
}

bool name_taken(const std::filesystem::path& p) {
  // Looks at a link itself, so a dangling link still counts as taken. An error reads as free,
  // which also lets unique_export_path end when the folder cannot be reached.
  std::error_code ec;
  (void)std::filesystem::symlink_status(p, ec);
  return !ec;
}

}  // namespace

std::string sanitize_file_name(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  unicode::for_each_char(text, [&](char32_t c) {
    // Invisible, and able to make a name read otherwise than it is stored.
    if (unicode::is_bidi_control(c)) return;
    unicode::append_utf8(out, forbidden_in_names(c) ? U' ' : c);
  });
  return out;
}

std::string export_file_stem(std::string_view name) {
  // Sanitising comes first because it creates spaces: "a:/b" becomes "a  b", then "a b".
  std::string stem = collapse_white_space(sanitize_file_name(name));
  drop_trailing_dots_and_spaces(stem);
  stem = first_chars(stem, kStemMaxChars);
  // The cut can expose a new trailing space or dot, as when character 100 is a space between
  // words.
  drop_trailing_dots_and_spaces(stem);
  if (stem.empty()) stem = kFallbackStem;
  if (is_device_name(stem)) stem += '_';
  return stem;
}

std::filesystem::path part_path(const std::filesystem::path& path) {
  auto name = path.filename().native();
  return path.parent_path() / (name + ".part");
}

std::string export_file_name(std::string_view stem, uint64_t n) {
  std::string name(stem);
  // Both 0 and 1 give the plain name; 2 gives "clip (2).mp4".
  if (n > 1) name += " (" + std::to_string(n) + ")";
  return name + ".mp4";
}

std::filesystem::path unique_export_path(const std::filesystem::path& folder, std::string_view stem, uint64_t n) {
  for (;; ++n) {
    auto candidate = folder / export_file_name(stem, n);
    if (!name_taken(candidate) && !name_taken(part_path(candidate))) return candidate;
  }
}

void sweep_stale_parts(const std::filesystem::path& folder, std::filesystem::file_time_type now) {
  std::error_code ec;
  std::filesystem::directory_iterator it(folder, ec);
  if (ec) return;
  for (; it != std::filesystem::directory_iterator(); it.increment(ec)) {
    if (ec) return;
    std::error_code entry_ec;
    auto written = it->last_write_time(entry_ec);
    // An entry whose time cannot be read is skipped and the sweep goes on.
    if (entry_ec || written > now || now - written <= kStalePartAge) continue;
    std::string text = unicode::to_valid_utf8(it->path().native());
    if (!text.ends_with(".mp4.part")) continue;
    std::filesystem::remove(it->path(), entry_ec);
  }
}

}  // namespace talvo::editor
