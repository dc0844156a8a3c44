// Font lookup through fontconfig. Each choice maps to a Japanese family that Debian packages
// ship: a gothic, a proportional gothic, a monospaced gothic and a mincho.
#include <fontconfig/fontconfig.h>

#include <memory>
#include <string_view>

#include "platform/font_files.hpp"

namespace qm {
namespace {

const char* family_for(FontChoice choice) {
  switch (choice) {
    case FontChoice::YuGothic: return "Noto Sans CJK JP";
    case FontChoice::Meiryo: return "IPAPGothic";
    case FontChoice::MSGothic: return "IPAGothic";
    case FontChoice::MSMincho: return "IPAMincho";
  }
  return "Noto Sans CJK JP";
}

const FcChar8* fc_text(const char* text) { return reinterpret_cast<const FcChar8*>(text); }

struct PatternDeleter {
  void operator()(FcPattern* p) const { FcPatternDestroy(p); }
};
using Pattern = std::unique_ptr<FcPattern, PatternDeleter>;

}  // namespace

std::optional<std::filesystem::path> font_file_for(FontChoice choice) {
  FcConfig* config = FcInitLoadConfigAndFonts();
  if (!config) return std::nullopt;
  const char* family = family_for(choice);
  std::optional<std::filesystem::path> file;
  if (Pattern pattern{FcNameParse(fc_text(family))}) {
    FcConfigSubstitute(config, pattern.get(), FcMatchPattern);
    FcDefaultSubstitute(pattern.get());
    FcResult result = FcResultNoMatch;
    // A match always comes back, with a substitute family when the asked one is missing.
    if (Pattern match{FcFontMatch(config, pattern.get(), &result)}) {
      FcChar8* found_family = nullptr;
      FcChar8* path = nullptr;
      if (FcPatternGetString(match.get(), FC_FAMILY, 0, &found_family) == FcResultMatch &&
          FcPatternGetString(match.get(), FC_FILE, 0, &path) == FcResultMatch &&
          std::string_view(reinterpret_cast<const char*>(found_family)) == family) {
        file = std::filesystem::path(reinterpret_cast<const char*>(path));
      }
    }
  }
  FcConfigDestroy(config);
  return file;
}

}  // namespace qm
