// Minisign signatures: generated here with libsodium, and once with the minisign tool.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "support/minisign_signer.hpp"
#include "updates/config.hpp"
#include "updates/minisign.hpp"

using namespace talvo;
using namespace talvo::updates;
using talvo::testing::bytes_of;
using talvo::testing::SigningKey;

namespace {
// The steps run in the order key, signature, verification, and the first failure is returned. The
// error text therefore tells which step refused the input, which the cases below rely on.
Result<void> check(const std::string& pub_b64, const std::string& sig_b64, std::string_view data) {
  auto key = decode_public_key(pub_b64);
  if (!key) return std::move(key).error();
  auto sig = decode_signature(sig_b64);
  if (!sig) return std::move(sig).error();
  return verify_minisign(*key, *sig, bytes_of(data));
}
}  // namespace

TEST(Minisign, AcceptsBothAlgorithms) {
  auto key = SigningKey::generate();
  // One key signs in both modes, and decoding must recover which mode was used. The tab inside the
  // trusted comment has to survive too.
  for (bool prehashed : {true, false}) {
    SCOPED_TRACE(prehashed);
    auto sig = key.sign_base64(bytes_of("installer bytes"), "timestamp:1\tversion:1.0.0", prehashed);
    auto r = check(key.public_base64(), sig, "installer bytes");
    EXPECT_TRUE(r) << r.error().to_string();
    auto parsed = decode_signature(sig);
    ASSERT_TRUE(parsed);
    EXPECT_EQ(parsed->prehashed, prehashed);
    EXPECT_EQ(parsed->trusted_comment, "timestamp:1\tversion:1.0.0");
  }
}

TEST(Minisign, RefusesTamperedDataKeysAndComments) {
  auto key = SigningKey::generate();
  auto other = SigningKey::generate();
  auto same_id = SigningKey::generate();
  // A different key pair carrying the first key's id gets past the comparison of ids, so the
  // refusal has to come from the signature check itself.
  same_id.key_id = key.key_id;
  std::string data = "installer bytes";
  auto good = key.sign(bytes_of(data), "version:1.0.0");

  // A trusted comment changed after signing.
  std::string forged = good;
  // The count 13 is the length of "version:1.0.0", so the text keeps its size and nothing but the
  // version digits change.
  forged.replace(forged.find("version:1.0.0"), 13, "version:9.9.9");

  // Each case spoils one input and leaves the rest valid, so the expected message belongs to that
  // input alone. A signature travels as Base64 around its whole multi-line text, which is why the
  // altered texts are encoded again here.
  struct Case { std::string name, pub, sig, data, error; } cases[] = {
      {"tampered data", key.public_base64(), base64_encode(bytes_of(good)), data + "!", "signature verification failed"},
      {"other key", other.public_base64(), base64_encode(bytes_of(good)), data,
       "the signature was made with key " + key_id_text(key.key_id) + ", not with the trusted key " +
           key_id_text(other.key_id)},
      {"same id, other key", same_id.public_base64(), base64_encode(bytes_of(good)), data,
       "signature verification failed"},
      {"forged comment", key.public_base64(), base64_encode(bytes_of(forged)), data,
       "the trusted comment's signature does not match"},
      {"not base64", key.public_base64(), "!!!", data, "invalid signature: invalid Base64 encoding"},
      {"three lines", key.public_base64(), base64_encode(bytes_of("untrusted comment: x\nAAAA\ntrusted comment: y\n")),
       data, "invalid signature: expected four lines with an untrusted and a trusted comment"},
      {"bad public key", base64_encode(bytes_of("untrusted comment: k\nAAAA\n")), base64_encode(bytes_of(good)), data,
       "invalid public key: unsupported key format"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto r = check(c.pub, c.sig, c.data);
    // The next line reads the error, which exists only when the check failed.
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().to_string(), c.error);
  }
}

TEST(Minisign, ShippedKeyDecodes) {
  // Checks that the built-in constant has a readable format; it does not show which signing key it
  // belongs to.
  auto key = decode_public_key(kUpdatePublicKey);
  ASSERT_TRUE(key) << key.error().to_string();
}

// The minisign tool signs, we verify: both sides read the same format.
TEST(Minisign, VerifiesWhatTheMinisignToolSigns) {
  // A command that succeeds makes std::system return 0. Machines without the tool skip the test
  // instead of failing it.
  if (std::system("command -v minisign >/dev/null 2>&1") != 0) GTEST_SKIP() << "the minisign tool is not installed";
  // The process id in the name keeps test runs that overlap from sharing a directory.
  auto dir = std::filesystem::temp_directory_path() / ("talvo-minisign-" + std::to_string(::getpid()));
  std::filesystem::create_directories(dir);
  auto file = dir / "installer.run";
  // The temporary stream is destroyed at the end of this statement, which flushes and closes the
  // file before the tool reads it.
  std::ofstream(file) << "#!/bin/sh\necho hi\n";
  // -W makes a key without a password, so the tool does not stop to ask for one. The signature
  // lands beside the file as installer.run.minisig.
  std::string cmd = "cd '" + dir.string() + "' && minisign -G -W -p pub -s sec >/dev/null 2>&1 && " +
                    "minisign -S -s sec -m installer.run -t 'timestamp:1\tversion:0.3.0' >/dev/null 2>&1";
  ASSERT_EQ(std::system(cmd.c_str()), 0);
  auto slurp = [](const std::filesystem::path& p) {
    std::ifstream in(p);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
  };
  // The tool writes plain text files, so the parse functions are used here and not the decode
  // functions, which expect Base64 around that text.
  auto key = parse_public_key(slurp(dir / "pub"));
  auto sig = parse_signature(slurp(dir / "installer.run.minisig"));
  ASSERT_TRUE(key && sig);
  EXPECT_TRUE(sig->prehashed);
  EXPECT_EQ(sig->trusted_comment, "timestamp:1\tversion:0.3.0");
  std::string data = slurp(file);
  EXPECT_TRUE(verify_minisign(*key, *sig, bytes_of(data)));
  // One added space must be enough to break the signature.
  EXPECT_FALSE(verify_minisign(*key, *sig, bytes_of(data + " ")));
  std::filesystem::remove_all(dir);
}
