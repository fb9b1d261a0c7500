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
  if (a && b) return compare(*a, *b) == 0;
  return signed_text == offered;
}

}  // namespace

std::string user_agent(const UpdaterConfig& config) { return "talvo-dedor-updater/" + config.current_version; }

std::vector<std::string> installer_args(std::string_view install_mode) {
  if (install_mode == "quiet") return {"--quiet"};
  if (install_mode == "basicUi") return {};
  return {"--passive"};
}

Result<Updater> Updater::build(UpdaterConfig config) {
  auto current = parse_semver(config.current_version);
  if (!current) return std::move(current).error().context("invalid application version");
  if (auto key = decode_public_key(config.pubkey); !key) return std::move(key).error();
  return Updater(std::move(config), std::move(*current));
}

Result<std::optional<UpdateRecord>> Updater::query() const {
  std::optional<Error> last_failure;
  std::optional<ReleaseManifest> manifest;
  for (const auto& endpoint : config_.endpoints) {
    std::string body;
    auto request = make_request(config_, endpoint, "application/json", config_.max_manifest_bytes);
    auto head = http_get(
        request, [](const HttpHead& h) { return h.status >= 200 && h.status < 300 && h.status != 204; },
        [&](std::span<const std::uint8_t> chunk) { body.append(chunk.begin(), chunk.end()); });
    if (!head) {
      last_failure = std::move(head).error();
      continue;
    }
    if (head->status == 204) return std::optional<UpdateRecord>{};
    if (head->status < 200 || head->status >= 300) continue;
    auto doc = json::parse_raw(body);
    if (!doc) return std::move(doc).error().context("error decoding response body");
    auto read = read_manifest(*doc);
    if (!read) {
      last_failure = std::move(read).error();
      continue;
    }
    manifest = std::move(*read);
    last_failure.reset();
    break;
  }
  if (last_failure) return std::move(*last_failure);
  if (!manifest) return Error(std::string(kNoValidRelease));

  if (compare(manifest->version, current_) <= 0) return std::optional<UpdateRecord>{};
  auto keys = platform_keys(config_.os, config_.arch, config_.installer_kind);
  auto entry = pick_platform(*manifest, keys);
  if (!entry) return std::move(entry).error();
  UpdateRecord record{to_text(manifest->version), manifest->notes, manifest->pub_date,
                      std::move(entry->url),      std::move(entry->signature), config_};
  return std::optional<UpdateRecord>(std::move(record));
}

Result<std::vector<std::uint8_t>> Updater::download(const UpdateRecord& record, const DownloadChunk& on_chunk,
                                                    const DownloadDone& on_done) {
  std::vector<std::uint8_t> buffer;
  std::optional<std::uint64_t> total;
  auto request = make_request(record.config, record.download_url, "application/octet-stream",
                              record.config.max_installer_bytes);
  auto head = http_get(
      request,
      [&](const HttpHead& h) {
        total = h.content_length;
        return h.status >= 200 && h.status < 300;
      },
      [&](std::span<const std::uint8_t> chunk) {
        if (on_chunk) on_chunk(chunk.size(), total);
        buffer.insert(buffer.end(), chunk.begin(), chunk.end());
      });
  if (!head) return std::move(head).error();
  if (head->status < 200 || head->status >= 300)
    return Error("Download request failed with status: " + std::to_string(head->status) + " " +
                 std::string(reason_phrase(head->status)));
  if (on_done) on_done();
  if (auto r = verify(record, buffer); !r) return std::move(r).error();
  return buffer;
}

Result<void> Updater::verify(const UpdateRecord& record, std::span<const std::uint8_t> bytes) {
  auto key = decode_public_key(record.config.pubkey);
  if (!key) return std::move(key).error();
  auto sig = decode_signature(record.signature);
  if (!sig) return std::move(sig).error();
  if (auto r = verify_minisign(*key, *sig, bytes); !r) return r;
  // A signature that names no version could be any older release's, offered
  // again as this one: only a signed version ties the file to the feed.
  auto signed_text = signed_version(sig->trusted_comment);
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

Result<void> Updater::install(const UpdateRecord& record, std::span<const std::uint8_t> bytes,
                              const ExitProcess& exit_process) {
  auto path = platform::write_private_executable(bytes, "talvo-dedor-" + record.version + "-installer");
  if (!path) return std::move(path).error();
  // Nothing is left behind when the installer does not start.
  auto discard = [&](Error e) {
    std::error_code ec;
    std::filesystem::remove_all(path->parent_path(), ec);
    return e;
  };
  // Checked again from the written file, so what runs is exactly what was signed.
  auto written = platform::read_whole_file(*path);
  if (!written) return discard(std::move(written).error());
  if (auto r = verify(record, *written); !r) return discard(std::move(r).error());
  if (auto r = platform::start_detached(*path, installer_args(record.config.install_mode)); !r)
    return discard(std::move(r).error());
  exit_process(0);
  return ok();
}

UpdaterConfig embedded_updater_config(std::string_view current_version) {
  UpdaterConfig config;
  config.endpoints = {std::string(kUpdateEndpoint)};
  config.pubkey = std::string(kUpdatePublicKey);
  config.install_mode = "passive";
  config.current_version = std::string(current_version);
  return config;
}

}  // namespace talvo::updates
