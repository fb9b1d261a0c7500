// The editor's byte paths on a temporary file: an export written in 8 MiB
// positioned chunks (the page's chunk size) through an export session, and
// the same file read back through a media handle in 8 MiB reads. Prints
// throughput in MiB/s (bytes_per_second).

#include <benchmark/benchmark.h>

#include <stdlib.h>
#include <unistd.h>

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "editor/editor_state.hpp"
#include "editor/export_files.hpp"
#include "editor/media_access.hpp"
#include "platform/file.hpp"

namespace editor = talvo::editor;

namespace {

constexpr std::size_t kChunk = 8u << 20;
constexpr std::size_t kChunks = 16;  // 128 MiB per export

std::filesystem::path temp_folder() {
  std::string pattern = (std::filesystem::temp_directory_path() / "talvo-bench-XXXXXX").string();
  if (!::mkdtemp(pattern.data())) std::abort();
  return pattern;
}

void BM_ExportWriteChunks(benchmark::State& st) {
  auto dir = temp_folder();
  std::vector<uint8_t> chunk(kChunk, 0x5a);
  editor::EditorState state;
  for (auto _ : st) {
    auto ticket = editor::begin_export(state, dir, "bench", "es");
    if (!ticket) {
      st.SkipWithError(ticket.error().to_string().c_str());
      break;
    }
    auto session = state.find_export(ticket->id);
    for (std::size_t i = 0; i < kChunks; ++i) (void)editor::write_chunk(*session, chunk, i * kChunk);
    editor::abort_export(state, ticket->id);
  }
  st.SetBytesProcessed(static_cast<int64_t>(st.iterations() * kChunk * kChunks));
  std::filesystem::remove_all(dir);
}
BENCHMARK(BM_ExportWriteChunks)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_MediaRead(benchmark::State& st) {
  auto dir = temp_folder();
  auto path = dir / "clip.mp4";
  {
    auto file = talvo::platform::File::create_truncate(path);
    std::vector<uint8_t> chunk(kChunk, 0x5a);
    for (std::size_t i = 0; i < kChunks; ++i) (void)file->write_at(i * kChunk, chunk);
  }
  auto file = talvo::platform::File::open_read(path);
  for (auto _ : st) {
    for (std::size_t i = 0; i < kChunks; ++i) {
      auto bytes = editor::read_media(*file, i * kChunk, kChunk);
      benchmark::DoNotOptimize(bytes);
    }
  }
  st.SetBytesProcessed(static_cast<int64_t>(st.iterations() * kChunk * kChunks));
  std::filesystem::remove_all(dir);
}
BENCHMARK(BM_MediaRead)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
