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

// The atlas takes `data` over whether or not the font loads. Bytes it cannot parse, or a face the
// file does not hold, give null: the toolkit calls that a recoverable error of the caller and
// asserts on it unless told not to, but here it is an answer, not a misuse.
ImFont* add_font_or_null(ImFontAtlas& atlas, void* data, std::size_t size,
                         const ImFontConfig& config) {
  ImGuiIO& io = ImGui::GetIO();
  const bool asserts = std::exchange(io.ConfigErrorRecoveryEnableAssert, false);
  const bool log = std::exchange(io.ConfigErrorRecoveryEnableDebugLog, false);
  ImFont* font = atlas.AddFontFromMemoryTTF(data, static_cast<int>(size), 0.0f, &config);
  io.ConfigErrorRecoveryEnableAssert = asserts;
  io.ConfigErrorRecoveryEnableDebugLog = log;
  return font;
}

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
  // The new face goes in beside the fonts in effect, which leave only once it has loaded: a file
  // that reads but does not parse keeps them, since the saved choice would otherwise fail the
  // same way at every start.
  const ImVector<ImFont*> previous = atlas.Fonts;
  ImFontConfig japanese;
  std::strncpy(japanese.Name, "japanese_font", sizeof(japanese.Name) - 1);
  japanese.FontNo = static_cast<ImU32>(font->file.face_index);
  japanese.FontDataOwnedByAtlas = true;
  ImFont* added = add_font_or_null(atlas, font->data.release(), font->size, japanese);
  if (added == nullptr) return;

  // The built-in font stays behind it for anything the Japanese font lacks.
  ImFontConfig fallback;
  fallback.MergeMode = true;
  atlas.AddFontDefault(&fallback);
  for (ImFont* old : previous) atlas.RemoveFont(old);
  in_use_ = font->file;
  ++generation_;
}

}  // namespace qm
