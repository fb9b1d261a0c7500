#pragma once
// How the updater is set up: where the feed is, the key that signs releases,
// how installers are started, and which version we are. The program carries
// one fixed configuration (embedded_updater_config); tests build their own.

#include <chrono>
#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace talvo::updates {

struct UpdaterConfig {
  // Feed addresses, asked in order.
  std::vector<std::string> endpoints;
  // Base64 of the minisign public key file whose secret half signs releases.
  std::string pubkey;
  // "passive" (progress shown, no questions), "basicUi" or "quiet".
  std::string install_mode = "passive";
  // Extra request headers (none in the program).
  std::vector<std::pair<std::string, std::string>> headers;
  // The running version, compared with the offered one.
  std::string current_version;
  // The platform key parts: tried as os-arch-kind, then os-arch.
  std::string os = "linux";
  std::string arch = "x86_64";
  std::string installer_kind = "run";
  // Plain http to a loopback address: only ever on in tests.
  bool allow_loopback_http = false;
  // Caps on what a peer may send us.
  std::uint64_t max_manifest_bytes = 1u << 20;
  std::uint64_t max_installer_bytes = 512ull << 20;
  // How long asking the feed (every endpoint together) and downloading the
  // installer may take at most, however the peer paces its bytes.
  std::chrono::milliseconds check_deadline = std::chrono::seconds(60);
  std::chrono::milliseconds download_deadline = std::chrono::minutes(30);
};

// The release feed's address.
inline constexpr std::string_view kUpdateEndpoint = "https://updates.talvo.es/updates/latest.json";

// Base64 of our release key's public file (key id DB27EB4209DAD7FB). The secret
// half is kept off this repository; see the README for how releases are signed.
inline constexpr std::string_view kUpdatePublicKey = "dW50cnVzdGVkIGNvbW1lbnQ6IG1pbmlzaWduIHB1YmxpYyBrZXkgREIyN0VCNDIwOURBRDdGQgpSV1Q3MTlvSlF1c24yeDV2TDdVbEJqTElWSmZqeERubmgvdTYvd2pHcVdEbUMvRmIvSUprVzRibgo=";

// The configuration the program runs with, for the given running version.
UpdaterConfig embedded_updater_config(std::string_view current_version);

}  // namespace talvo::updates
