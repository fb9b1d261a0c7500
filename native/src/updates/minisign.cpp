/*
 * Decodes minisign keys and signatures and checks them against data in memory or in a file. The
 * decode functions undo an outer Base64 layer and hand the text to the parse functions, which
 * check the line layout and cut the binary fields at fixed offsets. Both verify functions then
 * compare key ids, check the main signature, and finish in check_signed, which covers the trusted
 * comment. A trusted comment should be relied on only after verification has succeeded.
 */
#include "updates/minisign.hpp"

#include <sodium.h>

#include <cstdio>
#include <cstring>
#include <vector>

#include "platform/installer.hpp"

namespace talvo::updates {
namespace {

constexpr std::string_view kUntrustedPrefix = "untrusted comment: ";
constexpr std::string_view kTrustedPrefix = "trusted comment: ";

// The static is initialised once, even with several threads arriving together. The helpers
// check_key and check_signed do not call this, so whoever uses them must have done so first.
void ensure_sodium() {
  static const int rc = sodium_init();
  (void)rc;  // 0 or 1 (already done); -1 cannot happen on a working system
}

// The returned views point into `text`, which must outlive them. A final newline adds no empty
// line, but blank lines in between are kept: "a\n\nb" gives three. A carriage return before the
// newline is dropped, so files with Windows line ends parse alike.
std::vector<std::string_view> lines_of(std::string_view text) {
  std::vector<std::string_view> lines;
  while (!text.empty()) {
    auto nl = text.find('\n');
    auto line = text.substr(0, nl);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    lines.push_back(line);
    if (nl == std::string_view::npos) break;
    text.remove_prefix(nl + 1);
  }
  return lines;
}

}  // namespace

Result<std::string> base64_decode(std::string_view text) {
  ensure_sodium();
  // Four characters carry at most three bytes; the extra three cover a remainder and the empty
  // text. Eight characters get a 9-byte buffer and yield at most 6 bytes.
  std::string out(text.size() / 4 * 3 + 3, '\0');
  std::size_t len = 0;
  const char* end = nullptr;
  // Given an end pointer, libsodium reports success even when it stopped at a foreign character,
  // so comparing `end` with the end of the text is what rejects trailing junk.
  if (sodium_base642bin(reinterpret_cast<unsigned char*>(out.data()), out.size(), text.data(), text.size(), nullptr,
                        &len, &end, sodium_base64_VARIANT_ORIGINAL) != 0 ||
      end != text.data() + text.size())
    return Error("invalid Base64 encoding");
  out.resize(len);
  return out;
}

std::string base64_encode(std::span<const uint8_t> bytes) {
  ensure_sodium();
  // The encoded length includes a terminating zero, which the strlen below trims off again.
  std::string out(sodium_base64_ENCODED_LEN(bytes.size(), sodium_base64_VARIANT_ORIGINAL), '\0');
  sodium_bin2base64(out.data(), out.size(), bytes.data(), bytes.size(), sodium_base64_VARIANT_ORIGINAL);
  out.resize(std::strlen(out.c_str()));
  return out;
}

std::string key_id_text(const std::array<uint8_t, 8>& id) {
  std::string out;
  char buf[3];
  // Starts from the last byte, so the id bytes 01 02 03 04 05 06 07 08 print as
  // "0807060504030201".
  for (int i = 7; i >= 0; --i) {
    std::snprintf(buf, sizeof buf, "%02X", id[static_cast<std::size_t>(i)]);
    out += buf;
  }
  return out;
}

Result<MinisignPublicKey> parse_public_key(std::string_view file_text) {
  auto lines = lines_of(file_text);
  if (lines.size() < 2 || !lines[0].starts_with(kUntrustedPrefix))
    return Error("invalid public key: expected an untrusted comment line and a key line");
  auto bytes = base64_decode(lines[1]);
  if (!bytes) return std::move(bytes).error().context("invalid public key");
  // 42 bytes are 2 for the algorithm, 8 for the key id and 32 for the key. The size test also
  // makes the fixed-size copies below stay in bounds.
  if (bytes->size() != 42 || bytes->compare(0, 2, "Ed") != 0)
    return Error("invalid public key: unsupported key format");
  MinisignPublicKey key;
  std::memcpy(key.key_id.data(), bytes->data() + 2, 8);
  std::memcpy(key.key.data(), bytes->data() + 10, 32);
  return key;
}

Result<MinisignPublicKey> decode_public_key(std::string_view base64_text) {
  auto text = base64_decode(base64_text);
  if (!text) return std::move(text).error().context("invalid public key");
  return parse_public_key(*text);
}

Result<MinisignSignature> parse_signature(std::string_view file_text) {
  auto lines = lines_of(file_text);
  while (!lines.empty() && lines.back().empty()) lines.pop_back();
  if (lines.size() != 4 || !lines[0].starts_with(kUntrustedPrefix) || !lines[2].starts_with(kTrustedPrefix))
    return Error("invalid signature: expected four lines with an untrusted and a trusted comment");
  auto sig = base64_decode(lines[1]);
  if (!sig) return std::move(sig).error().context("invalid signature");
  // 74 bytes are 2 for the algorithm, 8 for the key id and 64 for the signature.
  if (sig->size() != 74) return Error("invalid signature: wrong length");
  MinisignSignature out;
  // The case of the second letter alone tells the two forms apart, and it decides later whether
  // the hash or the data itself is verified.
  if (sig->compare(0, 2, "ED") == 0) out.prehashed = true;
  else if (sig->compare(0, 2, "Ed") == 0) out.prehashed = false;
  else return Error("invalid signature: unsupported signature algorithm");
  std::memcpy(out.key_id.data(), sig->data() + 2, 8);
  std::memcpy(out.signature.data(), sig->data() + 10, 64);
  out.trusted_comment = std::string(lines[2].substr(kTrustedPrefix.size()));
  auto global = base64_decode(lines[3]);
  if (!global) return std::move(global).error().context("invalid signature");
  if (global->size() != 64) return Error("invalid signature: wrong global signature length");
  std::memcpy(out.global_signature.data(), global->data(), 64);
  return out;
}

Result<MinisignSignature> decode_signature(std::string_view base64_text) {
  auto text = base64_decode(base64_text);
  if (!text) return std::move(text).error().context("invalid signature");
  return parse_signature(*text);
}

namespace {

// Comparing ids first lets a signature by another key fail with a message naming both keys,
// instead of a bare verification failure.
Result<void> check_key(const MinisignPublicKey& key, const MinisignSignature& sig) {
  if (key.key_id != sig.key_id)
    return Error("the signature was made with key " + key_id_text(sig.key_id) + ", not with the trusted key " +
                 key_id_text(key.key_id));
  return ok();
}

// The signature over the data (or its hash) is good: what remains is the
// trusted comment's own signature.
Result<void> check_signed(int rc, const MinisignPublicKey& key, const MinisignSignature& sig) {
  if (rc != 0) return Error("signature verification failed");
  // The signed message is the 64 signature bytes followed directly by the comment without its
  // prefix, so a 20-byte comment gives 84 bytes. This ties the comment to this one signature.
  std::vector<uint8_t> global(sig.signature.begin(), sig.signature.end());
  global.insert(global.end(), sig.trusted_comment.begin(), sig.trusted_comment.end());
  if (crypto_sign_verify_detached(sig.global_signature.data(), global.data(), global.size(), key.key.data()) != 0)
    return Error("the trusted comment's signature does not match");
  return ok();
}

}  // namespace

Result<void> verify_minisign(const MinisignPublicKey& key, const MinisignSignature& sig,
                             std::span<const uint8_t> data) {
  ensure_sodium();
  if (auto r = check_key(key, sig); !r) return r;
  int rc = 0;
  if (sig.prehashed) {
    std::array<uint8_t, crypto_generichash_BYTES_MAX> hash{};
    // An unkeyed hash of the maximum length, 64 bytes, which is BLAKE2b-512. Another length would
    // give a different hash, not a shortened one, and no signature would match.
    crypto_generichash(hash.data(), hash.size(), data.data(), data.size(), nullptr, 0);
    rc = crypto_sign_verify_detached(sig.signature.data(), hash.data(), hash.size(), key.key.data());
  } else {
    rc = crypto_sign_verify_detached(sig.signature.data(), data.data(), data.size(), key.key.data());
  }
  return check_signed(rc, key, sig);
}

Result<void> verify_minisign_file(const MinisignPublicKey& key, const MinisignSignature& sig,
                                  const std::filesystem::path& path) {
  ensure_sodium();
  if (auto r = check_key(key, sig); !r) return r;
  if (!sig.prehashed) {
    // The older form signs the data itself, which the check needs whole.
    auto data = platform::read_whole_file(path);
    if (!data) return std::move(data).error();
    return verify_minisign(key, sig, *data);
  }
  crypto_generichash_state state;
  // Same length and no key, as in verify_minisign, so feeding the pieces in order gives the same
  // hash as one call over the whole data.
  crypto_generichash_init(&state, nullptr, 0, crypto_generichash_BYTES_MAX);
  auto read = platform::read_file_pieces(
      path, [&](std::span<const uint8_t> piece) { crypto_generichash_update(&state, piece.data(), piece.size()); });
  // A read error returns before the hash is finished, so a partly read file is reported as such
  // and not as a bad signature.
  if (!read) return std::move(read).error();
  std::array<uint8_t, crypto_generichash_BYTES_MAX> hash{};
  crypto_generichash_final(&state, hash.data(), hash.size());
  int rc = crypto_sign_verify_detached(sig.signature.data(), hash.data(), hash.size(), key.key.data());
  return check_signed(rc, key, sig);
}

}  // namespace talvo::updates
