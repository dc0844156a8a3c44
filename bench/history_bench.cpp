// Snapshot history on a large document: 1024 plots of 1 KiB and a 1 MiB output text.
#include <benchmark/benchmark.h>

#include "core/history.hpp"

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

}  // namespace
}  // namespace qm
