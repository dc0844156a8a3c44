// Font lookup through fontconfig, by the families that FONT_CHOICE_TABLE gives each choice.
#include <fontconfig/fontconfig.h>

#include <memory>
#include <string>

#include "core/font_choice.hpp"
#include "platform/font_files.hpp"

namespace qm {
namespace {

const FcChar8* fc_text(const char* text) { return reinterpret_cast<const FcChar8*>(text); }
std::string_view fc_view(const FcChar8* text) { return reinterpret_cast<const char*>(text); }

struct ConfigDeleter {
  void operator()(FcConfig* c) const { FcConfigDestroy(c); }
};
struct PatternDeleter {
  void operator()(FcPattern* p) const { FcPatternDestroy(p); }
};
using Config = std::unique_ptr<FcConfig, ConfigDeleter>;
using Pattern = std::unique_ptr<FcPattern, PatternDeleter>;

// The best match for `pattern` (a fontconfig pattern string). A match always comes back, with a
// substitute when nothing fits, so the caller checks what it got.
Pattern best_match(FcConfig* config, const std::string& pattern) {
  Pattern query{FcNameParse(fc_text(pattern.c_str()))};
  if (!query) return nullptr;
  FcConfigSubstitute(config, query.get(), FcMatchPattern);
  FcDefaultSubstitute(query.get());
  FcResult result = FcResultNoMatch;
  return Pattern{FcFontMatch(config, query.get(), &result)};
}

std::optional<FontFile> font_file_of(const FcPattern* match) {
  FcChar8* path = nullptr;
  if (FcPatternGetString(match, FC_FILE, 0, &path) != FcResultMatch) return std::nullopt;
  int index = 0;
  if (FcPatternGetInteger(match, FC_INDEX, 0, &index) != FcResultMatch) index = 0;
  // A named instance of a variable font carries its instance in the upper 16 bits; the loader
  // knows faces only, and draws the instance's face with its default axes.
  return FontFile{std::filesystem::path(fc_view(path)), index & 0xFFFF};
}

// Whether the match's families include `family`; a collection names several.
bool has_family(const FcPattern* match, std::string_view family) {
  FcChar8* name = nullptr;
  for (int i = 0; FcPatternGetString(match, FC_FAMILY, i, &name) == FcResultMatch; ++i)
    if (fc_view(name) == family) return true;
  return false;
}

}  // namespace

std::span<const std::string_view> font_families_for(FontChoice choice) {
  return font_choice_info(choice).fontconfig_families;
}

std::optional<FontFile> first_installed_font(std::span<const std::string_view> families) {
  const Config config{FcInitLoadConfigAndFonts()};
  if (!config) return std::nullopt;
  for (const std::string_view family : families) {
    // Family names hold no characters that the pattern syntax gives a meaning, except '-'.
    std::string pattern;
    for (const char c : family) {
      if (c == '-' || c == ':' || c == ',' || c == '\\') pattern += '\\';
      pattern += c;
    }
    const Pattern match = best_match(config.get(), pattern);
    if (match && has_family(match.get(), family)) return font_file_of(match.get());
  }
  return std::nullopt;
}

std::optional<FontFile> any_japanese_font() {
  const Config config{FcInitLoadConfigAndFonts()};
  if (!config) return std::nullopt;
  const Pattern match = best_match(config.get(), ":lang=ja");
  if (!match) return std::nullopt;
  FcLangSet* languages = nullptr;
  if (FcPatternGetLangSet(match.get(), FC_LANG, 0, &languages) != FcResultMatch ||
      FcLangSetHasLang(languages, fc_text("ja")) != FcLangEqual) {
    return std::nullopt;
  }
  return font_file_of(match.get());
}

std::optional<FontFile> font_file_for(FontChoice choice) {
  if (auto file = first_installed_font(font_families_for(choice))) return file;
  return any_japanese_font();
}

}  // namespace qm
