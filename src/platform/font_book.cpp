#include "platform/font_book.hpp"

#include <cstring>
#include <limits>
#include <utility>

#include "imgui.h"
#include "platform/files.hpp"
#include "platform/font_files.hpp"

namespace qm {
namespace {

// The toolkit takes a font's size as an int and rejects tiny files.
constexpr std::size_t MIN_FONT_BYTES = 128;
constexpr std::uint64_t MAX_FONT_BYTES = std::numeric_limits<int>::max() / 2;

}  // namespace

bool FontBook::install(FontChoice choice) {
  const auto file = lookup_(choice);
  if (!file) return false;
  // One read of the whole file: a 20 MB collection streamed byte by byte took several times as
  // long.
  auto bytes = read_whole_file(file->path, MAX_FONT_BYTES);
  if (!bytes || bytes->size() < MIN_FONT_BYTES) return false;
  pending_ = Font{std::move(*bytes), file->face_index};
  return true;
}

void FontBook::apply_pending() {
  std::optional<Font> font = std::exchange(pending_, std::nullopt);
  if (!font || *font == in_use_) return;

  ImFontAtlas& atlas = *ImGui::GetIO().Fonts;
  atlas.Clear();
  in_use_ = std::move(*font);
  ++generation_;

  ImFontConfig japanese;
  std::strncpy(japanese.Name, "japanese_font", sizeof(japanese.Name) - 1);
  japanese.FontNo = static_cast<ImU32>(in_use_.face_index);
  japanese.FontDataOwnedByAtlas = false;
  atlas.AddFontFromMemoryTTF(in_use_.bytes.data(), static_cast<int>(in_use_.bytes.size()), 0.0f,
                             &japanese);

  // The built-in font stays behind it for anything the Japanese font lacks.
  ImFontConfig fallback;
  fallback.MergeMode = true;
  atlas.AddFontDefault(&fallback);
}

}  // namespace qm
