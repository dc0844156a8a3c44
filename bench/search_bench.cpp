// Search and replace-all over a 10 MiB document that is mostly Japanese, with a two-character
// search string that occurs about once in every hundred bytes.
#include <benchmark/benchmark.h>

#include <array>
#include <cstdint>
#include <string_view>

#include "commands/search.hpp"

namespace qm {
namespace {

constexpr std::size_t DOCUMENT_BYTES = std::size_t{10} << 20;
constexpr std::size_t PLOT_COUNT = 64;

constexpr std::array<std::string_view, 8> SENTENCES = {
    "彼女はゆっくりと扉を開けて、静かな部屋に入った。",
    "窓の外では雨が降り続いていた。",
    "「まだ間に合うかもしれない」と彼は言った。",
    "古い手紙には、見覚えのない名前が書かれていた。",
    "二人は駅まで歩いて、最後の電車を待った。",
    "Chapter 3: The Letter\n",
    "その夜、町の灯りはいつもより少なかった。\n",
    "彼は振り返って、誰もいない通りを見つめた。",
};

// Sentences in a fixed pseudo-random order until `bytes` are reached.
std::string story(std::size_t bytes, std::uint32_t seed) {
  std::string text;
  text.reserve(bytes + 128);
  while (text.size() < bytes) {
    seed = seed * 1664525u + 1013904223u;
    text += SENTENCES[(seed >> 16) % SENTENCES.size()];
    if ((seed >> 8) % 5 == 0) text += '\n';
  }
  return text;
}

// Half of the bytes in PLOT_COUNT plots, the other half in the output text.
EditorApp large_document() {
  EditorApp app;
  app.plots.clear();
  for (std::uint64_t id = 0; id < PLOT_COUNT; ++id)
    app.plots.push_back(
        {id, story(DOCUMENT_BYTES / 2 / PLOT_COUNT, static_cast<std::uint32_t>(id))});
  app.composed_text = story(DOCUMENT_BYTES / 2, 99);
  app.search_text = "った";
  return app;
}

std::int64_t document_bytes(const EditorApp& app) {
  std::size_t bytes = app.composed_text.size();
  for (const auto& plot : app.plots) bytes += plot.text.size();
  return static_cast<std::int64_t>(bytes);
}

void BM_SearchCount(benchmark::State& state) {
  EditorApp app = large_document();
  for (auto _ : state) {
    run_search(app);
    benchmark::DoNotOptimize(app.search_matches.data());
  }
  state.counters["matches"] = static_cast<double>(app.search_matches.size());
  state.SetBytesProcessed(state.iterations() * document_bytes(app));
}
BENCHMARK(BM_SearchCount)->Unit(benchmark::kMillisecond);

// Each replace-all runs on a fresh copy, made outside the timing; the snapshot it pushes is
// part of the cost. A replacement as long as the search string rewrites the texts where they
// are, a longer one makes new ones.
void BM_SearchReplaceAll(benchmark::State& state, std::string_view replacement) {
  EditorApp original = large_document();
  original.replace_text = replacement;
  for (auto _ : state) {
    state.PauseTiming();
    EditorApp app = original;
    state.ResumeTiming();
    replace_all(app);
    benchmark::DoNotOptimize(app.composed_text.data());
    state.PauseTiming();
    app = EditorApp{};
    state.ResumeTiming();
  }
  state.SetBytesProcessed(state.iterations() * document_bytes(original));
}
BENCHMARK_CAPTURE(BM_SearchReplaceAll, same_length, "てた")->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_SearchReplaceAll, longer, "たった")->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace qm
