/*
 * Makes key pairs and signature files in minisign's text format with libsodium. A key comes from
 * generate, which also draws a random key id; the public file and each signature carry that id, so
 * the two can be matched. The base64 variants encode the whole text file once more, over the
 * base64 its lines already hold.
 */
#include "minisign_signer.hpp"

#include <sodium.h>

#include <cstring>
#include <vector>

#include "updates/minisign.hpp"

namespace talvo::testing {

// The span only points into the text, which has to outlive it.
std::span<const std::uint8_t> bytes_of(std::string_view text) {
  return {reinterpret_cast<const std::uint8_t*>(text.data()), text.size()};
}

SigningKey SigningKey::generate() {
  // sodium_init returns 1 when it has already run, so only a negative result is a failure and
  // repeated calls are fine.
  if (sodium_init() < 0) std::abort();
  SigningKey k;
  crypto_sign_keypair(k.public_key.data(), k.secret_key.data());
  randombytes_buf(k.key_id.data(), k.key_id.size());
  return k;
}

std::string SigningKey::public_file() const {
  std::vector<std::uint8_t> raw{'E', 'd'};
  raw.insert(raw.end(), key_id.begin(), key_id.end());
  raw.insert(raw.end(), public_key.begin(), public_key.end());
  return "untrusted comment: minisign public key " + updates::key_id_text(key_id) + "\n" +
         updates::base64_encode(raw) + "\n";
}

std::string SigningKey::public_base64() const { return updates::base64_encode(bytes_of(public_file())); }

std::string SigningKey::sign(std::span<const std::uint8_t> data, std::string_view trusted_comment,
                             bool prehashed) const {
  std::array<std::uint8_t, 64> sig{};
  // The prehashed form signs the 64-byte BLAKE2b hash instead of the data, and the second letter
  // of the signature line, 'D' or 'd', says which was used.
  if (prehashed) {
    std::array<std::uint8_t, crypto_generichash_BYTES_MAX> hash{};
    crypto_generichash(hash.data(), hash.size(), data.data(), data.size(), nullptr, 0);
    crypto_sign_detached(sig.data(), nullptr, hash.data(), hash.size(), secret_key.data());
  } else {
    crypto_sign_detached(sig.data(), nullptr, data.data(), data.size(), secret_key.data());
  }
  std::vector<std::uint8_t> line{'E', static_cast<std::uint8_t>(prehashed ? 'D' : 'd')};
  line.insert(line.end(), key_id.begin(), key_id.end());
  line.insert(line.end(), sig.begin(), sig.end());
  // The second signature covers the first one followed by the trusted comment, so neither can be
  // changed or swapped alone. The "trusted comment: " label and the newline aren't signed.
  std::vector<std::uint8_t> global_msg(sig.begin(), sig.end());
  global_msg.insert(global_msg.end(), trusted_comment.begin(), trusted_comment.end());
  std::array<std::uint8_t, 64> global{};
  crypto_sign_detached(global.data(), nullptr, global_msg.data(), global_msg.size(), secret_key.data());
  return "untrusted comment: signature from minisign secret key\n" + updates::base64_encode(line) +
         "\ntrusted comment: " + std::string(trusted_comment) + "\n" + updates::base64_encode(global) + "\n";
}

std::string SigningKey::sign_base64(std::span<const std::uint8_t> data, std::string_view trusted_comment,
                                    bool prehashed) const {
  return updates::base64_encode(bytes_of(sign(data, trusted_comment, prehashed)));
}

}  // namespace talvo::testing
