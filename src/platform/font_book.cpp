#include "platform/font_book.hpp"

#include <cstring>
#include <limits>
#include <utility>

#include "files/files.hpp"
#include "imgui.h"
#include "platform/font_files.hpp"

namespace qm {
namespace {

// The toolkit takes a font's size as an int and rejects tiny files.
constexpr std::size_t MIN_FONT_BYTES = 128;
constexpr std::uint64_t MAX_FONT_BYTES = std::numeric_limits<int>::max() / 2;

// While it lives, the toolkit's allocations go through as before, except that a free of `kept`
// does nothing.
class KeepOnFree {
 public:
  explicit KeepOnFree(const void* kept) : kept_(kept) {
    ImGui::GetAllocatorFunctions(&alloc_, &free_, &user_data_);
    ImGui::SetAllocatorFunctions(
        [](std::size_t size, void* self) {
          const auto& guard = *static_cast<const KeepOnFree*>(self);
          return guard.alloc_(size, guard.user_data_);
        },
        [](void* ptr, void* self) {
          const auto& guard = *static_cast<const KeepOnFree*>(self);
          if (ptr != guard.kept_) guard.free_(ptr, guard.user_data_);
        },
        this);
  }
  KeepOnFree(const KeepOnFree&) = delete;
  KeepOnFree& operator=(const KeepOnFree&) = delete;
  ~KeepOnFree() { ImGui::SetAllocatorFunctions(alloc_, free_, user_data_); }

 private:
  const void* kept_;
  ImGuiMemAllocFunc alloc_ = nullptr;
  ImGuiMemFreeFunc free_ = nullptr;
  void* user_data_ = nullptr;
};

// Adds the font in `bytes` to the atlas, which reads the bytes where they are for as long as it
// keeps the font, and neither copies nor frees them. Bytes it cannot parse, or a face the file
// does not hold, give null: the toolkit calls that a recoverable error of the caller and asserts
// on it unless told not to, but here it is an answer, not a misuse.
//
// Told it does not own the bytes, the atlas would copy them (19 MB for a CJK collection). So it
// is told it owns them, which it takes as they are, and told otherwise once the font is in, so
// that it never frees them. A font that does not load is undone inside the same call, by a free
// of the bytes, which is kept from reaching them.
ImFont* add_font_or_null(ImFontAtlas& atlas, const MappedFile& bytes, ImFontConfig config) {
  // The atlas only ever reads the bytes; its interface is older than const.
  void* data = const_cast<char*>(bytes.data());
  config.FontDataOwnedByAtlas = true;
  ImGuiIO& io = ImGui::GetIO();
  const bool asserts = std::exchange(io.ConfigErrorRecoveryEnableAssert, false);
  const bool log = std::exchange(io.ConfigErrorRecoveryEnableDebugLog, false);
  ImFont* font = nullptr;
  {
    const KeepOnFree keep(data);
    font = atlas.AddFontFromMemoryTTF(data, static_cast<int>(bytes.size()), 0.0f, &config);
  }
  io.ConfigErrorRecoveryEnableAssert = asserts;
  io.ConfigErrorRecoveryEnableDebugLog = log;
  if (font == nullptr) return nullptr;
  // A new font (not merged into another) has its one source.
  IM_ASSERT(font->Sources.Size == 1 && font->Sources[0]->FontData == data);
  font->Sources[0]->FontDataOwnedByAtlas = false;
  return font;
}

}  // namespace

FontBook& FontBook::operator=(FontBook&& other) noexcept {
  // The atlas would go on reading the bytes of this book's font after they were unmapped.
  IM_ASSERT(!in_use_ && "a font book whose font is in use cannot be replaced");
  lookup_ = other.lookup_;
  pending_ = std::move(other.pending_);
  in_use_ = std::move(other.in_use_);
  generation_ = other.generation_;
  return *this;
}

bool FontBook::install(FontChoice choice) {
  const auto file = lookup_(choice);
  if (!file) return false;
  // Mapped, not read: the toolkit parses the tables it needs and the glyphs it draws, a few MB of
  // a 20 MB collection, and only those pages are ever read from the disk.
  auto bytes = map_whole_file(file->path, MAX_FONT_BYTES);
  if (!bytes || bytes->size() < MIN_FONT_BYTES) return false;
  pending_ = Font{*file, std::move(*bytes)};
  return true;
}

void FontBook::apply_pending() {
  std::optional<Font> font = std::exchange(pending_, std::nullopt);
  if (!font || (in_use_ && font->file == in_use_->file)) return;

  ImFontAtlas& atlas = *ImGui::GetIO().Fonts;
  // The new face goes in beside the fonts in effect, which leave only once it has loaded: a file
  // that maps but does not parse keeps them, since the saved choice would otherwise fail the
  // same way at every start.
  const ImVector<ImFont*> previous = atlas.Fonts;
  ImFontConfig japanese;
  std::strncpy(japanese.Name, "japanese_font", sizeof(japanese.Name) - 1);
  japanese.FontNo = static_cast<ImU32>(font->file.face_index);
  if (add_font_or_null(atlas, font->bytes, japanese) == nullptr) return;

  // The built-in font stays behind it for anything the Japanese font lacks.
  ImFontConfig fallback;
  fallback.MergeMode = true;
  atlas.AddFontDefault(&fallback);
  for (ImFont* old : previous) atlas.RemoveFont(old);
  // Only now that the atlas has let go of the previous font may its file be unmapped.
  in_use_ = std::move(font);
  ++generation_;
}

}  // namespace qm
