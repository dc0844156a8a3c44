// The whole per-frame update, headless, on a large document: 1024 plots of about 1 KiB and a
// 1 MiB output text, mostly Japanese, drawn with the installed Japanese font.
#include <benchmark/benchmark.h>

#include <string>

#include "support/frame_driver.hpp"

namespace qm {
namespace {

// About `bytes` of Japanese prose in lines of 40 characters.
std::string japanese_text(std::size_t bytes) {
  static const std::string line =
      "吾輩は猫である。名前はまだ無い。どこで生れたかとんと見当がつかぬ。何でも薄暗いじめじめした所"
      "で\n";
  std::string text;
  while (text.size() + line.size() <= bytes) text += line;
  return text;
}

EditorApp large_document() {
  EditorApp app;
  app.plots.clear();
  const std::string plot = japanese_text(1024);
  for (std::uint64_t id = 0; id < MAX_PLOTS; ++id) app.plots.push_back({id, plot});
  app.composed_text = japanese_text(1 << 20);
  app.next_id = MAX_PLOTS;
  return app;
}

// A driver over the large document with the Japanese font installed and the layout settled.
struct Bench {
  EditorApp app = large_document();
  testing::FrameDriver driver{app};

  Bench() {
    driver.fonts().install(FontChoice::YuGothic);
    driver.frames(3);
  }
};

void BM_IdleFrame(benchmark::State& state) {
  Bench bench;
  for (auto _ : state) bench.driver.frame();
}
BENCHMARK(BM_IdleFrame)->Unit(benchmark::kMillisecond);

// One character typed per frame into a field that holds the keyboard.
void typing_frames(benchmark::State& state, const char* field) {
  Bench bench;
  if (!bench.driver.click(field)) {
    state.SkipWithError("field not found");
    return;
  }
  bench.driver.frame();
  for (auto _ : state) {
    bench.driver.type("あ");
    bench.driver.frame();
  }
}

void BM_TypingInPlotField(benchmark::State& state) { typing_frames(state, "##plot_field_0"); }
BENCHMARK(BM_TypingInPlotField)->Unit(benchmark::kMillisecond);

void BM_TypingInOutputField(benchmark::State& state) { typing_frames(state, "##output_field"); }
BENCHMARK(BM_TypingInOutputField)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace qm
