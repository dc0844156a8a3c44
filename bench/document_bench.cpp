// Saving and loading a 10 MiB document: 1024 plots of 3 KiB and a 7 MiB output text, mostly
// Japanese with line feeds and quotes that the file escapes.
#include <benchmark/benchmark.h>
#include <stdlib.h>

#include <cstdint>
#include <filesystem>
#include <string>

#include "document/document_file.hpp"

namespace qm {
namespace {

namespace fs = std::filesystem;

// Appends whole copies of PARAGRAPH until the text holds at least `bytes`, so it can overshoot by
// almost one paragraph.
std::string japanese_text(std::size_t bytes) {
  static const std::string PARAGRAPH =
      "彼女は静かに扉を開けた。「誰かいるの？」と声をかけたが、返事はなかった。"
      "廊下の奥で時計が三つ鳴り、窓の外では雨が降り続いている。\n"
      "Chapter 3: \"the door\"\tdraft 2\n";
  std::string text;
  // Reserving one extra paragraph covers that overshoot without a second allocation.
  text.reserve(bytes + PARAGRAPH.size());
  while (text.size() < bytes) text += PARAGRAPH;
  return text;
}

EditorApp large_document() {
  EditorApp app;
  // Drops whatever plots a default EditorApp starts with, so exactly MAX_PLOTS follow.
  app.plots.clear();
  for (std::uint64_t id = 0; id < MAX_PLOTS; ++id) {
    app.plots.push_back({id * 7919, japanese_text(3 << 10)});
  }
  app.composed_text = japanese_text(7 << 20);
  return app;
}

const EditorApp& document() {
  // Built once, on the first call, and shared by every benchmark, so making the 10 MiB document
  // stays outside their timed loops.
  static const EditorApp app = large_document();
  return app;
}

// A folder of its own under the system's temporary folder, removed at the end.
class BenchDir {
 public:
  BenchDir() {
    std::string name = (fs::temp_directory_path() / "qm-document-bench-XXXXXX").string();
    // mkdtemp fills in the XXXXXX within name's own buffer; when it fails, path_ stays empty and
    // the destructor removes nothing.
    if (::mkdtemp(name.data()) != nullptr) path_ = name;
  }
  // Not copyable, so only one object removes the folder.
  BenchDir(const BenchDir&) = delete;
  BenchDir& operator=(const BenchDir&) = delete;
  ~BenchDir() {
    // The error_code overload keeps a failed removal from throwing out of the destructor.
    std::error_code ignored;
    if (!path_.empty()) fs::remove_all(path_, ignored);
  }
  const fs::path& path() const { return path_; }

 private:
  fs::path path_;
};

// Gives the total bytes for all iterations as one written document's size times the iteration
// count; it writes the document once more, after the timed loop.
std::int64_t file_size(benchmark::State& state) {
  const EditorApp& app = document();
  return state.iterations() *
         static_cast<std::int64_t>(write_document(SaveData{app.plots, app.composed_text}).size());
}

void BM_WriteDocument(benchmark::State& state) {
  // Built once before the loop, so only the writing is timed.
  const SaveData data{document().plots, document().composed_text};
  for (auto _ : state) benchmark::DoNotOptimize(write_document(data));
  state.SetBytesProcessed(file_size(state));
}
BENCHMARK(BM_WriteDocument)->Unit(benchmark::kMillisecond);

// The whole save: copying the document, writing the bytes, syncing and renaming the file.
void BM_SaveToFile(benchmark::State& state) {
  const BenchDir dir;
  EditorApp app = document();
  for (auto _ : state) {
    if (!save_to_file(app, dir.path() / "bench.qmdf")) {
      state.SkipWithError("save failed");
      break;
    }
  }
  state.SetBytesProcessed(file_size(state));
}
// Wall-clock time, since syncing waits on the disk rather than the CPU.
BENCHMARK(BM_SaveToFile)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_ParseDocument(benchmark::State& state) {
  const std::string bytes = write_document(SaveData{document().plots, document().composed_text});
  for (auto _ : state) benchmark::DoNotOptimize(parse_document(bytes));
  state.SetBytesProcessed(file_size(state));
}
BENCHMARK(BM_ParseDocument)->Unit(benchmark::kMillisecond);

void BM_ReadDocument(benchmark::State& state) {
  const BenchDir dir;
  EditorApp app = document();
  // The file is written once before the loop; after SkipWithError the loop runs no iterations.
  if (!save_to_file(app, dir.path() / "bench.qmdf")) state.SkipWithError("save failed");
  for (auto _ : state) {
    if (!read_document(dir.path() / "bench.qmdf")) {
      state.SkipWithError("read failed");
      break;
    }
  }
  state.SetBytesProcessed(file_size(state));
}
BENCHMARK(BM_ReadDocument)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
}  // namespace qm
