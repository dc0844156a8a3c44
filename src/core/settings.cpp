#include "core/settings.hpp"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <exception>
#include <iterator>
#include <limits>
#include <new>
#include <system_error>

#include "base/utf8.hpp"
#include "core/font_choice.hpp"
#include "core/strict_json.hpp"
#include "files/files.hpp"

namespace qm {
namespace {

namespace fs = std::filesystem;

std::optional<FontChoice> font_named(std::string_view name) {
  const auto entry = std::ranges::find(FONT_CHOICE_TABLE, name, &FontChoiceInfo::stored_name);
  if (entry == FONT_CHOICE_TABLE.end()) return std::nullopt;
  return entry->choice;
}

// Whether a number that from_chars found outside the float range lies above it rather than below
// it. Out-of-range magnitudes are either over 3.4e38 or under 1e-45, so comparing with 1 is enough.
bool at_least_one(const JsonNumber& number) {
  // The power of ten of the first nonzero digit, before the exponent.
  std::int64_t lead = 0;
  if (number.integer_digits != "0") {
    lead = static_cast<std::int64_t>(number.integer_digits.size()) - 1;
  } else {
    const std::size_t nonzero = number.fraction_digits.find_first_not_of('0');
    if (nonzero == std::string_view::npos) return false;
    lead = -static_cast<std::int64_t>(nonzero) - 1;
  }
  // Past any text's length an exponent decides alone, so it stops growing there, well before
  // the sum could overflow.
  constexpr std::int64_t CAP = std::int64_t{1} << 58;
  std::int64_t exponent = 0;
  for (const char c : number.exponent_digits) {
    if (exponent < CAP) exponent = exponent * 10 + (c - '0');
  }
  return lead + (number.exponent_negative ? -exponent : exponent) >= 0;
}

// The float nearest to the number. from_chars rounds correctly from the decimal text, where going
// through a double would round twice; it leaves the value alone out of range, so that is ours.
float nearest_float(const JsonNumber& number) {
  float value = 0.0f;
  const char* const first = number.text.data();
  if (std::from_chars(first, first + number.text.size(), value).ec ==
      std::errc::result_out_of_range) {
    value = at_least_one(number) ? std::numeric_limits<float>::infinity() : 0.0f;
    if (number.negative) value = -value;
  }
  return value;
}

class SettingsReader {
 public:
  explicit SettingsReader(std::string_view text) : json_(text) {}

  bool read(AppSettings& out) {
    return json_.record(
               "the settings", "font_size", [&] { return font_size(out.font_size); }, "font_choice",
               [&] { return font_choice(out.font_choice); }) &&
           json_.finish("the settings");
  }

 private:
  StrictJsonReader json_;

  bool font_size(float& size) {
    JsonNumber number;
    if (!json_.number_value(number, "the font size (a number)")) return false;
    size = nearest_float(number);
    return true;
  }

  // The font's name as a string, or as the only key of an object whose value is null.
  bool font_choice(FontChoice& font) {
    static constexpr std::string_view EXPECTED =
        "the font (its name, or an object with the name as its only key)";
    if (!json_.begin_value()) return false;
    std::string name;
    std::size_t name_pos = json_.position();
    if (json_.peek() != '{') {
      return json_.string_value(name, EXPECTED) && font_from(name, name_pos, font);
    }
    bool more = false;
    if (!json_.open_object(EXPECTED) || !json_.next_member(true, more, &name, name_pos)) {
      return false;
    }
    if (!more) return json_.fail(json_.position() - 1, "no font name in the font's object");
    if (!font_from(name, name_pos, font) || !json_.null_value("null after the font name")) {
      return false;
    }
    std::size_t other_pos = 0;
    if (!json_.next_member(false, more, nullptr, other_pos)) return false;
    if (more) return json_.fail(other_pos, "a key other than the font name in the font's object");
    return true;
  }

  bool font_from(std::string_view name, std::size_t name_pos, FontChoice& font) {
    const auto named = font_named(name);
    if (!named) return json_.fail(name_pos, "unknown font name");
    font = *named;
    return true;
  }
};

}  // namespace

std::string format_font_size(float size) {
  if (!std::isfinite(size)) return "null";
  // The shortest digits as "d.ddde+XX": the digits and the power of ten of the first one.
  char buffer[32];
  const auto written =
      std::to_chars(std::begin(buffer), std::end(buffer), size, std::chars_format::scientific);
  std::string_view scientific(std::begin(buffer), written.ptr);
  std::string text;
  if (scientific.front() == '-') {
    text += '-';
    scientific.remove_prefix(1);
  }
  const std::size_t e = scientific.find('e');
  std::string digits;
  for (const char c : scientific.substr(0, e)) {
    if (c != '.') digits += c;
  }
  std::string_view exponent_text = scientific.substr(e + 1);
  if (exponent_text.front() == '+') exponent_text.remove_prefix(1);
  int exponent = 0;
  std::from_chars(exponent_text.data(), exponent_text.data() + exponent_text.size(), exponent);

  if (exponent < -6 || exponent >= 13) {
    text += digits.front();
    if (digits.size() > 1) text.append(".").append(digits, 1);
    return text.append("e").append(std::to_string(exponent));
  }
  if (exponent < 0) {
    return text.append("0.").append(static_cast<std::size_t>(-exponent - 1), '0').append(digits);
  }
  const auto integer_digits = static_cast<std::size_t>(exponent) + 1;
  if (digits.size() <= integer_digits) {
    return text.append(digits).append(integer_digits - digits.size(), '0').append(".0");
  }
  return text.append(digits, 0, integer_digits).append(".").append(digits, integer_digits);
}

std::string write_settings(const AppSettings& settings) {
  std::string text = "{\n  \"font_size\": ";
  text += format_font_size(settings.font_size);
  text += ",\n  \"font_choice\": \"";
  text += font_choice_info(settings.font_choice).stored_name;
  text += "\"\n}";
  return text;
}

std::optional<AppSettings> parse_settings(std::string_view text) {
  if (!is_valid_utf8(text)) return std::nullopt;
  try {
    SettingsReader reader(text);
    AppSettings settings;
    if (!reader.read(settings)) return std::nullopt;
    return settings;
  } catch (const std::bad_alloc&) {
    return std::nullopt;
  }
}

AppSettings load_settings(const std::optional<std::filesystem::path>& path) {
  if (!path) return {};
  try {
    const auto text = read_whole_file(*path, MAX_SETTINGS_BYTES);
    if (!text) return {};
    return parse_settings(*text).value_or(AppSettings{});
  } catch (const std::bad_alloc&) {
    return {};
  }
}

void save_settings(const std::optional<std::filesystem::path>& path, float font_size,
                   FontChoice font_choice) {
  if (!path) return;
  try {
    const std::string text = write_settings(AppSettings{font_size, font_choice});
    make_private_folders(path->parent_path());
    // A failure leaves the previous file, and the next change of a setting saves again.
    static_cast<void>(replace_file(*path, text));
  } catch (const std::exception&) {
  }
}

}  // namespace qm
