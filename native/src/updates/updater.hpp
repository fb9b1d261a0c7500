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

#include "platform/installer.hpp"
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

  // The newer release the feed offers, or none; every endpoint together
  // within the configuration's check deadline.
  Result<std::optional<UpdateRecord>> query() const;

  // The installer, written to a private file as it arrives (never held whole
  // in memory) within the download deadline, and verified from that file
  // against the record's signature. The file is gone again on any failure.
  static Result<platform::PrivateFile> download(const UpdateRecord& record, const DownloadChunk& on_chunk,
                                                const DownloadDone& on_done);

  // The signature check, including the version named by the signed comment.
  static Result<void> verify(const UpdateRecord& record, std::span<const std::uint8_t> bytes);
  // The same check, reading the file.
  static Result<void> verify_file(const UpdateRecord& record, const std::filesystem::path& path);

  // Verifies the downloaded installer once more from its file and starts it
  // detached; then calls exit_process(0). Returns only on a failure, the file
  // then being removed (or when exit_process returns, as in tests).
  static Result<void> install(const UpdateRecord& record, platform::PrivateFile installer,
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
