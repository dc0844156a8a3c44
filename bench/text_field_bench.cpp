// The multi-line text fields on a large document: 1024 plots of about 1 KiB and a 10 MiB output
// text of Japanese paragraphs (100 to 450 characters, each wrapping several times in the output
// field), drawn with the installed Japanese font in the driver's default window.
//
// Each frame benchmark also reports `p50_ms`, the median of its own frames: a repetition's mean
// is easily pulled up by the one frame in which the machine was busy elsewhere.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <string_view>
#include <thread>
#include <variant>
#include <vector>

#if defined(__GLIBC__)
#include <malloc.h>
#endif

#include "base/utf8.hpp"
#include "bench_random.hpp"
#include "core/error_line.hpp"
#include "core/history.hpp"
#include "imgui_internal.h"
#include "recovery/recovery_keeper.hpp"
#include "support/frame_driver.hpp"
#include "support/temp_dir.hpp"
#include "text/field_layout.hpp"
#include "text/segments.hpp"
#include "text/text_edit.hpp"
#include "text/text_layout.hpp"
#include "views/text_field.hpp"

namespace qm {
namespace {

using Clock = std::chrono::steady_clock;

double seconds_since(Clock::time_point start) {
  return std::chrono::duration<double>(Clock::now() - start).count();
}

// ---------------------------------------------------------------------------------------------
// The document. Made from a fixed seed, so every run lays out the same text.

using bench::Random;

// The kanji of the first school years: a few hundred distinct glyphs to load, as prose has.
constexpr std::string_view KANJI =
    "一右雨円王音下火花貝学気九休玉金空月犬見五口校左三山子四糸字耳七車手十出女小上森人水正生"
    "青夕石赤千川先早草足村大男竹中虫町天田土二日入年白八百文木本名目立力林六引羽雲園遠何科夏"
    "家歌画回会海絵外角楽活間丸岩顔汽記帰弓牛魚京強教近兄形計元言原戸古午後語工公広交光考行高"
    "黄合谷国黒今才細作算止市矢姉思紙寺自時室社弱首秋週春書少場色食心新親図数西声星晴切雪船線"
    "前組走多太体台地池知茶昼長鳥朝直通弟店点電刀冬当東答頭同道読内南肉馬売買麦半番父風分聞米"
    "歩母方北毎妹万明鳴毛門夜野友用曜来里理話悪安暗医委意育員院飲運泳駅央横屋温化荷界開階寒感"
    "漢館岸起期客究急級宮球去橋業曲局銀区苦具君係軽血決研県庫湖向幸港号根祭皿仕死使始指歯詩次"
    "事持式実写者主守取酒受州拾終習集住重宿所暑助昭消商章勝乗植申身神真深進世整昔全相送想息速"
    "族他打対待代第題炭短談着注柱丁帳調追定庭笛鉄転都度投豆島湯登等動童農波配倍箱畑発反坂板皮"
    "悲美鼻筆氷表秒病品負部服福物平返勉放味命面問役薬由油有遊予羊洋葉陽様落流旅両緑礼列練路和";

constexpr const char* PARTICLES[] = {"は", "が",   "を",   "に",   "で",   "と",   "の",  "も",
                                     "へ", "から", "まで", "より", "には", "では", "とは"};
constexpr const char* VERBS[] = {"見", "聞", "書", "読", "歩", "思", "言", "待",
                                 "使", "持", "知", "立", "走", "帰", "考"};
constexpr const char* INFLECTIONS[] = {"いた", "った", "っている", "かない", "きながら",
                                       "えば", "いて", "こう",     "かれた", "ったらしい"};
constexpr const char* ENDINGS[] = {
    "。",         "のだ。",   "のだろうか。", "ことがない。", "ようだった。", "かもしれない。",
    "と思った。", "ました。", "ません。",     "！",           "？",           "……。"};
constexpr const char* CONJUNCTIONS[] = {"、",       "、そして",   "。しかし",  "、けれども",
                                        "、すると", "、それから", "、ところが"};
// Katakana with the long mark and small kana, which the strict rules keep off a row's start.
constexpr const char* KATAKANA[] = {
    "コーヒー",   "チョコレート", "シャッター", "キーボード", "ウィンドウ",  "メッセージ",
    "スクリーン", "ドキュメント", "ファイル",   "ニュース",   "プログラム",  "ページ",
    "カメラ",     "テーブル",     "ノート",     "ジャケット", "ティーカップ"};
constexpr const char* LATIN[] = {"Hello, world",
                                 "version 2.1",
                                 "UTF-8",
                                 "README.md",
                                 "the quick brown fox jumps over the lazy dog",
                                 "SDL2",
                                 "Ctrl+S",
                                 "https://example.com/notes/2024",
                                 "OK",
                                 "New York"};

// Japanese prose, and a count of the characters written.
class Prose {
 public:
  explicit Prose(std::uint64_t seed) : random_(seed) {}

  // A paragraph of at least `chars` characters, ending where a sentence does.
  std::string paragraph(std::size_t chars) {
    std::string text;
    std::size_t written = 0;
    while (written < chars) written += sentence(text);
    return text;
  }

  Random& random() { return random_; }

 private:
  static std::size_t append(std::string& text, std::string_view piece) {
    text += piece;
    return char_count(piece);
  }

  std::size_t noun(std::string& text) {
    if (random_.chance(2)) return append(text, std::string(" ") + random_.pick(LATIN) + " ");
    if (random_.chance(12)) return append(text, random_.pick(KATAKANA));
    const std::size_t length = random_.between(1, 3);
    for (std::size_t i = 0; i < length; ++i) {
      const std::size_t at = random_.below(KANJI.size() / 3) * 3;  // each kanji is three bytes
      text += KANJI.substr(at, 3);
    }
    return length;
  }

  std::size_t clause(std::string& text) {
    std::size_t written = 0;
    const std::size_t phrases = random_.between(1, 3);
    for (std::size_t i = 0; i < phrases; ++i) {
      written += noun(text);
      written += append(text, random_.pick(PARTICLES));
    }
    written += append(text, random_.pick(VERBS));
    written += append(text, random_.pick(INFLECTIONS));
    return written;
  }

  std::size_t sentence(std::string& text) {
    const bool spoken = random_.chance(10);
    std::size_t written = spoken ? append(text, "「") : 0;
    const std::size_t clauses = random_.between(1, 3);
    for (std::size_t i = 0; i < clauses; ++i) {
      if (i > 0) written += append(text, random_.pick(CONJUNCTIONS));
      written += clause(text);
    }
    written += append(text, random_.pick(ENDINGS));
    if (spoken) written += append(text, "」");
    return written;
  }

  Random random_;
};

constexpr std::size_t OUTPUT_BYTES = std::size_t{10} << 20;
constexpr std::size_t PLOT_BYTES = 1024;

struct Document {
  std::vector<std::string> plots;
  std::string output;
  std::size_t paragraphs = 0;  // of the output
  std::size_t text_bytes = 0;  // output and plots
};

const Document& document() {
  static const Document made = [] {
    Document d;
    Prose prose(20240611);
    // Paragraphs of 100 to 450 characters, now and then a blank line between them.
    while (true) {
      std::string p = prose.paragraph(prose.random().between(100, 450));
      if (d.output.size() + p.size() + 2 > OUTPUT_BYTES) break;
      d.output += p;
      d.output += '\n';
      ++d.paragraphs;
      if (prose.random().chance(6)) {
        d.output += '\n';
        ++d.paragraphs;
      }
    }
    d.output.pop_back();  // no line feed after the last paragraph
    // A plot is a note of one to three short paragraphs, about 1 KiB in all.
    d.plots.reserve(MAX_PLOTS);
    for (std::size_t i = 0; i < MAX_PLOTS; ++i) {
      std::string plot;
      while (plot.size() < PLOT_BYTES - 160) {
        if (!plot.empty()) plot += '\n';
        plot += prose.paragraph(prose.random().between(40, 200));
      }
      d.plots.push_back(std::move(plot));
    }
    d.text_bytes = d.output.size();
    for (const std::string& plot : d.plots) d.text_bytes += plot.size();
    return d;
  }();
  return made;
}

EditorApp load(const Document& d) {
  EditorApp app;
  app.plots.clear();
  for (std::uint64_t id = 0; id < d.plots.size(); ++id) app.plots.push_back({id, d.plots[id]});
  app.composed_text = d.output;
  app.next_id = d.plots.size();
  return app;
}

// ---------------------------------------------------------------------------------------------
// Driving the frames.

// A first layout of 11 MiB takes a few frames; this many means it never finishes.
constexpr int MAX_LAYOUT_FRAMES = 1000;

// Runs frames until no field asks for another one (every layout complete, nothing active);
// returns how many ran, or -1 when they never stopped asking.
int frames_until_quiet(testing::FrameDriver& driver) {
  for (int frames = 1; frames <= MAX_LAYOUT_FRAMES; ++frames)
    if (driver.frame().wake_after_ms < 0) return frames;
  return -1;
}

// The output's scroll area, from the last frame.
ImGuiWindow* output_scroll() {
  for (ImGuiWindow* window : ImGui::GetCurrentContext()->Windows)
    if (std::string_view(window->Name).find("/right_scroll_") != std::string_view::npos)
      return window;
  return nullptr;
}

// What shows that the fields' layouts stopped changing: the output field's height (its row
// count) and the layout memory.
struct LayoutState {
  float output_height = 0.0f;
  std::size_t layout_bytes = 0;
  friend bool operator==(const LayoutState&, const LayoutState&) = default;
};

LayoutState layout_state(const testing::FrameDriver& driver) {
  const auto field = driver.find("##output_field");
  return {field ? field->rect.GetHeight() : 0.0f, text_fields_layout_bytes()};
}

// A driver over the loaded document with the Japanese font installed and every layout done.
struct Bench {
  EditorApp app = load(document());
  testing::FrameDriver driver{app};
  bool ready = false;

  Bench() {
    driver.fonts().install(FontChoice::YuGothic);
    ready = frames_until_quiet(driver) > 0;
    // The field's height, and from it the scroll range, follow the layout a frame or two late.
    driver.frames(3);
  }

  // Scrolls the output to `y` (clamped by the toolkit) in the next frame.
  static void scroll_output_to(float y) {
    if (ImGuiWindow* window = output_scroll()) ImGui::SetScrollY(window, y);
  }
};

// Collects per-frame times for the median counter.
class FrameTimes {
 public:
  explicit FrameTimes(benchmark::State& state) : state_(state) {
    times_.reserve(static_cast<std::size_t>(state.max_iterations));
  }
  ~FrameTimes() {
    if (times_.empty()) return;
    auto middle = times_.begin() + static_cast<std::ptrdiff_t>(times_.size() / 2);
    std::nth_element(times_.begin(), middle, times_.end());
    state_.counters["p50_ms"] = *middle * 1e3;
  }
  FrameTimes(const FrameTimes&) = delete;
  FrameTimes& operator=(const FrameTimes&) = delete;

  // Runs one frame and reports its time as the iteration's.
  void frame(testing::FrameDriver& driver) {
    const Clock::time_point start = Clock::now();
    driver.frame();
    const double elapsed = seconds_since(start);
    state_.SetIterationTime(elapsed);
    times_.push_back(elapsed);
  }

 private:
  benchmark::State& state_;
  std::vector<double> times_;
};

// ---------------------------------------------------------------------------------------------
// The first layout after loading: a fresh context each time, glyph loading included. The time
// is that of every frame until the last field finished its layout; `first_frame_ms` is the first
// of them. `layout_per_text` is the layout's memory over the bytes of all texts.

void BM_FirstLayout(benchmark::State& state) {
  const Document& d = document();
  double first_frames = 0.0;
  double frames = 0.0;
  LayoutState done;
  EditorApp app;
  for (auto _ : state) {
    // Only the frames count, also for the CPU time.
    state.PauseTiming();
    app = load(d);
    auto driver = std::make_unique<testing::FrameDriver>(app);
    driver->fonts().install(FontChoice::YuGothic);
#if defined(__GLIBC__)
    // A new process has no freed pages to reuse: hand back those of the last iteration, so
    // that every first frame pays for the memory it touches as the program's would.
    malloc_trim(0);
#endif
    state.ResumeTiming();

    const Clock::time_point start = Clock::now();
    int count = 1;
    bool quiet = driver->frame().wake_after_ms < 0;
    first_frames += seconds_since(start);
    while (!quiet && count < MAX_LAYOUT_FRAMES) {
      quiet = driver->frame().wake_after_ms < 0;
      ++count;
    }
    state.SetIterationTime(seconds_since(start));
    frames += count;

    state.PauseTiming();
    // Quiet must mean complete: more frames change nothing. The field's height follows its
    // rows a frame late.
    driver->frame();
    done = layout_state(*driver);
    driver->frames(3);
    const bool settled = quiet && done.layout_bytes > 0 && layout_state(*driver) == done;
    driver.reset();
    state.ResumeTiming();
    if (!settled) {
      state.SkipWithError("the layout did not settle");
      return;
    }
  }
  const auto per_iteration = benchmark::Counter::kAvgIterations;
  state.counters["first_frame_ms"] = benchmark::Counter(first_frames * 1e3, per_iteration);
  state.counters["frames"] = benchmark::Counter(frames, per_iteration);
  state.counters["layout_MiB"] = static_cast<double>(done.layout_bytes) / (1 << 20);
  state.counters["layout_per_text"] =
      static_cast<double>(done.layout_bytes) / static_cast<double>(d.text_bytes);
  // How often the output wraps: rows per paragraph at the field's width.
  state.counters["output_rows_per_paragraph"] =
      static_cast<double>(std::floor(done.output_height / EditorApp{}.font_size)) /
      static_cast<double>(d.paragraphs);
}
BENCHMARK(BM_FirstLayout)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(5);

// Scrolls the settled output to its middle and clicks there, so that typing goes into the middle
// of the 10 MiB text; false, with the benchmark skipped, when that fails.
bool click_into_middle_of_output(Bench& bench, benchmark::State& state) {
  ImGuiWindow* scroll = output_scroll();
  if (!bench.ready || scroll == nullptr) {
    state.SkipWithError("no settled output field");
    return false;
  }
  Bench::scroll_output_to(scroll->ScrollMax.y / 2.0f);
  bench.driver.frames(2);
  bench.driver.click_at(scroll->InnerRect.GetCenter());
  bench.driver.frames(2);
  const auto& focused = bench.app.keyboard_field;
  const std::size_t chars = char_count(bench.app.composed_text);
  if (!focused || focused->key != OUTPUT_TEXT_KEY || focused->selection.first < chars * 2 / 5 ||
      focused->selection.first > chars * 3 / 5) {
    state.SkipWithError("the caret is not in the middle of the output");
    return false;
  }
  state.counters["caret_at"] =
      static_cast<double>(focused->selection.first) / static_cast<double>(chars);
  return true;
}

// One character typed into the middle of the output text per frame.
void BM_TypingInMiddleOfOutput(benchmark::State& state) {
  Bench bench;
  if (!click_into_middle_of_output(bench, state)) return;
  FrameTimes times(state);
  for (auto _ : state) {
    bench.driver.type("あ");
    times.frame(bench.driver);
  }
}
BENCHMARK(BM_TypingInMiddleOfOutput)->Unit(benchmark::kMillisecond)->UseManualTime();

// The recovery copy of the whole document (1024 plots and the 10 MiB output) while one
// character a frame is typed into the middle of the output: each iteration types a character,
// lets the pause that makes a copy due pass, runs the frame that hands the document over (which
// copies the changed output text), and types on, a character a frame, until the background writer
// has written the copy. `handover_ms` is the median of the hand-over frames and
// `longest_handover_ms` the longest of them, `writing_p50_ms` the median of the frames typed while
// the copy is written, `longest_ms` the longest frame of these two kinds, and
// `frames_while_writing` how many frames were typed while each copy was written.
void BM_RecoveryCopyWhileTyping(benchmark::State& state) {
  Bench bench;
  if (!click_into_middle_of_output(bench, state)) return;
  testing::TempDir folder("qm-bench-recovery");
  RecoveryKeeper keeper(folder.path(), [] {}, write_error_line);
  keeper.start(bench.app);
  bench.driver.keep_recovery(&keeper);

  std::vector<double> typed;  // the character before each pause
  std::vector<double> handovers;
  std::vector<double> writing;
  double longest = 0.0;
  const auto timed_frame = [&](std::vector<double>& into) {
    const Clock::time_point start = Clock::now();
    bench.driver.frame();
    const double elapsed = seconds_since(start);
    into.push_back(elapsed);
    if (&into != &typed) longest = std::max(longest, elapsed);
    return elapsed;
  };
  for (auto _ : state) {
    bench.driver.type("あ");
    double iteration = timed_frame(typed);
    // The pause before a copy is due lasts two seconds: the writer has long made the spare
    // buffers ready that the first change of the pause asked for.
    while (keeper.writing()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    bench.driver.pass_time(static_cast<float>(RECOVERY_PAUSE_MS) / 1000.0f + 0.1f);
    iteration += timed_frame(handovers);
    while (keeper.writing()) {
      bench.driver.type("あ");
      iteration += timed_frame(writing);
    }
    state.SetIterationTime(iteration);
  }
  bench.driver.keep_recovery(nullptr);
  const auto median = [](std::vector<double>& times) {
    if (times.empty()) return 0.0;
    auto middle = times.begin() + static_cast<std::ptrdiff_t>(times.size() / 2);
    std::nth_element(times.begin(), middle, times.end());
    return *middle * 1e3;
  };
  state.counters["longest_handover_ms"] =
      handovers.empty() ? 0.0 : *std::ranges::max_element(handovers) * 1e3;
  state.counters["handover_ms"] = median(handovers);
  state.counters["writing_p50_ms"] = median(writing);
  state.counters["longest_ms"] = longest * 1e3;
  state.counters["frames_while_writing"] =
      static_cast<double>(writing.size()) / static_cast<double>(handovers.size());
  bool written = false;
  for (const auto& entry : std::filesystem::directory_iterator(folder.path()))
    written = written || entry.path().extension() == ".qmdf";
  if (!written) state.SkipWithError("no copy was written");
}
BENCHMARK(BM_RecoveryCopyWhileTyping)
    ->Unit(benchmark::kMillisecond)
    ->UseManualTime()
    ->Iterations(10);

// The same through the editing model alone, without a toolkit or a frame: what a keystroke costs
// the model and its rows (the insertion into 10 MiB, the re-layout of one paragraph, the caret's
// row), with fixed advances as the text layout tests use them: 10 px for ASCII, 20 px for the
// rest, in a field 600 px wide.
class BenchWidths final : public GlyphWidths {
 public:
  std::int32_t advance(char32_t c) override { return c < 0x80 ? 10 * 64 : 20 * 64; }
};

void BM_ModelTypingInMiddleOfOutput(benchmark::State& state) {
  std::string text = document().output;
  BenchWidths widths;
  FieldLayout layout;
  layout.sync(text, {.revision = 1, .width = 600 * 64, .estimate_per_byte = 20 * 64 / 3}, widths);
  while (!layout.lay_out_some(text, widths, [] { return true; })) {
  }
  TextEdit edit;
  edit.select(text, text.size() / 2, text.size() / 2);
  TextEdit::Text field{text, layout, widths};
  for (auto _ : state) {
    edit.type(field, "あ");
    benchmark::DoNotOptimize(edit.caret_x(field));
  }
  state.counters["rows"] = static_cast<double>(layout.row_count());
}
BENCHMARK(BM_ModelTypingInMiddleOfOutput)->Unit(benchmark::kMicrosecond);

// The whole output wrapped at once by the text layer alone, with the same fixed advances: what
// the first layout costs without the toolkit's glyph lookups and frames.
void BM_ModelFirstLayout(benchmark::State& state) {
  const std::string& text = document().output;
  BenchWidths widths;
  std::size_t rows = 0;
  for (auto _ : state) {
    TextLayout layout;
    layout.set_width(600 * 64, 20 * 64 / 3);
    layout.reset(text);
    layout.lay_out(text, widths, 0, layout.paragraph_count());
    rows = layout.row_count();
  }
  state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(text.size()));
  state.counters["rows"] = static_cast<double>(rows);
}
BENCHMARK(BM_ModelFirstLayout)->Unit(benchmark::kMillisecond);

// A command that changes one character in the middle of the output (as a replace or an undo
// does: a snapshot, then the text changed in place), and the frame that shows it. Every field
// reads its text afresh; the unchanged paragraphs keep their rows.
void BM_CommandChangesOutput(benchmark::State& state) {
  Bench bench;
  if (!bench.ready) {
    state.SkipWithError("the layout did not settle");
    return;
  }
  std::string& text = bench.app.composed_text;
  const std::size_t middle = code_point_start(text, text.size() / 2);
  const std::string kana[2] = {"あ", "い"};
  FrameTimes times(state);
  int flip = 0;
  for (auto _ : state) {
    state.PauseTiming();
    push_snapshot(bench.app);
    bench.app.undo_stack.clear();  // keeps the history from growing with the iterations
    text.replace(middle, 3, kana[flip ^= 1]);
    state.ResumeTiming();
    times.frame(bench.driver);
  }
}
BENCHMARK(BM_CommandChangesOutput)->Unit(benchmark::kMillisecond)->UseManualTime();

// Scrolling the output through the whole text and back, a far jump each frame so that every
// frame draws rows it did not draw before.
void BM_ScrollOutput(benchmark::State& state) {
  Bench bench;
  ImGuiWindow* scroll = output_scroll();
  if (!bench.ready || scroll == nullptr || scroll->ScrollMax.y <= 0.0f) {
    state.SkipWithError("no scrollable output");
    return;
  }
  // An odd step that is no multiple of the row height, down to the end and back up.
  constexpr int STEPS = 499;
  const float end = scroll->ScrollMax.y;
  int step = 0;
  int direction = 1;
  FrameTimes times(state);
  for (auto _ : state) {
    step += direction;
    if (step == STEPS || step == 0) direction = -direction;
    Bench::scroll_output_to(end * static_cast<float>(step) / STEPS);
    times.frame(bench.driver);
  }
  state.counters["scroll_end_px"] = end;
}
BENCHMARK(BM_ScrollOutput)->Unit(benchmark::kMillisecond)->UseManualTime();

// The same by the mouse wheel over the output, forty notches a frame.
void BM_WheelOutput(benchmark::State& state) {
  Bench bench;
  ImGuiWindow* scroll = output_scroll();
  if (!bench.ready || scroll == nullptr || scroll->ScrollMax.y <= 0.0f) {
    state.SkipWithError("no scrollable output");
    return;
  }
  bench.driver.move_mouse(scroll->InnerRect.GetCenter());
  bench.driver.frame();
  constexpr float NOTCHES = 40.0f;
  float direction = 1.0f;  // down
  double scrolled = 0.0;
  FrameTimes times(state);
  for (auto _ : state) {
    if (scroll->Scroll.y >= scroll->ScrollMax.y) direction = -1.0f;
    if (scroll->Scroll.y <= 0.0f) direction = 1.0f;
    const float before = scroll->Scroll.y;
    // A wheel turned towards the user scrolls down.
    ImGui::GetIO().AddMouseWheelEvent(0.0f, -direction * NOTCHES);
    times.frame(bench.driver);
    scrolled += static_cast<double>(std::abs(scroll->Scroll.y - before));
  }
  state.counters["px_per_frame"] = benchmark::Counter(scrolled, benchmark::Counter::kAvgIterations);
}
BENCHMARK(BM_WheelOutput)->Unit(benchmark::kMillisecond)->UseManualTime();

// A frame with nothing happening.
void BM_IdleFrameLargeOutput(benchmark::State& state) {
  Bench bench;
  if (!bench.ready) {
    state.SkipWithError("the layout did not settle");
    return;
  }
  FrameTimes times(state);
  for (auto _ : state) times.frame(bench.driver);
  state.counters["layout_per_text"] =
      static_cast<double>(text_fields_layout_bytes()) / static_cast<double>(document().text_bytes);
}
BENCHMARK(BM_IdleFrameLargeOutput)->Unit(benchmark::kMillisecond)->UseManualTime();

}  // namespace
}  // namespace qm
