// Serving the page from the compiled asset table: lookup plus decompression of
// the page shell and of the largest asset (the main module).
#include <benchmark/benchmark.h>

#include <algorithm>

#include "app_context/asset_table.hpp"

namespace {

// Finds the entry whose stored data is biggest, or null when the table has no entries. Stored size
// decides, not the size of the resolved bytes, and the first of equals wins.
const app_context::AssetEntry* largest() {
  const auto& entries = app_context::embedded_assets().entries;
  const auto it = std::max_element(entries.begin(), entries.end(), [](const auto& a, const auto& b) {
    return a.data.size() < b.data.size();
  });
  // For an empty range max_element returns end(), which must not be dereferenced.
  return it == entries.end() ? nullptr : &*it;
}

void BM_ServeLargestAsset(benchmark::State& state) {
  const auto* entry = largest();
  if (entry == nullptr) {
    state.SkipWithError("built without a front end");
    return;
  }
  // The path is joined to the origin with no separator, so it has to bring its own leading slash.
  const std::string url = "tessiro://localhost" + std::string(entry->path);
  std::size_t bytes = 0;
  for (auto _ : state) {
    auto r = app_context::resolve_asset_request(app_context::embedded_assets(), url, "tessiro://localhost");
    // Kept outside the loop so that the counter can report the resolved size afterwards.
    bytes = r->bytes.size();
    benchmark::DoNotOptimize(r);
  }
  state.SetLabel(std::string(entry->path));
  state.counters["bytes"] = static_cast<double>(bytes);
}
BENCHMARK(BM_ServeLargestAsset)->Unit(benchmark::kMillisecond);

void BM_ServePageShell(benchmark::State& state) {
  for (auto _ : state) {
    auto r = app_context::resolve_asset_request(app_context::embedded_assets(), "tessiro://localhost/",
                                                "tessiro://localhost");
    benchmark::DoNotOptimize(r);
  }
}
BENCHMARK(BM_ServePageShell)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
