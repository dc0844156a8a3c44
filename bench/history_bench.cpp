// Snapshot history on large documents: 1024 plots of 1 KiB and a 1 MiB output text for the plain
// push, undo and redo; 1000 plots making 10 MiB for the memory a session of generations leaves.
#include <benchmark/benchmark.h>

#include <string>
#include <unordered_set>

#include "commands/generate.hpp"
#include "core/history.hpp"
#include "recovery/copy_buffers.hpp"

namespace qm {
namespace {

EditorApp large_document() {
  EditorApp app;
  app.plots.clear();
  for (std::uint64_t id = 0; id < 1024; ++id) app.plots.push_back({id, std::string(1024, 'p')});
  app.composed_text.assign(1 << 20, 'o');
  return app;
}

// One push with both histories full, as in a long editing session.
void BM_PushSnapshot(benchmark::State& state) {
  EditorApp app = large_document();
  for (std::size_t i = 0; i < HISTORY_LIMIT; ++i) push_snapshot(app);
  for (auto _ : state) {
    push_snapshot(app);
    benchmark::DoNotOptimize(app.undo_stack.back().plots.data());
  }
  state.SetBytesProcessed(state.iterations() * (2 << 20));
}
BENCHMARK(BM_PushSnapshot);

// Undo followed by redo, so that the histories keep their depth between iterations.
void BM_UndoRedo(benchmark::State& state) {
  EditorApp app = large_document();
  for (std::size_t i = 0; i < HISTORY_LIMIT; ++i) push_snapshot(app);
  for (auto _ : state) {
    undo(app);
    redo(app);
    benchmark::DoNotOptimize(app.plots.data());
  }
}
BENCHMARK(BM_UndoRedo);

// What a frame pays to hand the document over for its recovery copy after typing into a 10 MiB
// output text beside 1024 plots: the output is copied into the buffer the last copy's writer let
// go of, the plots' buffers are shared.
void BM_RecoveryHandOverAfterTyping(benchmark::State& state) {
  EditorApp app = large_document();
  app.composed_text.assign(std::size_t{10} << 20, 'o');
  name_texts(app);
  CopyBuffers buffers;
  RecoveryState held = recovery_state(app, buffers, WriterState::Idle);
  for (auto _ : state) {
    state.PauseTiming();
    held = RecoveryState();
    app.composed_text[app.composed_text.size() / 2] ^= 1;
    mark_changed(app, app.composed_version);
    state.ResumeTiming();
    held = recovery_state(app, buffers, WriterState::Idle);
    benchmark::DoNotOptimize(held.document.composed_text.bytes.get());
  }
  state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(app.composed_text.size()));
}
BENCHMARK(BM_RecoveryHandOverAfterTyping)->Unit(benchmark::kMillisecond);

constexpr std::size_t GENERATIONS = 100;

// 10 MiB of plot text in 1000 plots, each a different Japanese sentence over and over.
EditorApp ten_mebibyte_document() {
  static const std::string SENTENCE = "雨の夜、彼女は駅の灯りを背にして手紙を読み返した。\n";
  constexpr std::size_t PLOTS = 1000;
  constexpr std::size_t PLOT_BYTES = (std::size_t{10} << 20) / PLOTS;
  EditorApp app = make_editor_app(AppSettings{});
  app.plots.clear();
  for (std::uint64_t id = 0; id < PLOTS; ++id) {
    std::string text = "第" + std::to_string(id) + "場\n";
    while (text.size() + SENTENCE.size() <= PLOT_BYTES) text += SENTENCE;
    app.plots.push_back({id, std::move(text)});
  }
  app.next_id = PLOTS;
  name_texts(app);
  return app;
}

// The bytes of the text buffers the histories hold, each once: what they cost in memory.
std::size_t held_text_bytes(const EditorApp& app) {
  std::unordered_set<const std::string*> seen;
  std::size_t bytes = 0;
  const auto count = [&](const FrozenText& text) {
    if (text.bytes && seen.insert(text.bytes.get()).second) bytes += text.bytes->size();
  };
  for (const auto* history : {&app.undo_stack, &app.redo_stack})
    for (const HistorySnapshot& entry : *history) {
      for (const FrozenPlot& plot : entry.plots) count(plot.text);
      count(entry.composed_text);
    }
  return bytes;
}

// A hundred generations of an unchanged 10 MiB document. The counters give what the histories
// then hold: all their text buffers, and those beyond the live document's (what the bound limits).
void BM_HundredGenerations(benchmark::State& state) {
  std::size_t held = 0;
  std::size_t beyond_live = 0;
  for (auto _ : state) {
    state.PauseTiming();
    EditorApp app = ten_mebibyte_document();
    state.ResumeTiming();
    for (std::size_t i = 0; i < GENERATIONS; ++i) generate_document(app);
    state.PauseTiming();
    held = held_text_bytes(app);
    beyond_live = history_text_bytes(app);
    app = EditorApp{};
    state.ResumeTiming();
  }
  using benchmark::Counter;
  state.counters["held_bytes"] =
      Counter(static_cast<double>(held), Counter::kDefaults, Counter::OneK::kIs1024);
  state.counters["beyond_live_bytes"] =
      Counter(static_cast<double>(beyond_live), Counter::kDefaults, Counter::OneK::kIs1024);
}
BENCHMARK(BM_HundredGenerations)->Unit(benchmark::kMillisecond);

// One push on that document after a hundred generations, the oldest entry going each time: with
// nothing changed, and with one plot typed into since the last push.
void BM_PushAfterGenerations(benchmark::State& state) {
  const bool typed = state.range(0) != 0;
  EditorApp app = ten_mebibyte_document();
  for (std::size_t i = 0; i < GENERATIONS; ++i) generate_document(app);
  std::size_t plot = 0;
  for (auto _ : state) {
    if (typed) mark_changed(app, app.plots[plot++ % app.plots.size()].version);
    push_snapshot(app);
    benchmark::DoNotOptimize(app.undo_stack.back().plots.data());
  }
}
BENCHMARK(BM_PushAfterGenerations)->ArgName("typed")->Arg(0)->Arg(1);

}  // namespace
}  // namespace qm
