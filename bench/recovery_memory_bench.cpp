// The heap memory that writing one recovery copy takes on top of what the program already holds:
// a document of 1024 plots of about 1 KiB and a 10 MiB output text, Japanese prose mixed with
// ASCII, handed over as a frame hands it to the background writer. The copy is one string of the
// document file's bytes, so the writer cannot do with much less than the document's size; the
// line printed gives the peak both in bytes and over the bytes of the document's texts.
//
// A program of its own, as it replaces the global operator new and delete to count the bytes held,
// which would slow every timed benchmark beside it.
#include <malloc.h>

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <new>
#include <string>
#include <string_view>
#include <system_error>

#include "bench_random.hpp"
#include "core/app_state.hpp"
#include "recovery/copy_buffers.hpp"
#include "recovery/copy_files.hpp"
#include "support/temp_dir.hpp"

// ---------------------------------------------------------------------------------------------
// The counting allocator: every form of operator new and delete, the aligned ones included, goes
// through these two functions, which count what malloc really set aside (malloc_usable_size), so
// that the peak is the heap's and not only what was asked for.

namespace {

std::atomic<std::size_t> held_bytes{0};
std::atomic<std::size_t> peak_bytes{0};

void* counted_allocation(std::size_t size, std::size_t alignment) noexcept {
  if (size == 0) size = 1;
  void* memory = nullptr;
  if (alignment <= __STDCPP_DEFAULT_NEW_ALIGNMENT__)
    memory = std::malloc(size);
  else if (::posix_memalign(&memory, alignment, size) != 0)
    memory = nullptr;
  if (memory == nullptr) return nullptr;
  const std::size_t usable = ::malloc_usable_size(memory);
  const std::size_t held = held_bytes.fetch_add(usable, std::memory_order_relaxed) + usable;
  std::size_t peak = peak_bytes.load(std::memory_order_relaxed);
  while (held > peak && !peak_bytes.compare_exchange_weak(peak, held, std::memory_order_relaxed)) {
  }
  return memory;
}

void counted_free(void* memory) noexcept {
  if (memory == nullptr) return;
  held_bytes.fetch_sub(::malloc_usable_size(memory), std::memory_order_relaxed);
  std::free(memory);
}

// The throwing forms try again after each call of the new-handler, as the library's own do.
void* allocation_or_throw(std::size_t size, std::size_t alignment) {
  while (true) {
    if (void* memory = counted_allocation(size, alignment)) return memory;
    const std::new_handler handler = std::get_new_handler();
    if (handler == nullptr) throw std::bad_alloc();
    handler();
  }
}

constexpr std::size_t DEFAULT_ALIGNMENT = __STDCPP_DEFAULT_NEW_ALIGNMENT__;

}  // namespace

void* operator new(std::size_t size) { return allocation_or_throw(size, DEFAULT_ALIGNMENT); }
void* operator new[](std::size_t size) { return allocation_or_throw(size, DEFAULT_ALIGNMENT); }
void* operator new(std::size_t size, std::align_val_t alignment) {
  return allocation_or_throw(size, static_cast<std::size_t>(alignment));
}
void* operator new[](std::size_t size, std::align_val_t alignment) {
  return allocation_or_throw(size, static_cast<std::size_t>(alignment));
}
void* operator new(std::size_t size, const std::nothrow_t&) noexcept {
  return counted_allocation(size, DEFAULT_ALIGNMENT);
}
void* operator new[](std::size_t size, const std::nothrow_t&) noexcept {
  return counted_allocation(size, DEFAULT_ALIGNMENT);
}
void* operator new(std::size_t size, std::align_val_t alignment, const std::nothrow_t&) noexcept {
  return counted_allocation(size, static_cast<std::size_t>(alignment));
}
void* operator new[](std::size_t size, std::align_val_t alignment, const std::nothrow_t&) noexcept {
  return counted_allocation(size, static_cast<std::size_t>(alignment));
}

void operator delete(void* memory) noexcept { counted_free(memory); }
void operator delete[](void* memory) noexcept { counted_free(memory); }
void operator delete(void* memory, std::size_t) noexcept { counted_free(memory); }
void operator delete[](void* memory, std::size_t) noexcept { counted_free(memory); }
void operator delete(void* memory, std::align_val_t) noexcept { counted_free(memory); }
void operator delete[](void* memory, std::align_val_t) noexcept { counted_free(memory); }
void operator delete(void* memory, std::size_t, std::align_val_t) noexcept { counted_free(memory); }
void operator delete[](void* memory, std::size_t, std::align_val_t) noexcept {
  counted_free(memory);
}
void operator delete(void* memory, const std::nothrow_t&) noexcept { counted_free(memory); }
void operator delete[](void* memory, const std::nothrow_t&) noexcept { counted_free(memory); }
void operator delete(void* memory, std::align_val_t, const std::nothrow_t&) noexcept {
  counted_free(memory);
}
void operator delete[](void* memory, std::align_val_t, const std::nothrow_t&) noexcept {
  counted_free(memory);
}

namespace qm {
namespace {

// ---------------------------------------------------------------------------------------------
// The document. Made from a fixed seed, so every run writes the same copy.

using bench::Random;

// Sentences of the kind a draft holds: Japanese, English, and the two mixed, some with the
// quotation marks and backslashes that the file's format escapes.
constexpr std::string_view SENTENCES[] = {
    "雨の夜、彼女は駅の灯りを背にして手紙を読み返した。",
    "「もう一度だけ、最初から話してくれないか」と彼は言った。",
    "港の倉庫には、まだ誰も来ていないようだった。",
    "古い地図の裏には https://example.com/notes/2024 と書かれていた。",
    "第三章の終わりで、探偵は version 2.1 の手帳を閉じる。",
    "コーヒーが冷めるまで、二人は何も言わなかった。",
    "The last train left at 23:40, ten minutes late.",
    "She wrote \"tomorrow\" on the back of the ticket and said nothing.",
    "The file was saved as C:\\drafts\\chapter3.txt before the power went out.",
    "Nobody answered the phone at the hotel on Fifth Street.",
    "彼の机には README.md と書かれた紙が一枚だけ残っていた。",
    "「OK、じゃあ明日の朝に」とメッセージが届いた。",
    "窓の外では、雪が静かに町を白くしていた。",
    "ノートの最後のページに、知らない名前があった。",
};

// A paragraph of two to six sentences.
std::string paragraph(Random& random) {
  std::string text;
  const std::size_t sentences = random.between(2, 6);
  for (std::size_t i = 0; i < sentences; ++i) {
    const std::string_view sentence = SENTENCES[random.between(0, std::size(SENTENCES) - 1)];
    if (!text.empty() && static_cast<unsigned char>(sentence.front()) < 0x80) text += ' ';
    text += sentence;
  }
  return text;
}

constexpr std::size_t PLOT_COUNT = 1024;
constexpr std::size_t PLOT_BYTES = 1024;
constexpr std::size_t OUTPUT_BYTES = std::size_t{10} << 20;

EditorApp large_document() {
  Random random(20240611);
  EditorApp app;
  app.plots.clear();
  for (std::uint64_t id = 0; id < PLOT_COUNT; ++id) {
    std::string text;
    while (text.size() < PLOT_BYTES - 200) {
      if (!text.empty()) text += '\n';
      text += paragraph(random);
    }
    app.plots.push_back({id, std::move(text)});
  }
  app.next_id = PLOT_COUNT;
  std::string& output = app.composed_text;
  output.reserve(OUTPUT_BYTES);
  while (true) {
    const std::string next = paragraph(random);
    if (output.size() + next.size() + 1 > OUTPUT_BYTES) break;
    output += next;
    output += '\n';
  }
  // Exactly 10 MiB: ASCII to the end, which no cut can leave as broken UTF-8.
  const std::string_view tail = "The end.";
  while (output.size() < OUTPUT_BYTES) output += tail[output.size() % tail.size()];
  name_texts(app);
  return app;
}

std::size_t text_bytes(const EditorApp& app) {
  std::size_t bytes = app.composed_text.size();
  for (const PlotFragment& plot : app.plots) bytes += plot.text.size();
  return bytes;
}

double mebibytes(std::size_t bytes) { return static_cast<double>(bytes) / double{1 << 20}; }

int run() {
  EditorApp app = large_document();
  const std::size_t document_bytes = text_bytes(app);
  CopyBuffers buffers;
  const RecoveryState state = recovery_state(app, buffers, WriterState::Idle);
  const testing::TempDir folder("qm-recovery-bench");
  const RecoveryFiles files = recovery_files(folder.path(), "bench");

  const std::size_t held_before = held_bytes.load();
  peak_bytes.store(held_before);
  const auto written = write_recovery_copy(files, state);
  const std::size_t peak_extra = peak_bytes.load() - held_before;

  if (!written) {
    std::fprintf(stderr, "the recovery copy was not written: %s\n", written.error().c_str());
    return 1;
  }
  std::error_code error;
  const std::uintmax_t copy_bytes = std::filesystem::file_size(files.copy, error);
  if (error) {
    std::fprintf(stderr, "the recovery copy is missing: %s\n", error.message().c_str());
    return 1;
  }
  std::printf(
      "recovery copy of a %.1f MiB document: peak extra memory %.1f MiB (%.2fx); "
      "%zu bytes over %zu, the copy %ju bytes\n",
      mebibytes(document_bytes), mebibytes(peak_extra),
      static_cast<double>(peak_extra) / static_cast<double>(document_bytes), peak_extra,
      document_bytes, copy_bytes);
  return 0;
}

}  // namespace
}  // namespace qm

int main() { return qm::run(); }
