// Figures for the settings work done on every tray refresh, notification,
// settings command and import: message lookup, catalogue lookup, the settings
// text round trip and normalisation.
#include <benchmark/benchmark.h>

#include "i18n/translate.hpp"
#include "settings/app_settings.hpp"
#include "settings/games_catalogue.hpp"
#include "settings/normalize.hpp"

namespace {

using namespace talvo;

// One iteration makes two lookups, one per language, so the reported time is for the pair.
void BM_TranslateHit(benchmark::State& state) {
  for (auto _ : state) {
    benchmark::DoNotOptimize(i18n::translate("en", "error.recorderRestarting"));
    benchmark::DoNotOptimize(i18n::translate("es", "tray.open"));
  }
}
BENCHMARK(BM_TranslateHit);

void BM_TranslateMiss(benchmark::State& state) {
  // One lookup per iteration, so halve the BM_TranslateHit time before comparing the two.
  for (auto _ : state) benchmark::DoNotOptimize(i18n::translate("es", "settings.discord"));
}
BENCHMARK(BM_TranslateMiss);

void BM_FindCatalogueGameLast(benchmark::State& state) {
  // Called once before timing, so that anything the catalogue does on first use stays out of the
  // lookup figure.
  settings::games_catalogue();
  for (auto _ : state) benchmark::DoNotOptimize(settings::find_catalogue_game("Age of Empires IV"));
}
BENCHMARK(BM_FindCatalogueGameLast);

void BM_FindCatalogueGameMiss(benchmark::State& state) {
  // Touched ahead of the loop for the same reason as in BM_FindCatalogueGameLast.
  settings::games_catalogue();
  for (auto _ : state) benchmark::DoNotOptimize(settings::find_catalogue_game("My Own Folder Of Clips"));
}
BENCHMARK(BM_FindCatalogueGameMiss);

void BM_CatalogueLoad(benchmark::State& state) {
  // A catalogue of a single game, so the figure is the fixed cost of a load and says little about
  // a long list.
  auto doc = std::string(R"([{"id":"a","name":"A","exes":["a.exe"]}])");
  for (auto _ : state) benchmark::DoNotOptimize(settings::load_games_catalogue(doc));
}
BENCHMARK(BM_CatalogueLoad);

void BM_SettingsWrite(benchmark::State& state) {
  auto s = settings::default_settings();
  s.library_folders = {"/home/a/Videos/Medal", "/home/a/Videos/NVIDIA", "/home/a/Videos/Captures"};
  std::string out;
  for (auto _ : state) {
    // Each write starts from an empty string, and clear() normally keeps the capacity, so later
    // iterations measure writing and not buffer growth.
    out.clear();
    benchmark::DoNotOptimize(settings::write_settings_json(s, out));
  }
}
BENCHMARK(BM_SettingsWrite);

void BM_SettingsParse(benchmark::State& state) {
  auto s = settings::default_settings();
  s.library_folders = {"/home/a/Videos/Medal", "/home/a/Videos/NVIDIA", "/home/a/Videos/Captures"};
  // The input is the serialiser's own output, made outside the loop; value() insists that writing
  // it succeeded.
  auto text = settings::settings_to_json(s).value();
  for (auto _ : state) benchmark::DoNotOptimize(settings::parse_settings(text));
}
BENCHMARK(BM_SettingsParse);

void BM_Normalize(benchmark::State& state) {
  auto s = settings::default_settings();
  // Two of the folders differ only in the case of one letter, unlike the lists in the write and
  // parse benchmarks, so the folder comparison meets a near-duplicate.
  s.library_folders = {"/home/a/Videos/Medal", "/home/a/Videos/medal", "/home/a/Videos/Captures"};
  for (auto _ : state) benchmark::DoNotOptimize(settings::normalize_settings(s));
}
BENCHMARK(BM_Normalize);

}  // namespace

BENCHMARK_MAIN();
