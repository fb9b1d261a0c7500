#pragma once
// Minisign public keys and signatures, and their verification with libsodium.
//
// A public key file is an untrusted comment line and a Base64 line holding the
// algorithm "Ed", an 8-byte key id and the 32-byte Ed25519 key. A signature
// file has four lines: an untrusted comment, a Base64 line with the algorithm
// ("ED": the BLAKE2b-512 hash of the data is signed; "Ed": the data itself),
// the key id and the 64-byte signature, the "trusted comment: " line, and a
// Base64 global signature over the signature bytes followed by the trusted
// comment, which is what makes the comment trustworthy.

#include <array>
#include <cstdint>
#include <filesystem>
#include <span>
#include <string>
#include <string_view>

#include "util/error.hpp"

namespace talvo::updates {

struct MinisignPublicKey {
  std::array<uint8_t, 8> key_id{};
  std::array<uint8_t, 32> key{};
};

struct MinisignSignature {
  bool prehashed = true;
  std::array<uint8_t, 8> key_id{};
  std::array<uint8_t, 64> signature{};
  std::string trusted_comment;  // the text after "trusted comment: "
  std::array<uint8_t, 64> global_signature{};
};

// The text of a public key file.
Result<MinisignPublicKey> parse_public_key(std::string_view file_text);
// Base64 of a public key file, as the configuration carries it.
Result<MinisignPublicKey> decode_public_key(std::string_view base64_text);

// The text of a signature file.
Result<MinisignSignature> parse_signature(std::string_view file_text);
// Base64 of a signature file, as release feeds carry it.
Result<MinisignSignature> decode_signature(std::string_view base64_text);

// Checks the key id, the signature over the data and the global signature over
// the trusted comment.
Result<void> verify_minisign(const MinisignPublicKey& key, const MinisignSignature& sig,
                             std::span<const uint8_t> data);
// The same check over a file, read piece by piece: a signature over the
// data's hash (what releases carry) never needs the whole file in memory.
Result<void> verify_minisign_file(const MinisignPublicKey& key, const MinisignSignature& sig,
                                  const std::filesystem::path& path);

// Standard Base64 (with padding) decoding, strict: no white space, no junk.
Result<std::string> base64_decode(std::string_view text);
std::string base64_encode(std::span<const uint8_t> bytes);

// The key id as minisign prints it (16 upper-case hexadecimal digits, little end first).
std::string key_id_text(const std::array<uint8_t, 8>& id);

}  // namespace talvo::updates
