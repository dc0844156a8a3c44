#include "views/fonts.hpp"

#include <cstring>
#include <fstream>
#include <iterator>
#include <limits>
#include <utility>

#include "imgui.h"
#include "platform/font_files.hpp"

namespace qm {
namespace {

std::optional<std::vector<unsigned char>> read_bytes(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return std::nullopt;
  std::vector<unsigned char> bytes((std::istreambuf_iterator<char>(in)),
                                   std::istreambuf_iterator<char>());
  // The toolkit takes the size as an int and rejects tiny files.
  if (in.bad() || bytes.size() < 128 || bytes.size() > std::numeric_limits<int>::max() / 2)
    return std::nullopt;
  return bytes;
}

}  // namespace

bool FontBook::install(FontChoice choice) {
  const auto path = font_file_for(choice);
  if (!path) return false;
  auto bytes = read_bytes(*path);
  if (!bytes) return false;
  pending_ = std::move(bytes);
  return true;
}

void FontBook::apply_pending() {
  if (!pending_) return;
  std::vector<unsigned char> bytes = std::move(*pending_);
  pending_.reset();
  if (bytes == in_use_) return;

  ImFontAtlas& atlas = *ImGui::GetIO().Fonts;
  atlas.Clear();
  in_use_ = std::move(bytes);

  // The atlas reads the bytes where in_use_ keeps them, so a font file is held only once.
  ImFontConfig japanese;
  std::strncpy(japanese.Name, "japanese_font", sizeof(japanese.Name) - 1);
  japanese.FontNo = 0;  // the first face of a collection
  japanese.FontDataOwnedByAtlas = false;
  atlas.AddFontFromMemoryTTF(in_use_.data(), static_cast<int>(in_use_.size()), 0.0f, &japanese);

  // The built-in font stays behind it for anything the Japanese font lacks.
  ImFontConfig fallback;
  fallback.MergeMode = true;
  atlas.AddFontDefault(&fallback);
}

}  // namespace qm
