/*
 * An update passes through here in three steps: query() turns the first usable endpoint answer
 * into an UpdateRecord, download() streams that record's installer into a private file and
 * verifies it, and install() verifies the file again, starts it and ends the process. The record
 * carries a copy of the configuration, so the last two steps are static and need no Updater.
 * Failures travel back as Result errors, while "nothing newer" is a success with an empty
 * optional. The private file is owned by value, so an early return also drops the file.
 */
#include "updates/updater.hpp"

#include <cctype>
#include <filesystem>

#include "platform/installer.hpp"
#include "protocol/json/reader.hpp"
#include "updates/http_client.hpp"
#include "updates/manifest.hpp"

namespace talvo::updates {
namespace {

constexpr std::string_view kNoValidRelease = "Could not fetch a valid release JSON from the remote";

// HTTP header names ignore case, so a configured "accept" also counts and keeps make_request from
// adding a second one.
bool has_header(const UpdaterConfig& config, std::string_view name) {
  for (const auto& [k, v] : config.headers) {
    if (k.size() != name.size()) continue;
    bool same = true;
    for (std::size_t i = 0; i < k.size(); ++i)
      if (std::tolower(static_cast<unsigned char>(k[i])) != std::tolower(static_cast<unsigned char>(name[i])))
        same = false;
    if (same) return true;
  }
  return false;
}

HttpGet make_request(const UpdaterConfig& config, std::string url, std::string_view accept, std::uint64_t cap) {
  HttpGet get;
  get.url = std::move(url);
  get.headers = config.headers;
  if (!has_header(config, "Accept")) get.headers.emplace_back("Accept", std::string(accept));
  get.user_agent = user_agent(config);
  get.max_body = cap;
  get.allow_loopback_http = config.allow_loopback_http;
  return get;
}

// The "version:" field of a tab-separated trusted comment, when there is one.
std::optional<std::string_view> signed_version(std::string_view comment) {
  // Takes one field per pass. With "file:a.exe\tversion:0.3.0" the first field does not match, 11
  // bytes (field and tab) are dropped, and the second pass yields "0.3.0". Without a tab, substr
  // takes the whole rest, so the last field is still examined before giving up.
  while (true) {
    auto tab = comment.find('\t');
    auto field = comment.substr(0, tab);
    if (field.starts_with("version:")) return strip_v_prefix(field.substr(8));
    if (tab == std::string_view::npos) return std::nullopt;
    comment.remove_prefix(tab + 1);
  }
}

bool same_version(std::string_view signed_text, std::string_view offered) {
  auto a = parse_semver(signed_text);
  auto b = parse_semver(offered);
  // Compared as versions when both parse; if either does not, only identical text matches.
  if (a && b) return compare(*a, *b) == 0;
  return signed_text == offered;
}

}  // namespace

std::string user_agent(const UpdaterConfig& config) { return "talvo-dedor-updater/" + config.current_version; }

std::vector<std::string> installer_args(std::string_view install_mode) {
  if (install_mode == "quiet") return {"--quiet"};
  if (install_mode == "basicUi") return {};
  // Every other mode, unknown ones included, ends up as passive.
  return {"--passive"};
}

Result<Updater> Updater::build(UpdaterConfig config) {
  auto current = parse_semver(config.current_version);
  if (!current) return std::move(current).error().context("invalid application version");
  // The decoded key is dropped again: this only makes a bad key fail at construction instead of
  // after a whole download. The verify functions decode it anew from the record.
  if (auto key = decode_public_key(config.pubkey); !key) return std::move(key).error();
  return Updater(std::move(config), std::move(*current));
}

Result<std::optional<UpdateRecord>> Updater::query() const {
  std::optional<Error> last_failure;
  std::optional<ReleaseManifest> manifest;
  // One point in time for all endpoints together: with a 20 s limit, an endpoint that fails after
  // 15 s leaves 5 s for the next.
  auto until = std::chrono::steady_clock::now() + config_.check_deadline;
  auto late = [&] {
    return Error("the update check took longer than " +
                 std::to_string(std::chrono::ceil<std::chrono::seconds>(config_.check_deadline).count()) + " s");
  };
  for (const auto& endpoint : config_.endpoints) {
    // The cast drops fractions of a millisecond, so a remainder below 1 ms counts as late and no
    // request starts with a deadline of zero.
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(until - std::chrono::steady_clock::now());
    if (left.count() <= 0) {
      last_failure = late();
      break;
    }
    // Fresh for each endpoint, so the partial body of a failed one never mixes with the next
    // answer.
    std::string body;
    auto request = make_request(config_, endpoint, "application/json", config_.max_manifest_bytes);
    request.deadline = left;
    auto head = http_get(
        request, [](const HttpHead& h) { return h.status >= 200 && h.status < 300 && h.status != 204; },
        [&](std::span<const std::uint8_t> chunk) {
          body.append(chunk.begin(), chunk.end());
          return true;
        });
    if (!head) {
      // Cut off by the check's own deadline: no endpoint after it gets a turn.
      if (std::chrono::steady_clock::now() + std::chrono::milliseconds(50) >= until) {
        // The 50 ms margin also takes in a request that gave up just before the common end, so the
        // error names the time limit instead of a network failure.
        last_failure = late();
        break;
      }
      last_failure = std::move(head).error();
      continue;
    }
    // 204 is a full answer, "no update": it ends the query even when an earlier endpoint failed.
    if (head->status == 204) return std::optional<UpdateRecord>{};
    // Another status passes the turn on without recording an error; if nothing else is recorded
    // either, the general kNoValidRelease message is returned at the end.
    if (head->status < 200 || head->status >= 300) continue;
    // A body that is not JSON ends the whole query, whereas JSON that read_manifest rejects lets
    // the next endpoint try.
    auto doc = json::parse_raw(body);
    if (!doc) return std::move(doc).error().context("error decoding response body");
    auto read = read_manifest(*doc);
    if (!read) {
      last_failure = std::move(read).error();
      continue;
    }
    manifest = std::move(*read);
    // Forgets the failures of earlier endpoints; otherwise the test after the loop would report
    // them despite this good manifest.
    last_failure.reset();
    break;
  }
  if (last_failure) return std::move(*last_failure);
  if (!manifest) return Error(std::string(kNoValidRelease));

  // An equal or older version is no update: with 0.3.0 running, a feed offering 0.3.0 or 0.2.9
  // gives an empty result.
  if (compare(manifest->version, current_) <= 0) return std::optional<UpdateRecord>{};
  auto keys = platform_keys(config_.os, config_.arch, config_.installer_kind);
  auto entry = pick_platform(*manifest, keys);
  if (!entry) return std::move(entry).error();
  UpdateRecord record{to_text(manifest->version), manifest->notes, manifest->pub_date,
                      std::move(entry->url),      std::move(entry->signature), config_};
  return std::optional<UpdateRecord>(std::move(record));
}

Result<platform::PrivateFile> Updater::download(const UpdateRecord& record, const DownloadChunk& on_chunk,
                                                const DownloadDone& on_done) {
  // A download an earlier run did not finish (it was ended mid-way) left its
  // private folder behind.
  platform::remove_stale_private_folders();
  auto file = platform::PrivateFile::create("talvo-dedor-" + record.version + "-installer");
  if (!file) return std::move(file).error();
  std::optional<std::uint64_t> total;
  // The chunk callback can only say "stop", so the reason for a failed write is kept here. It is
  // looked at before the request's own result, which would otherwise hide the disk error behind
  // the aborted transfer.
  std::optional<Error> write_failure;
  auto request = make_request(record.config, record.download_url, "application/octet-stream",
                              record.config.max_installer_bytes);
  request.deadline = record.config.download_deadline;
  auto head = http_get(
      request,
      [&](const HttpHead& h) {
        // The head is seen before the body, so each on_chunk call can already pass the announced
        // length on.
        total = h.content_length;
        return h.status >= 200 && h.status < 300;
      },
      [&](std::span<const std::uint8_t> chunk) {
        if (auto r = file->append(chunk); !r) {
          write_failure = std::move(r).error();
          return false;
        }
        if (on_chunk) on_chunk(chunk.size(), total);
        return true;
      });
  if (write_failure) return std::move(*write_failure);
  if (!head) return std::move(head).error();
  if (head->status < 200 || head->status >= 300)
    return Error("Download request failed with status: " + std::to_string(head->status) + " " +
                 std::string(reason_phrase(head->status)));
  if (auto r = file->finish(); !r) return std::move(r).error();
  // Signals the end of the transfer only: the signature is checked after this, and download() can
  // still fail.
  if (on_done) on_done();
  if (auto r = verify_file(record, file->path()); !r) return std::move(r).error();
  return std::move(*file);
}

namespace {

// What the signature says beyond the data: the version it was made for.
Result<void> check_signed_version(const UpdateRecord& record, const MinisignSignature& sig) {
  // A signature that names no version could be any older release's, offered
  // again as this one: only a signed version ties the file to the feed.
  auto signed_text = signed_version(sig.trusted_comment);
  if (!signed_text)
    return Error("The update's signature does not name its version (no \"version:\" field in the trusted comment), "
                 "so it could belong to an older release offered as version " +
                 record.version + ".");
  if (!same_version(*signed_text, record.version))
    return Error("The update was signed for version " + std::string(*signed_text) +
                 " but the update endpoint announced version " + record.version +
                 ". The endpoint response may have been tampered with to force installing a different release.");
  return ok();
}

}  // namespace

Result<void> Updater::verify(const UpdateRecord& record, std::span<const std::uint8_t> bytes) {
  auto key = decode_public_key(record.config.pubkey);
  if (!key) return std::move(key).error();
  auto sig = decode_signature(record.signature);
  if (!sig) return std::move(sig).error();
  // The bytes come first; the version in the trusted comment is consulted only once the signature
  // itself has passed.
  if (auto r = verify_minisign(*key, *sig, bytes); !r) return r;
  return check_signed_version(record, *sig);
}

Result<void> Updater::verify_file(const UpdateRecord& record, const std::filesystem::path& path) {
  auto key = decode_public_key(record.config.pubkey);
  if (!key) return std::move(key).error();
  auto sig = decode_signature(record.signature);
  if (!sig) return std::move(sig).error();
  if (auto r = verify_minisign_file(*key, *sig, path); !r) return r;
  return check_signed_version(record, *sig);
}

Result<void> Updater::install(const UpdateRecord& record, platform::PrivateFile installer,
                              const ExitProcess& exit_process) {
  // Checked again from the file, so what runs is exactly what was signed; the
  // file is removed with `installer` on every failure below.
  if (auto r = verify_file(record, installer.path()); !r) return r;
  // The installer must have started before keep() is called: until then, returning an error
  // destroys `installer` and removes the file.
  if (auto r = platform::start_detached(installer.path(), installer_args(record.config.install_mode)); !r) return r;
  // It runs from its folder now.
  installer.keep();
  exit_process(0);
  return ok();
}

UpdaterConfig embedded_updater_config(std::string_view current_version) {
  // Fields not assigned below keep the defaults of UpdaterConfig.
  UpdaterConfig config;
  config.endpoints = {std::string(kUpdateEndpoint)};
  config.pubkey = std::string(kUpdatePublicKey);
  config.install_mode = "passive";
  config.current_version = std::string(current_version);
  return config;
}

}  // namespace talvo::updates
