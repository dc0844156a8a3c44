// The four font choices and what each one means: its name in the settings file, its caption in
// the drop-down, its font file on Windows and the families that replace it through fontconfig.
// One table, FONT_CHOICE_TABLE, so that a fifth choice is one row; the settings file, the
// drop-down and both font lookups read it. Plain data: no toolkit, no system header.
#pragma once

#include <array>
#include <cstddef>
#include <span>
#include <string_view>

namespace qm {

// In list order; the settings file stores the variant's name.
enum class FontChoice { YuGothic, Meiryo, MSGothic, MSMincho };

// Away from Windows the choices' own faces are not there, so each one takes Japanese families
// that Debian packages ship, of the same kind (a gothic, a proportional gothic, a monospaced
// gothic, a mincho), each with similar families behind it.
inline constexpr std::string_view GOTHIC_FAMILIES[] = {"Noto Sans CJK JP", "IPAexGothic",
                                                       "IPAPGothic", "IPAGothic"};
inline constexpr std::string_view PROPORTIONAL_GOTHIC_FAMILIES[] = {"IPAPGothic", "IPAexGothic",
                                                                    "Noto Sans CJK JP"};
inline constexpr std::string_view MONOSPACED_GOTHIC_FAMILIES[] = {
    "IPAGothic", "Noto Sans Mono CJK JP", "IPAexGothic"};
inline constexpr std::string_view MINCHO_FAMILIES[] = {"IPAMincho", "IPAexMincho",
                                                       "Noto Serif CJK JP", "IPAPMincho"};

struct FontChoiceInfo {
  FontChoice choice;
  // The name in the settings file; changing one makes existing files fall back to the default.
  std::string_view stored_name;
  // The drop-down's caption, UTF-8; a C string because the toolkit takes one.
  const char* caption;
  // The collection in the Windows fonts folder; its first face is used.
  std::string_view windows_font_file;
  // The families tried through fontconfig, in order of preference.
  std::span<const std::string_view> fontconfig_families;
};

// One row per choice, in the enumeration's order, which is also the drop-down's.
inline constexpr std::array<FontChoiceInfo, 4> FONT_CHOICE_TABLE{{
    {FontChoice::YuGothic, "YuGothic", "游ゴシック", "YuGothM.ttc", GOTHIC_FAMILIES},
    {FontChoice::Meiryo, "Meiryo", "メイリオ", "meiryo.ttc", PROPORTIONAL_GOTHIC_FAMILIES},
    {FontChoice::MSGothic, "MSGothic", "MS ゴシック", "msgothic.ttc", MONOSPACED_GOTHIC_FAMILIES},
    {FontChoice::MSMincho, "MSMincho", "MS 明朝", "msmincho.ttc", MINCHO_FAMILIES},
}};

// font_choice_info indexes the table by the enumeration's value.
static_assert([] {
  for (std::size_t i = 0; i < FONT_CHOICE_TABLE.size(); ++i) {
    if (FONT_CHOICE_TABLE[i].choice != static_cast<FontChoice>(i)) return false;
  }
  return true;
}());

// The row of `choice`. Only a fault elsewhere makes a value outside the enumeration; the default
// choice's row stands in for it.
constexpr const FontChoiceInfo& font_choice_info(FontChoice choice) {
  const auto index = static_cast<std::size_t>(choice);
  return index < FONT_CHOICE_TABLE.size() ? FONT_CHOICE_TABLE[index] : FONT_CHOICE_TABLE[0];
}

}  // namespace qm
