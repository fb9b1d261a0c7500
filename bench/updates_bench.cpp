// What an update costs locally: verifying an installer's signature (done
// twice before it runs), downloading a large installer that announces no
// length (the process's peak memory beside it), reading a feed document, and
// the state's JSON.
#include <arpa/inet.h>
#include <benchmark/benchmark.h>
#include <netinet/in.h>
#include <sodium.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <span>
#include <string>
#include <thread>
#include <vector>

#include "protocol/json/reader.hpp"
#include "updates/updater.hpp"
#include "updates/manifest.hpp"
#include "updates/minisign.hpp"
#include "updates/state.hpp"

using namespace talvo::updates;

namespace {

// The three things verify_minisign() takes, kept together so that the key, signature and data
// always belong to each other.
struct Signed {
  MinisignPublicKey key;
  MinisignSignature sig;
  std::vector<std::uint8_t> data;
};

// A key, an installer of `size` bytes and its prehashed signature.
Signed make_signed(std::size_t size) {
  // sodium_init() returns 1 when the library is already initialised, so only a negative result is
  // a failure.
  if (sodium_init() < 0) std::abort();
  Signed s;
  std::array<std::uint8_t, 64> secret{};
  crypto_sign_keypair(s.key.key.data(), secret.data());
  // Minisign matches a signature to its key by this id, so both must carry the same one.
  s.sig.key_id = s.key.key_id = {1, 2, 3, 4, 5, 6, 7, 8};
  s.data.resize(size);
  randombytes_buf(s.data.data(), s.data.size());
  // The signature covers this 64-byte BLAKE2b hash and not the data itself, which is what makes it
  // prehashed.
  std::array<std::uint8_t, 64> hash{};
  crypto_generichash(hash.data(), hash.size(), s.data.data(), s.data.size(), nullptr, 0);
  crypto_sign_detached(s.sig.signature.data(), nullptr, hash.data(), hash.size(), secret.data());
  s.sig.trusted_comment = "timestamp:1\tversion:0.3.0";
  // The global signature covers the 64 signature bytes followed by the trusted comment, here 64 +
  // 25 = 89 bytes, so neither can be changed or swapped alone.
  std::vector<std::uint8_t> global(s.sig.signature.begin(), s.sig.signature.end());
  global.insert(global.end(), s.sig.trusted_comment.begin(), s.sig.trusted_comment.end());
  crypto_sign_detached(s.sig.global_signature.data(), nullptr, global.data(), global.size(), secret.data());
  return s;
}

void BM_VerifyInstaller(benchmark::State& state) {
  // The argument is in MiB: 64 << 20 is 67108864 bytes. The key and signature are made before the
  // loop, so only verification is timed.
  auto s = make_signed(static_cast<std::size_t>(state.range(0)) << 20);
  for (auto _ : state) {
    auto r = verify_minisign(s.key, s.sig, s.data);
    if (!r) state.SkipWithError("verification failed");
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(s.data.size()));
}
BENCHMARK(BM_VerifyInstaller)->Arg(1)->Arg(64)->Unit(benchmark::kMillisecond);

// The process's peak resident memory so far, in KiB.
long peak_rss_kib() {
  std::ifstream in("/proc/self/status");
  std::string line;
  // Skips the six characters of the label; atol() passes over the blanks and stops at the unit, so
  // "VmHWM:   2048 kB" gives 2048.
  while (std::getline(in, line))
    if (line.rfind("VmHWM:", 0) == 0) return std::atol(line.c_str() + 6);
  // Reached when the file cannot be read or has no such line.
  return 0;
}

// Encodes a whole multi-line key or signature text once more, into one string without line breaks.
// The payload lines inside it are already base64.
std::string file_base64(const std::string& text) {
  return base64_encode(std::span<const std::uint8_t>(reinterpret_cast<const std::uint8_t*>(text.data()), text.size()));
}

// An installer of `mib` MiB made of one repeated MiB, served once over
// loopback without a Content-Length, with its signature and key as a feed
// carries them. Nothing of it is held whole: the bytes are written as sent.
struct StreamedInstaller {
  // The only installer bytes held in memory; the hash and the reply both go over this block `mib`
  // times.
  std::vector<std::uint8_t> block = std::vector<std::uint8_t>(1u << 20);
  std::size_t mib;
  int listener = -1;
  int port = 0;
  std::string pubkey, signature;

  explicit StreamedInstaller(std::size_t size_mib) : mib(size_mib) {
    if (sodium_init() < 0) std::abort();
    randombytes_buf(block.data(), block.size());
    std::array<std::uint8_t, 32> pk{};
    std::array<std::uint8_t, 64> sk{};
    crypto_sign_keypair(pk.data(), sk.data());
    std::array<std::uint8_t, 8> id{1, 2, 3, 4, 5, 6, 7, 8};
    // Hashing the block `mib` times in sequence gives the same result as hashing the whole
    // installer at once, so 256 MiB can be signed while holding one.
    crypto_generichash_state h;
    // The output length given here must equal the one passed to the final call; both are 64 bytes.
    crypto_generichash_init(&h, nullptr, 0, crypto_generichash_BYTES_MAX);
    for (std::size_t i = 0; i < mib; ++i) crypto_generichash_update(&h, block.data(), block.size());
    std::array<std::uint8_t, 64> hash{}, sig{}, global{};
    crypto_generichash_final(&h, hash.data(), hash.size());
    crypto_sign_detached(sig.data(), nullptr, hash.data(), hash.size(), sk.data());
    std::string comment = "timestamp:1\tversion:0.3.0";
    std::vector<std::uint8_t> g(sig.begin(), sig.end());
    g.insert(g.end(), comment.begin(), comment.end());
    crypto_sign_detached(global.data(), nullptr, g.data(), g.size(), sk.data());
    // The two-letter tags open the binary payloads: "Ed" for the key and "ED" for a prehashed
    // signature. With the 8-byte id they make 2 + 8 + 32 = 42 bytes for the key and 2 + 8 + 64 =
    // 74 for the signature.
    std::vector<std::uint8_t> key_line{'E', 'd'}, sig_line{'E', 'D'};
    key_line.insert(key_line.end(), id.begin(), id.end());
    key_line.insert(key_line.end(), pk.begin(), pk.end());
    sig_line.insert(sig_line.end(), id.begin(), id.end());
    sig_line.insert(sig_line.end(), sig.begin(), sig.end());
    pubkey = file_base64("untrusted comment: bench\n" + base64_encode(key_line) + "\n");
    // Four lines in minisign's order: untrusted comment, signature, trusted comment, global
    // signature. The comment must be the very text signed above, or the global signature no longer
    // matches.
    signature = file_base64("untrusted comment: bench\n" + base64_encode(sig_line) + "\ntrusted comment: " + comment +
                            "\n" + base64_encode(global) + "\n");
    listener = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    // The zeroed port asks the kernel for any free one; getsockname() below reads back which it
    // chose.
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof addr;
    // Listening from the constructor on lets a client connect before serve_once() reaches
    // accept4(); the connection waits in the queue.
    if (::bind(listener, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 || ::listen(listener, 4) != 0) std::abort();
    ::getsockname(listener, reinterpret_cast<sockaddr*>(&addr), &len);
    port = ntohs(addr.sin_port);
  }
  ~StreamedInstaller() { ::close(listener); }

  // Answers one request, then returns.
  void serve_once() {
    int fd = ::accept4(listener, nullptr, nullptr, SOCK_CLOEXEC);
    if (fd < 0) return;
    char buf[4096];
    std::string request;
    // Searches all the text received so far, so a blank line split between two reads is still
    // found. A closed connection or an error ends the wait too.
    while (request.find("\r\n\r\n") == std::string::npos) {
      ssize_t n = ::recv(fd, buf, sizeof buf, 0);
      if (n <= 0) break;
      request.append(buf, static_cast<std::size_t>(n));
    }
    // send() may take only part of the buffer, so the rest is sent again from where it stopped.
    // MSG_NOSIGNAL turns a client that hung up into an error return; otherwise SIGPIPE would end
    // the process.
    auto send_all = [fd](const void* data, std::size_t size) {
      auto* p = static_cast<const char*>(data);
      while (size > 0) {
        ssize_t n = ::send(fd, p, size, MSG_NOSIGNAL);
        if (n <= 0) return false;
        p += n;
        size -= static_cast<std::size_t>(n);
      }
      return true;
    };
    // With no length announced, closing the socket is what marks the end of the body.
    std::string head = "HTTP/1.1 200 OK\r\nConnection: close\r\n\r\n";
    bool ok = send_all(head.data(), head.size());
    // Stops at the first failed send, so a client that gives up early does not keep the thread
    // busy.
    for (std::size_t i = 0; ok && i < mib; ++i) ok = send_all(block.data(), block.size());
    ::close(fd);
  }

  UpdateRecord record() const {
    UpdaterConfig config;
    config.pubkey = pubkey;
    config.allow_loopback_http = true;
    // 1 TiB, far above the 256 MiB the benchmark sends, so the size cap plays no part.
    config.max_installer_bytes = 1ull << 40;
    return UpdateRecord{"0.3.0", std::nullopt, std::nullopt, "http://127.0.0.1:" + std::to_string(port) + "/i.run",
                        signature, config};
  }
};

// A large installer without a length: the download goes to a private file as
// it arrives, so the process's peak memory barely moves. The growth of the
// peak (VmHWM) over the first run is the figure.
void BM_DownloadWithoutLength(benchmark::State& state) {
  StreamedInstaller installer(static_cast<std::size_t>(state.range(0)));
  // Read after the installer is built, so its block and the signing are already in the baseline.
  // The peak never falls, so the growth cannot be negative.
  long before = peak_rss_kib();
  for (auto _ : state) {
    // Serving needs its own thread because the download blocks this one. It is joined before the
    // next iteration, so one request is answered at a time.
    std::thread server([&] { installer.serve_once(); });
    auto file = Updater::download(installer.record(), {}, {});
    server.join();
    // The shift binds tighter than the comparison: the size must be exactly 256 << 20 = 268435456
    // bytes, which also catches a body cut short.
    if (!file || file->size() != installer.mib << 20) state.SkipWithError("download failed");
  }
  state.counters["peak_rss_growth_MiB"] = static_cast<double>(peak_rss_kib() - before) / 1024.0;
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(installer.mib << 20));
}
// The count is fixed at two because each iteration moves the full 256 MiB.
BENCHMARK(BM_DownloadWithoutLength)->Arg(256)->Unit(benchmark::kMillisecond)->Iterations(2);

void BM_ReadFeed(benchmark::State& state) {
  // Eight entries with 400-character signatures come first, each ending in a comma; the entry
  // appended last has none and closes the document, so it must stay last.
  std::string doc = R"({"version":"v0.3.0","notes":"Correcciones y mejoras","pub_date":"2026-01-02T10:00:00Z","platforms":{)";
  for (int i = 0; i < 8; ++i)
    doc += "\"os" + std::to_string(i) + "-x86_64\":{\"url\":\"https://updates.talvo.es/a" + std::to_string(i) +
           ".run\",\"signature\":\"" + std::string(400, 'A') + "\"},";
  doc += R"("linux-x86_64-run":{"url":"https://updates.talvo.es/t.run","signature":"c2ln"}}})";
  for (auto _ : state) {
    // Parsing the text is inside the loop, so the figure covers both the JSON and the manifest
    // reading.
    auto raw = talvo::json::parse_raw(doc);
    auto m = read_manifest(*raw);
    benchmark::DoNotOptimize(m);
  }
}
BENCHMARK(BM_ReadFeed);

void BM_StateJson(benchmark::State& state) {
  // 0.4375 is 7/16, exact in binary, so its decimal form is short.
  UpdateState s = UpdateDownloading{"0.3.0", 0.4375};
  for (auto _ : state) benchmark::DoNotOptimize(to_text(s));
}
BENCHMARK(BM_StateJson);

}  // namespace

BENCHMARK_MAIN();
