/*
 * Keeps pending clips and screenshots on disk, one checksummed JSON text per line, and reads them
 * back. append and replace build their lines with pending_line and write through with_room, which
 * sacrifices a reserve file when the disk is full; keep_reserve puts that file back later. load
 * hands each line to read_pending_line, drops the damaged ones from its result and copies the
 * whole file aside if there were any.
 */
#include "app/pending_clips.hpp"

#include <array>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <sstream>
#include <system_error>

#include <unistd.h>

#include "platform/disk.hpp"
#include "platform/durable_file.hpp"
#include "protocol/json/reader.hpp"
#include "protocol/json/record.hpp"
#include "protocol/json/writer.hpp"
#include "util/unicode.hpp"

namespace talvo::app {

namespace {

constexpr std::string_view kFileName = "pending-clips.jsonl";
constexpr std::string_view kReserveName = "pending-clips.reserve";
// The reserve is only taken back while the disk has far more room than it.
constexpr uint64_t kRoomForReserve = uint64_t{32} << 20;

// CRC-32 (IEEE 802.3, reflected), as zip and PNG use.
uint32_t crc32(std::string_view bytes) {
  static const std::array<uint32_t, 256> table = [] {
    std::array<uint32_t, 256> t{};
    for (uint32_t i = 0; i < 256; ++i) {
      uint32_t c = i;
      for (int k = 0; k < 8; ++k) c = (c & 1) ? 0xEDB88320u ^ (c >> 1) : c >> 1;
      t[i] = c;
    }
    return t;
  }();
  // Starting from all ones and inverting at the end are part of this CRC; the text 123456789 gives
  // cbf43926.
  uint32_t c = 0xFFFFFFFFu;
  for (unsigned char b : bytes) c = table[(c ^ b) & 0xFF] ^ (c >> 8);
  return c ^ 0xFFFFFFFFu;
}

std::string hex8(uint32_t v) {
  // Eight digits and the terminating null. Zero padding keeps the width fixed, as read_hex8
  // demands: 26 becomes 0000001a.
  char buf[9];
  std::snprintf(buf, sizeof buf, "%08x", v);
  return buf;
}

// Accepts just the form hex8 writes: eight digits with lower-case letters, so 0000001A is refused.
std::optional<uint32_t> read_hex8(std::string_view text) {
  if (text.size() != 8) return std::nullopt;
  uint32_t v = 0;
  for (char c : text) {
    v <<= 4;
    if (c >= '0' && c <= '9') v |= static_cast<uint32_t>(c - '0');
    else if (c >= 'a' && c <= 'f') v |= static_cast<uint32_t>(c - 'a' + 10);
    else return std::nullopt;
  }
  return v;
}

int64_t now_ms() {
  return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::system_clock::now().time_since_epoch())
      .count();
}

}  // namespace

Result<std::string> pending_line(const PendingItem& item) {
  const std::string& folder = item.folder.native();
  // A path that repair would change is refused, because the repaired text would name a different
  // folder when read back.
  if (unicode::to_valid_utf8(folder) != folder) return Error("path contains invalid UTF-8 characters");
  std::string body = "{\"folder\":";
  json::write_string(body, folder);
  // When a screenshot is set, the clip member is not written; a line holds one or the other.
  if (item.shot) {
    auto shot = json::to_text(*item.shot);
    if (!shot) return std::move(shot).error();
    body += ",\"id\":";
    json::write_string(body, item.shot_id);
    body += ",\"screenshot\":" + *shot;
  } else {
    auto clip = json::to_text(item.clip);
    if (!clip) return std::move(clip).error();
    body += ",\"clip\":" + *clip;
  }
  body += "}";
  // The sum covers the body alone, not the space or the line end. The body must contain no raw
  // line break, since load splits the file there.
  return hex8(crc32(body)) + " " + body + "\n";
}

std::optional<PendingItem> read_pending_line(std::string_view line) {
  // Ten bytes are the least possible: eight digits, the space at index 8 and one byte of body from
  // index 9.
  if (line.size() < 10 || line[8] != ' ') return std::nullopt;
  auto sum = read_hex8(line.substr(0, 8));
  std::string_view body = line.substr(9);
  if (!sum || *sum != crc32(body)) return std::nullopt;
  auto value = json::parse(body);
  if (!value || !value->is_object()) return std::nullopt;
  const auto* folder = value->find("folder");
  if (!folder || !folder->is_string()) return std::nullopt;
  PendingItem item;
  item.folder = folder->as_string();
  item.recovered = true;
  // A line with a clip member is settled here: if the clip does not convert, the line is refused
  // and no screenshot is looked for.
  if (const auto* clip = value->find("clip")) {
    auto info = rpc::clip_info_from_value(*clip);
    if (!info) return std::nullopt;
    item.clip = std::move(*info);
    return item;
  }
  const auto* shot = value->find("screenshot");
  const auto* id = value->find("id");
  if (!shot || !id || !id->is_string() || id->as_string().empty()) return std::nullopt;
  auto info = rpc::screenshot_info_from_value(*shot);
  if (!info) return std::nullopt;
  item.shot = std::move(*info);
  item.shot_id = id->as_string();
  return item;
}

PendingClipFile::PendingClipFile(std::filesystem::path data_dir)
    : dir_(std::move(data_dir)), path_(dir_ / kFileName), reserve_(dir_ / kReserveName) {}

Result<PendingClipFile::Loaded> PendingClipFile::load() {
  Loaded out;
  std::ifstream in(path_, std::ios::binary);
  if (!in) {
    std::error_code ec;
    // A missing file is the ordinary empty case. One that exists but will not open, or whose
    // existence cannot be determined, is an error, so it is not mistaken for an empty list.
    if (!std::filesystem::exists(path_, ec) && !ec) return out;
    return Error(std::system_category().message(errno)).context(path_.string());
  }
  std::ostringstream all;
  all << in.rdbuf();
  if (in.bad()) return Error("no se pudo leer").context(path_.string());
  std::string text = std::move(all).str();

  std::string_view rest = text;
  while (!rest.empty()) {
    auto end = rest.find('\n');
    // A last line without its end was cut short: damaged like any other.
    std::string_view line = rest.substr(0, end);
    rest = end == std::string_view::npos ? std::string_view() : rest.substr(end + 1);
    if (line.empty()) continue;
    if (auto item = read_pending_line(line)) out.items.push_back(std::move(*item));
    else ++out.damaged;
  }
  if (out.damaged > 0) {
    // The copy leaves the original in place. The time in its name matters because copy_file, as
    // called here, fails if the target exists. kept_aside is set only once the copy succeeded.
    auto aside = path_;
    aside += ".damaged-" + std::to_string(now_ms());
    std::error_code ec;
    if (std::filesystem::copy_file(path_, aside, ec) && !ec) out.kept_aside = aside;
  }
  return out;
}

template <class Write>
Result<void> PendingClipFile::with_room(Write write) {
  // An empty result means success, so `failed` is tested the other way round. The write may run
  // twice and must be repeatable.
  auto failed = write();
  if (!failed) return ok();
  // Only a lack of room is worth the reserve; after other failures it stays for later.
  if (!failed->out_of_room) return failed->error;
  // The reserve is there for exactly this write.
  if (::unlink(reserve_.c_str()) != 0) return failed->error;
  failed = write();
  if (!failed) return ok();
  return failed->error;
}

Result<void> PendingClipFile::append(const std::vector<PendingItem>& items) {
  std::string bytes;
  for (const auto& item : items) {
    auto line = pending_line(item);
    // One unwritable item fails the whole batch before the file is touched.
    if (!line) return std::move(line).error();
    bytes += *line;
  }
  if (bytes.empty()) return ok();
  return with_room([&] { return platform::append_durably(path_, bytes); });
}

Result<void> PendingClipFile::replace(const std::vector<PendingItem>& items) {
  std::string bytes;
  for (const auto& item : items) {
    auto line = pending_line(item);
    // An item that cannot be written could not have been appended either.
    if (line) bytes += *line;
  }
  // Nothing left to keep means no file at all; one that is already gone counts as success.
  if (bytes.empty()) {
    if (::unlink(path_.c_str()) != 0 && errno != ENOENT)
      return Error(std::system_category().message(errno)).context(path_.string());
    return ok();
  }
  return with_room([&] { return platform::replace_durably(path_, bytes); });
}

void PendingClipFile::keep_reserve() {
  std::error_code ec;
  // If the check itself fails, nothing is created either.
  if (std::filesystem::exists(reserve_, ec) || ec) return;
  auto space = platform::disk_space(dir_);
  // Below 32 MiB free, or when the drive cannot be asked, the reserve waits for a later call.
  if (!space || space->available < kRoomForReserve) return;
  (void)platform::reserve_space(reserve_, kReserveBytes);
}

}  // namespace talvo::app
