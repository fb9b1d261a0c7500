#pragma once
// The update client: asks the release feed whether a newer version exists,
// downloads its installer, checks the minisign signature and starts it.
//
// Thread rules: any thread; query() and download() block on the network, so
// run them off the main thread.

#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "updates/config.hpp"
#include "updates/minisign.hpp"
#include "updates/semver.hpp"
#include "util/error.hpp"

namespace talvo::updates {

// An offered release, with what is needed to fetch, verify and start it.
struct UpdateRecord {
  std::string version;  // canonical text
  std::optional<std::string> notes;
  std::optional<std::string> pub_date;
  std::string download_url;
  std::string signature;  // Base64 of the signature file
  UpdaterConfig config;   // what it was made with (key, install mode, headers)
};

// Called for every chunk of the installer: its length and the announced total length.
using DownloadChunk = std::function<void(std::size_t length, std::optional<std::uint64_t> total)>;
using DownloadDone = std::function<void()>;
// Ends the process; the program's is _exit, tests record the call instead.
using ExitProcess = std::function<void(int code)>;

class Updater {
 public:
  // Fails only for a configuration without a valid version or public key.
  static Result<Updater> build(UpdaterConfig config);

  // The newer release the feed offers, or none.
  Result<std::optional<UpdateRecord>> query() const;

  // The installer's bytes, verified against the record's signature.
  static Result<std::vector<std::uint8_t>> download(const UpdateRecord& record, const DownloadChunk& on_chunk,
                                                    const DownloadDone& on_done);

  // The signature check, including the version named by the signed comment.
  static Result<void> verify(const UpdateRecord& record, std::span<const std::uint8_t> bytes);

  // Writes the installer to a private folder, verifies the written bytes once
  // more and starts it detached; then calls exit_process(0). Returns only on a
  // failure (or when exit_process returns, as in tests).
  static Result<void> install(const UpdateRecord& record, std::span<const std::uint8_t> bytes,
                              const ExitProcess& exit_process);

  const UpdaterConfig& config() const { return config_; }

 private:
  explicit Updater(UpdaterConfig config, SemVer current) : config_(std::move(config)), current_(std::move(current)) {}
  UpdaterConfig config_;
  SemVer current_;
};

// The installer's command-line options for an install mode.
std::vector<std::string> installer_args(std::string_view install_mode);

// The User-Agent our requests carry.
std::string user_agent(const UpdaterConfig& config);

}  // namespace talvo::updates
