#include "document/document_file.hpp"

#include <algorithm>
#include <cerrno>
#include <exception>
#include <limits>
#include <new>
#include <nlohmann/json.hpp>
#include <string>
#include <unordered_set>
#include <utility>

#include "core/utf8.hpp"
#include "platform/files.hpp"

namespace qm {
namespace {

constexpr std::uint64_t MAX_ID = std::numeric_limits<std::uint64_t>::max();

// libstdc++ 12 has no std::format, and string + string_view only arrives in C++26.
template <class... Parts>
std::string concat(const Parts&... parts) {
  std::string text;
  (text.append(parts), ...);
  return text;
}

// ---------------------------------------------------------------------------------------------
// Reading

bool is_digit(char c) { return c >= '0' && c <= '9'; }

bool is_hex_digit(char c) {
  return is_digit(c) || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}

std::uint32_t hex_value(char c) {
  if (is_digit(c)) return static_cast<std::uint32_t>(c - '0');
  if (c >= 'a' && c <= 'f') return static_cast<std::uint32_t>(c - 'a' + 10);
  return static_cast<std::uint32_t>(c - 'A' + 10);
}

void append_utf8(std::string& out, std::uint32_t cp) {
  const auto byte = [](std::uint32_t value) { return static_cast<char>(value); };
  if (cp < 0x80) {
    out += byte(cp);
  } else if (cp < 0x800) {
    out += byte(0xC0 | (cp >> 6));
    out += byte(0x80 | (cp & 0x3F));
  } else if (cp < 0x10000) {
    out += byte(0xE0 | (cp >> 12));
    out += byte(0x80 | ((cp >> 6) & 0x3F));
    out += byte(0x80 | (cp & 0x3F));
  } else {
    out += byte(0xF0 | (cp >> 18));
    out += byte(0x80 | ((cp >> 12) & 0x3F));
    out += byte(0x80 | ((cp >> 6) & 0x3F));
    out += byte(0x80 | (cp & 0x3F));
  }
}

// The code point that starts at `text[0]`; the text is known to be valid UTF-8.
std::uint32_t first_code_point(std::string_view text) {
  const auto byte = [&](std::size_t i) {
    return static_cast<std::uint32_t>(static_cast<unsigned char>(text[i]));
  };
  const std::uint32_t lead = byte(0);
  if (lead < 0x80) return lead;
  if (lead < 0xE0) return ((lead & 0x1F) << 6) | (byte(1) & 0x3F);
  if (lead < 0xF0) return ((lead & 0x0F) << 12) | ((byte(1) & 0x3F) << 6) | (byte(2) & 0x3F);
  return ((lead & 0x07) << 18) | ((byte(1) & 0x3F) << 12) | ((byte(2) & 0x3F) << 6) |
         (byte(3) & 0x3F);
}

std::string code_point_name(std::uint32_t cp) {
  static constexpr char HEX[] = "0123456789ABCDEF";
  std::string name = "U+";
  const int digits = cp > 0xFFFF ? (cp > 0xFFFFF ? 6 : 5) : 4;
  for (int shift = (digits - 1) * 4; shift >= 0; shift -= 4) name += HEX[(cp >> shift) & 0xF];
  return name;
}

// Keys echoed in error texts may hold anything a JSON string can; keep the message on one line.
std::string printable(std::string_view text) {
  std::string out;
  for (const char c : text) {
    if (static_cast<unsigned char>(c) < 0x20) {
      out += code_point_name(static_cast<unsigned char>(c));
    } else {
      out += c;
    }
  }
  return out;
}

// A strict JSON reader that knows the document's shape. It reads the document's own objects and
// arrays by recursive descent (their depth is fixed) and skips the values of unknown keys without
// recursion, so no nesting depth can exhaust the stack. It stops at the first error and remembers
// where: at the character it could not accept, at the start of a value of the wrong kind, at the
// closing bracket of an incomplete record, or at the end of the input.
class DocumentReader {
 public:
  explicit DocumentReader(std::string_view text) : text_(text) {}

  bool read(SaveData& out) {
    if (!record(
            "the document", "plots", [&] { return plot_list(out.plots); }, "composed_text",
            [&] { return string_value(out.composed_text, "the output text (a string)"); })) {
      return false;
    }
    skip_whitespace();
    if (!at_end()) return fail(pos_, "trailing characters after the document");
    return true;
  }

  // The description followed by the 1-based line and column (in characters) of the error.
  std::string error_text() const {
    const std::string_view before = text_.substr(0, error_pos_);
    const auto line = 1 + std::ranges::count(before, '\n');
    const std::size_t newline = before.rfind('\n');
    const std::string_view line_start =
        before.substr(newline == std::string_view::npos ? 0 : newline + 1);
    const auto column = 1 + std::ranges::count_if(line_start, [](char c) {
                          return (static_cast<unsigned char>(c) & 0xC0) != 0x80;
                        });
    return concat(error_, " at line ", std::to_string(line), " column ", std::to_string(column));
  }

 private:
  struct NumberToken {
    bool negative = false;
    bool fraction = false;
    bool exponent = false;
    std::string_view integer_digits;
  };

  std::string_view text_;
  std::size_t pos_ = 0;
  std::string error_;
  std::size_t error_pos_ = 0;

  bool at_end() const { return pos_ >= text_.size(); }

  bool fail(std::size_t at, std::string description) {
    error_pos_ = at;
    error_ = std::move(description);
    return false;
  }

  bool end_of_input(std::string_view what) {
    return fail(text_.size(), concat("end of input while parsing ", what));
  }

  // How the character at `at` is named in an error text.
  std::string found(std::size_t at) const {
    const std::uint32_t cp = first_code_point(text_.substr(at));
    if (cp > 0x20 && cp < 0x7F) return concat("`", std::string(1, static_cast<char>(cp)), "`");
    if (cp == 0xFEFF) return "a byte-order mark (U+FEFF)";
    return code_point_name(cp);
  }

  void skip_whitespace() {
    while (pos_ < text_.size()) {
      const char c = text_[pos_];
      if (c != ' ' && c != '\t' && c != '\n' && c != '\r') return;
      ++pos_;
    }
  }

  // Moves to the first character of a value.
  bool begin_value() {
    skip_whitespace();
    if (at_end()) return end_of_input("a value");
    return true;
  }

  // Reads up to the next item of an array or object whose opening bracket has been read: either
  // its closing bracket (`more` is cleared) or the comma before the item when it is not the first.
  bool next_item(bool first, char closer, std::string_view what, bool& more) {
    const std::string_view closer_text(&closer, 1);
    skip_whitespace();
    if (at_end()) return end_of_input(what);
    if (text_[pos_] == closer) {
      ++pos_;
      more = false;
      return true;
    }
    if (!first) {
      if (text_[pos_] != ',') {
        return fail(pos_, concat("expected `,` or `", closer_text, "`, found ", found(pos_)));
      }
      ++pos_;
      skip_whitespace();
      if (at_end()) return end_of_input(what);
      if (text_[pos_] == closer) {
        return fail(pos_, concat("trailing comma before `", closer_text, "`"));
      }
    }
    more = true;
    return true;
  }

  bool next_element(bool first, bool& more) { return next_item(first, ']', "an array", more); }

  // Like next_element for objects; also reads the member's key (into `key` unless null) and colon.
  bool next_member(bool first, bool& more, std::string* key, std::size_t& key_pos) {
    if (!next_item(first, '}', "an object", more)) return false;
    if (!more) return true;
    if (text_[pos_] != '"') {
      return fail(pos_, concat("expected a key (a string), found ", found(pos_)));
    }
    key_pos = pos_;
    if (key != nullptr) key->clear();
    if (!scan_string(key)) return false;
    skip_whitespace();
    if (at_end()) return end_of_input("an object");
    if (text_[pos_] != ':') return fail(pos_, concat("expected `:`, found ", found(pos_)));
    ++pos_;
    return true;
  }

  // A record of two fields: an object holding both keys (in any order, among any other keys, each
  // key once) or an array of exactly the two values in field order.
  template <class ReadFirst, class ReadSecond>
  bool record(std::string_view what, std::string_view first_name, ReadFirst read_first,
              std::string_view second_name, ReadSecond read_second) {
    if (!begin_value()) return false;
    if (text_[pos_] == '{') {
      ++pos_;
      bool seen_first = false;
      bool seen_second = false;
      std::unordered_set<std::string> other_keys;
      std::string key;
      for (bool first = true;; first = false) {
        bool more = false;
        std::size_t key_pos = 0;
        if (!next_member(first, more, &key, key_pos)) return false;
        if (!more) break;
        bool ok = false;
        if (key == first_name) {
          if (seen_first) return fail(key_pos, concat("duplicate field `", first_name, "`"));
          seen_first = true;
          ok = read_first();
        } else if (key == second_name) {
          if (seen_second) return fail(key_pos, concat("duplicate field `", second_name, "`"));
          seen_second = true;
          ok = read_second();
        } else {
          if (other_keys.contains(key)) {
            return fail(key_pos, concat("duplicate field `", printable(key), "`"));
          }
          other_keys.insert(key);
          ok = skip_value();
        }
        if (!ok) return false;
      }
      const std::size_t closing = pos_ - 1;
      if (!seen_first) return fail(closing, concat("missing field `", first_name, "`"));
      if (!seen_second) return fail(closing, concat("missing field `", second_name, "`"));
      return true;
    }
    if (text_[pos_] == '[') {
      ++pos_;
      const auto too_short = [&](std::string_view count) {
        return fail(pos_ - 1,
                    concat("invalid length: ", what, " as an array has 2 elements, found ", count));
      };
      bool more = false;
      if (!next_element(true, more)) return false;
      if (!more) return too_short("0");
      if (!read_first()) return false;
      if (!next_element(false, more)) return false;
      if (!more) return too_short("1");
      if (!read_second()) return false;
      if (!next_element(false, more)) return false;
      if (more) {
        return fail(pos_,
                    concat("trailing characters: ", what, " as an array has only 2 elements"));
      }
      return true;
    }
    return type_error(concat(what, " (an object or a two-element array)"));
  }

  bool plot_list(std::vector<PlotFragment>& plots) {
    if (!begin_value()) return false;
    if (text_[pos_] != '[') return type_error("the plot list (an array)");
    ++pos_;
    for (bool first = true;; first = false) {
      bool more = false;
      if (!next_element(first, more)) return false;
      if (!more) return true;
      PlotFragment& plot = plots.emplace_back();
      if (!record(
              "a plot", "id", [&] { return id_value(plot.id); }, "text",
              [&] { return string_value(plot.text, "the plot's text (a string)"); })) {
        return false;
      }
    }
  }

  bool string_value(std::string& out, std::string_view expected) {
    if (!begin_value()) return false;
    if (text_[pos_] != '"') return type_error(expected);
    out.clear();
    return scan_string(&out);
  }

  // Only plain digits fit an id. Negative integers are values out of range; minus zero, fractions,
  // exponents and integers beyond 64 bits are numbers of another kind.
  bool id_value(std::uint64_t& id) {
    static constexpr std::string_view EXPECTED = "the plot's id (an unsigned 64-bit integer)";
    if (!begin_value()) return false;
    const std::size_t start = pos_;
    if (text_[pos_] != '-' && !is_digit(text_[pos_])) return type_error(EXPECTED);
    NumberToken number;
    if (!scan_number(number)) return false;
    const auto wrong_type = [&](std::string_view kind) {
      return fail(start, concat("invalid type: found ", kind, ", expected ", EXPECTED));
    };
    if (number.fraction) return wrong_type("a number with a fraction");
    if (number.exponent) return wrong_type("a number with an exponent");
    if (number.negative) {
      if (number.integer_digits == "0") return wrong_type("minus zero");
      return fail(start, concat("invalid value: found a negative number, expected ", EXPECTED));
    }
    std::uint64_t value = 0;
    for (const char c : number.integer_digits) {
      const auto digit = static_cast<std::uint64_t>(c - '0');
      if (value > (MAX_ID - digit) / 10) {
        return wrong_type("a number larger than 18446744073709551615");
      }
      value = value * 10 + digit;
    }
    id = value;
    return true;
  }

  // Reports a value of the wrong kind at its first character. A scalar is read first, so that a
  // malformed one is reported as what it is.
  bool type_error(std::string_view expected) {
    const std::size_t start = pos_;
    std::string_view kind;
    switch (text_[pos_]) {
      case '{': kind = "an object"; break;
      case '[': kind = "an array"; break;
      case '"': kind = "a string"; break;
      case 't':
      case 'f': kind = "a boolean"; break;
      case 'n': kind = "null"; break;
      default: kind = "a number"; break;
    }
    if (text_[pos_] != '{' && text_[pos_] != '[' && !skip_scalar()) return false;
    return fail(start, concat("invalid type: found ", kind, ", expected ", expected));
  }

  // Skips one value of any shape and depth, checking that it is well-formed.
  bool skip_value() {
    std::vector<bool> in_object;  // the open containers, innermost last
    for (;;) {
      if (!begin_value()) return false;
      bool more = false;
      std::size_t key_pos = 0;
      const char c = text_[pos_];
      if (c == '{' || c == '[') {
        ++pos_;
        const bool object = c == '{';
        if (!(object ? next_member(true, more, nullptr, key_pos) : next_element(true, more))) {
          return false;
        }
        if (more) {
          in_object.push_back(object);
          continue;
        }
      } else if (!skip_scalar()) {
        return false;
      }
      // A value is complete: close every container that ends here.
      for (;;) {
        if (in_object.empty()) return true;
        if (!(in_object.back() ? next_member(false, more, nullptr, key_pos)
                               : next_element(false, more))) {
          return false;
        }
        if (more) break;
        in_object.pop_back();
      }
    }
  }

  bool skip_scalar() {
    const char c = text_[pos_];
    if (c == '"') return scan_string(nullptr);
    if (c == '-' || is_digit(c)) {
      NumberToken number;
      return scan_number(number);
    }
    for (const std::string_view word :
         {std::string_view("true"), std::string_view("false"), std::string_view("null")}) {
      if (c != word.front()) continue;
      for (std::size_t i = 1; i < word.size(); ++i) {
        if (pos_ + i >= text_.size()) return end_of_input("a value");
        if (text_[pos_ + i] != word[i]) {
          return fail(pos_ + i, concat("expected `", word, "`, found ", found(pos_ + i)));
        }
      }
      pos_ += word.size();
      return true;
    }
    return fail(pos_, concat("expected a value, found ", found(pos_)));
  }

  bool scan_digits() {
    if (at_end()) return end_of_input("a number");
    if (!is_digit(text_[pos_])) {
      return fail(pos_, concat("invalid number: expected a digit, found ", found(pos_)));
    }
    while (!at_end() && is_digit(text_[pos_])) ++pos_;
    return true;
  }

  // A number in the strict JSON grammar: no plus sign, no leading zeros, digits after `.` and `e`.
  bool scan_number(NumberToken& number) {
    if (text_[pos_] == '-') {
      number.negative = true;
      ++pos_;
    }
    const std::size_t digits_start = pos_;
    if (!at_end() && text_[pos_] == '0') {
      ++pos_;
      if (!at_end() && is_digit(text_[pos_])) {
        return fail(pos_, "invalid number: leading zeros are not allowed");
      }
    } else if (!scan_digits()) {
      return false;
    }
    number.integer_digits = text_.substr(digits_start, pos_ - digits_start);
    if (!at_end() && text_[pos_] == '.') {
      number.fraction = true;
      ++pos_;
      if (!scan_digits()) return false;
    }
    if (!at_end() && (text_[pos_] == 'e' || text_[pos_] == 'E')) {
      number.exponent = true;
      ++pos_;
      if (!at_end() && (text_[pos_] == '+' || text_[pos_] == '-')) ++pos_;
      if (!scan_digits()) return false;
    }
    return true;
  }

  // Reads the string whose opening quote is at pos_, decoding it into `out` unless that is null.
  // The input is valid UTF-8 already, so only quotes, escapes and control characters matter.
  bool scan_string(std::string* out) {
    ++pos_;
    const char* const data = text_.data();
    const std::size_t size = text_.size();
    std::size_t run = pos_;
    while (pos_ < size) {
      const auto c = static_cast<unsigned char>(data[pos_]);
      if (c == '"' || c == '\\') {
        if (out != nullptr) out->append(data + run, pos_ - run);
        if (c == '"') {
          ++pos_;
          return true;
        }
        if (!scan_escape(out)) return false;
        run = pos_;
      } else if (c < 0x20) {
        return fail(pos_, concat("control character ", code_point_name(c),
                                 " in a string (it must be escaped)"));
      } else {
        ++pos_;
      }
    }
    return end_of_input("a string");
  }

  bool scan_hex4(std::uint32_t& value) {
    value = 0;
    for (int i = 0; i < 4; ++i) {
      if (at_end()) return end_of_input("a string");
      if (!is_hex_digit(text_[pos_])) {
        return fail(pos_, concat("invalid escape: expected four hex digits after `\\u`, found ",
                                 found(pos_)));
      }
      value = value * 16 + hex_value(text_[pos_]);
      ++pos_;
    }
    return true;
  }

  // Reads the escape whose backslash is at pos_.
  bool scan_escape(std::string* out) {
    const std::size_t start = pos_;
    ++pos_;
    if (at_end()) return end_of_input("a string");
    char decoded = 0;
    switch (text_[pos_]) {
      case '"': decoded = '"'; break;
      case '\\': decoded = '\\'; break;
      case '/': decoded = '/'; break;
      case 'b': decoded = '\b'; break;
      case 'f': decoded = '\f'; break;
      case 'n': decoded = '\n'; break;
      case 'r': decoded = '\r'; break;
      case 't': decoded = '\t'; break;
      case 'u': break;
      default: return fail(pos_, concat("invalid escape: `\\` followed by ", found(pos_)));
    }
    ++pos_;
    if (decoded != 0) {
      if (out != nullptr) *out += decoded;
      return true;
    }
    std::uint32_t cp = 0;
    if (!scan_hex4(cp)) return false;
    if (cp >= 0xDC00 && cp <= 0xDFFF) {
      return fail(start, "invalid escape: trailing surrogate without a leading one");
    }
    if (cp >= 0xD800 && cp <= 0xDBFF) {
      const auto lone = [&] {
        return fail(start, "invalid escape: leading surrogate without a trailing one");
      };
      if (at_end()) return end_of_input("a string");
      if (text_[pos_] != '\\') return lone();
      if (pos_ + 1 >= text_.size()) return end_of_input("a string");
      if (text_[pos_ + 1] != 'u') return lone();
      pos_ += 2;
      std::uint32_t low = 0;
      if (!scan_hex4(low)) return false;
      if (low < 0xDC00 || low > 0xDFFF) return lone();
      cp = 0x10000 + ((cp - 0xD800) << 10) + (low - 0xDC00);
    }
    if (out != nullptr) append_utf8(*out, cp);
    return true;
  }
};

// ---------------------------------------------------------------------------------------------
// Writing

// Takes the document by value so that a caller's temporary copy is moved into the JSON tree
// instead of being copied once more.
std::string serialize(SaveData data) {
  using Json = nlohmann::ordered_json;
  Json plots = Json::array();
  for (PlotFragment& plot : data.plots) {
    Json item = Json::object();
    item["id"] = plot.id;
    item["text"] = std::move(plot.text);
    plots.push_back(std::move(item));
  }
  Json document = Json::object();
  document["plots"] = std::move(plots);
  document["composed_text"] = std::move(data.composed_text);
  // Text reaches memory from the keyboard, the clipboard and loaded files, all UTF-8, so bad bytes
  // are a fault elsewhere. Writing them as U+FFFD still saves the user's work, where refusing
  // would lose it and writing them raw would make a file the reader rejects.
  return document.dump(2, ' ', false, Json::error_handler_t::replace);
}

}  // namespace

std::string write_document(const SaveData& data) { return serialize(data); }

std::expected<SaveData, std::string> parse_document(std::string_view bytes) {
  if (!is_valid_utf8(bytes)) return std::unexpected("stream did not contain valid UTF-8");
  try {
    DocumentReader reader(bytes);
    SaveData data;
    if (!reader.read(data)) return std::unexpected(reader.error_text());
    return data;
  } catch (const std::bad_alloc&) {
    return std::unexpected(system_error_text(ENOMEM));
  }
}

std::expected<SaveData, std::string> read_document(const std::filesystem::path& path) {
  try {
    const auto bytes = read_whole_file(path, MAX_DOCUMENT_BYTES);
    if (!bytes) return std::unexpected(bytes.error());
    return parse_document(*bytes);
  } catch (const std::bad_alloc&) {
    return std::unexpected(system_error_text(ENOMEM));
  }
}

std::expected<void, std::string> save_to_file(EditorApp& app, const std::filesystem::path& path) {
  try {
    const std::string bytes = serialize(SaveData{app.plots, app.composed_text});
    if (auto saved = replace_file(path, bytes); !saved) return saved;
    app.is_modified = false;
    return {};
  } catch (const std::bad_alloc&) {
    return std::unexpected(system_error_text(ENOMEM));
  } catch (const std::exception& failure) {
    return std::unexpected(failure.what());
  }
}

}  // namespace qm
