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

}  // namespace

bool FontBook::install(FontChoice choice) {
  const auto file = lookup_(choice);
  if (!file) return false;
  // One read of the whole file: a 20 MB collection streamed byte by byte took several times as
  // long.
  auto bytes = read_whole_file(file->path, MAX_FONT_BYTES);
  if (!bytes || bytes->size() < MIN_FONT_BYTES) return false;
  // The atlas would copy memory it does not own, inside the frame that installs the font; this
  // copy happens now, and the atlas keeps it.
  Font font{*file, std::unique_ptr<void, AtlasFree>(IM_ALLOC(bytes->size())), bytes->size()};
  std::memcpy(font.data.get(), bytes->data(), bytes->size());
  pending_ = std::move(font);
  return true;
}

void FontBook::apply_pending() {
  std::optional<Font> font = std::exchange(pending_, std::nullopt);
  if (!font || font->file == in_use_) return;

  ImFontAtlas& atlas = *ImGui::GetIO().Fonts;
  atlas.Clear();
  in_use_ = font->file;
  ++generation_;

  ImFontConfig japanese;
  std::strncpy(japanese.Name, "japanese_font", sizeof(japanese.Name) - 1);
  japanese.FontNo = static_cast<ImU32>(font->file.face_index);
  japanese.FontDataOwnedByAtlas = true;
  atlas.AddFontFromMemoryTTF(font->data.release(), static_cast<int>(font->size), 0.0f, &japanese);

  // The built-in font stays behind it for anything the Japanese font lacks.
  ImFontConfig fallback;
  fallback.MergeMode = true;
  atlas.AddFontDefault(&fallback);
}

}  // namespace qm
