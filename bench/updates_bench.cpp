// What an update costs locally: verifying an installer's signature (done
// twice before it runs), reading a feed document, and the state's JSON.
#include <benchmark/benchmark.h>
#include <sodium.h>

#include <vector>

#include "protocol/json/reader.hpp"
#include "updates/manifest.hpp"
#include "updates/minisign.hpp"
#include "updates/state.hpp"

using namespace talvo::updates;

namespace {

struct Signed {
  MinisignPublicKey key;
  MinisignSignature sig;
  std::vector<std::uint8_t> data;
};

// A key, an installer of `size` bytes and its prehashed signature.
Signed make_signed(std::size_t size) {
  if (sodium_init() < 0) std::abort();
  Signed s;
  std::array<std::uint8_t, 64> secret{};
  crypto_sign_keypair(s.key.key.data(), secret.data());
  s.sig.key_id = s.key.key_id = {1, 2, 3, 4, 5, 6, 7, 8};
  s.data.resize(size);
  randombytes_buf(s.data.data(), s.data.size());
  std::array<std::uint8_t, 64> hash{};
  crypto_generichash(hash.data(), hash.size(), s.data.data(), s.data.size(), nullptr, 0);
  crypto_sign_detached(s.sig.signature.data(), nullptr, hash.data(), hash.size(), secret.data());
  s.sig.trusted_comment = "timestamp:1\tversion:0.3.0";
  std::vector<std::uint8_t> global(s.sig.signature.begin(), s.sig.signature.end());
  global.insert(global.end(), s.sig.trusted_comment.begin(), s.sig.trusted_comment.end());
  crypto_sign_detached(s.sig.global_signature.data(), nullptr, global.data(), global.size(), secret.data());
  return s;
}

void BM_VerifyInstaller(benchmark::State& state) {
  auto s = make_signed(static_cast<std::size_t>(state.range(0)) << 20);
  for (auto _ : state) {
    auto r = verify_minisign(s.key, s.sig, s.data);
    if (!r) state.SkipWithError("verification failed");
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(s.data.size()));
}
BENCHMARK(BM_VerifyInstaller)->Arg(1)->Arg(64)->Unit(benchmark::kMillisecond);

void BM_ReadFeed(benchmark::State& state) {
  std::string doc = R"({"version":"v0.3.0","notes":"Correcciones y mejoras","pub_date":"2026-01-02T10:00:00Z","platforms":{)";
  for (int i = 0; i < 8; ++i)
    doc += "\"os" + std::to_string(i) + "-x86_64\":{\"url\":\"https://updates.talvo.es/a" + std::to_string(i) +
           ".run\",\"signature\":\"" + std::string(400, 'A') + "\"},";
  doc += R"("linux-x86_64-run":{"url":"https://updates.talvo.es/t.run","signature":"c2ln"}}})";
  for (auto _ : state) {
    auto raw = talvo::json::parse_raw(doc);
    auto m = read_manifest(*raw);
    benchmark::DoNotOptimize(m);
  }
}
BENCHMARK(BM_ReadFeed);

void BM_StateJson(benchmark::State& state) {
  UpdateState s = UpdateDownloading{"0.3.0", 0.4375};
  for (auto _ : state) benchmark::DoNotOptimize(to_text(s));
}
BENCHMARK(BM_StateJson);

}  // namespace

BENCHMARK_MAIN();
