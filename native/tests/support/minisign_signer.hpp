#pragma once
// Makes minisign keys and signatures with libsodium, as the minisign tool
// writes them, so tests can sign what they serve.

#include <array>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

namespace talvo::testing {

struct SigningKey {
  std::array<std::uint8_t, 8> key_id{};
  std::array<std::uint8_t, 32> public_key{};
  std::array<std::uint8_t, 64> secret_key{};

  static SigningKey generate();
  // The public key file's text, and its Base64 as the configuration carries it.
  std::string public_file() const;
  std::string public_base64() const;
  // The signature file's text over `data`; prehashed ("ED") or legacy ("Ed").
  std::string sign(std::span<const std::uint8_t> data, std::string_view trusted_comment,
                   bool prehashed = true) const;
  std::string sign_base64(std::span<const std::uint8_t> data, std::string_view trusted_comment,
                          bool prehashed = true) const;
};

std::span<const std::uint8_t> bytes_of(std::string_view text);

}  // namespace talvo::testing
