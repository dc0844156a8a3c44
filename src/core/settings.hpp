// The settings file: the font size and the font as four lines of UTF-8 JSON, a strict reader for
// them, and loading and saving that never fail (the defaults stand in for anything unreadable).
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "core/app_state.hpp"

namespace qm {

// The most of a settings file load_settings reads; a real one is some 60 bytes.
inline constexpr std::uint64_t MAX_SETTINGS_BYTES = 64 * 1024;

// The exact text of the file, with no line feed after the final brace:
//   {
//     "font_size": 20.0,
//     "font_choice": "YuGothic"
//   }
// The size as format_font_size writes it; the font as its enumerator's name.
std::string write_settings(const AppSettings& settings);

// The shortest decimal that reads back as the same float. Magnitudes from 1e-6 up to below 1e13
// (judged on that decimal) in fixed notation with at least one digit after the point ("20.0",
// "0.001", "0.000001", "-0.0"); others as one digit, the rest of the digits after a point when
// there are any, and an exponent without a plus sign or leading zeros ("1e20", "1.5e-7", "1e13").
// "null" for infinities and NaN.
std::string format_font_size(float size);

// Both settings, or nothing when anything is wrong. Accepted: strict JSON (RFC 8259) in valid
// UTF-8 without a byte-order mark, whitespace around tokens, holding either an object with the
// keys "font_size" and "font_choice" in either order, each once, among other keys (each once,
// with any valid JSON value), or the array [size, font]. The size is any JSON number, rounded to
// the nearest float; beyond the float range it is an infinity of its sign, below it a zero of its
// sign. The font is its exact name as a string, or an object with the name as its only key and
// null as its value ({"Meiryo": null}).
std::optional<AppSettings> parse_settings(std::string_view text);

// The settings in the file at `path`; AppSettings{} when there is no path or the file is missing,
// unreadable, not a regular file, larger than MAX_SETTINGS_BYTES or rejected by parse_settings.
AppSettings load_settings(const std::optional<std::filesystem::path>& path);

// Writes the settings to `path` with replace_file (so a failed write leaves the previous file),
// creating the missing folders above it first. Failures are ignored: the settings are a
// convenience, and the next save tries again. Nothing happens without a path.
void save_settings(const std::optional<std::filesystem::path>& path, float font_size,
                   FontChoice font_choice);

}  // namespace qm
