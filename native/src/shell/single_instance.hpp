#pragma once
// One running instance per user. The first launch listens on a Unix socket in
// the user's private runtime folder; a later launch connects, hands over its
// arguments and working folder, and exits 0.
//
// Wire: the working folder, then each argument, each followed by one NUL byte;
// the sender closes the connection. Peers of another user are refused.

#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "util/error.hpp"

namespace talvo::shell {

using SecondInstanceHandler = std::function<void(std::vector<std::string> args, std::string cwd)>;

class SingleInstance {
 public:
  ~SingleInstance();
  SingleInstance(SingleInstance&&) noexcept;
  SingleInstance& operator=(SingleInstance&&) noexcept;

  // Main thread: watches the socket on the GLib main loop.
  void watch(SecondInstanceHandler handler);

  struct Listener;

 private:
  friend Result<std::optional<SingleInstance>> claim_single_instance(const std::filesystem::path&,
                                                                     const std::vector<std::string>&,
                                                                     const std::string&);
  explicit SingleInstance(std::unique_ptr<Listener> l);
  std::unique_ptr<Listener> listener_;
};

// The primary instance gets its SingleInstance; none means another instance
// took our arguments and this process should exit 0.
Result<std::optional<SingleInstance>> claim_single_instance(const std::filesystem::path& socket,
                                                            const std::vector<std::string>& args,
                                                            const std::string& cwd);

// The socket's usual place: <runtime folder>/<identifier>.instance.
Result<std::filesystem::path> instance_socket_path(std::string_view identifier);

// Splits a received message into (cwd, args); none when malformed.
std::optional<std::pair<std::string, std::vector<std::string>>> parse_instance_message(std::string_view message);
std::string build_instance_message(const std::string& cwd, const std::vector<std::string>& args);

}  // namespace talvo::shell
