/*
 * Implements the strict reader as a forward walk over one text with a single position, pos_,
 * stopping at the first error by recording a description and an offset. After open_array,
 * open_object or open_record consumes an opening bracket, next_element, next_member or next_field
 * must be called before each item and once more to consume the closer. The scan_ functions check
 * scalars against the grammar, decoding strings and splitting numbers without converting them.
 * skip_value walks unknown values with its own stack instead of recursion.
 */
#include "core/strict_json.hpp"

#include <algorithm>
#include <utility>
#include <vector>

#include "base/utf8.hpp"

namespace qm {
namespace {

bool is_digit(char c) { return c >= '0' && c <= '9'; }

bool is_hex_digit(char c) {
  return is_digit(c) || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}

// Called only on characters is_hex_digit accepted.
std::uint32_t hex_value(char c) {
  if (is_digit(c)) return static_cast<std::uint32_t>(c - '0');
  if (c >= 'a' && c <= 'f') return static_cast<std::uint32_t>(c - 'a' + 10);
  return static_cast<std::uint32_t>(c - 'A' + 10);
}

std::string code_point_name(std::uint32_t cp) {
  static constexpr char HEX[] = "0123456789ABCDEF";
  std::string name = "U+";
  // Four digits at least, more only when needed: 0x0A gives U+000A and 0x1F600 gives U+1F600.
  const int digits = cp > 0xFFFF ? (cp > 0xFFFFF ? 6 : 5) : 4;
  for (int shift = (digits - 1) * 4; shift >= 0; shift -= 4) name += HEX[(cp >> shift) & 0xF];
  return name;
}

// Keys echoed in error texts may hold anything a JSON string can; keep the message on one line.
std::string printable(std::string_view text) {
  std::string out;
  for (const char c : text) {
    // Only bytes below 0x20 are renamed, so multi-byte UTF-8 characters and DEL pass through
    // unchanged.
    if (static_cast<unsigned char>(c) < 0x20) {
      out += code_point_name(static_cast<unsigned char>(c));
    } else {
      out += c;
    }
  }
  return out;
}

}  // namespace

std::string StrictJsonReader::error_text() const {
  const std::string_view before = text_.substr(0, error_pos_);
  const auto line = 1 + std::ranges::count(before, '\n');
  const std::size_t newline = before.rfind('\n');
  const std::string_view line_start =
      before.substr(newline == std::string_view::npos ? 0 : newline + 1);
  const auto column = 1 + char_count(line_start);
  std::string text = error_;
  text.append(" at line ").append(std::to_string(line));
  text.append(" column ").append(std::to_string(column));
  return text;
}

bool StrictJsonReader::fail_with(std::size_t at, std::string description) {
  error_pos_ = at;
  error_ = std::move(description);
  return false;
}

bool StrictJsonReader::end_of_input(std::string_view what) {
  return fail(text_.size(), "end of input while parsing ", what);
}

// How the character at `at` is named in an error text.
std::string StrictJsonReader::found(std::size_t at) const {
  const auto cp = static_cast<std::uint32_t>(decode_at(text_, at).c);
  if (cp > 0x20 && cp < 0x7F) return std::string{'`', static_cast<char>(cp), '`'};
  if (cp == 0xFEFF) return "a byte-order mark (U+FEFF)";
  return code_point_name(cp);
}

bool StrictJsonReader::open_array(std::string_view expected) {
  if (!begin_value()) return false;
  if (text_[pos_] != '[') return type_error(expected);
  ++pos_;
  return true;
}

bool StrictJsonReader::open_object(std::string_view expected) {
  if (!begin_value()) return false;
  if (text_[pos_] != '{') return type_error(expected);
  ++pos_;
  return true;
}

bool StrictJsonReader::next_item(bool first, char closer, std::string_view what, bool& more) {
  const std::string_view closer_text(&closer, 1);
  skip_whitespace();
  if (at_end()) return end_of_input(what);
  // The closer is checked before the comma, so an empty container closes on the first call and
  // "[1,]" is caught as a trailing comma at the bracket.
  if (text_[pos_] == closer) {
    ++pos_;
    more = false;
    return true;
  }
  // On the first call no comma is consumed; a stray one is left where the value should begin, for
  // the value read to reject.
  if (!first) {
    if (text_[pos_] != ',') {
      return fail(pos_, "expected `,` or `", closer_text, "`, found ", found(pos_));
    }
    ++pos_;
    skip_whitespace();
    if (at_end()) return end_of_input(what);
    if (text_[pos_] == closer) return fail(pos_, "trailing comma before `", closer_text, "`");
  }
  more = true;
  return true;
}

bool StrictJsonReader::next_element(bool first, bool& more) {
  return next_item(first, ']', "an array", more);
}

bool StrictJsonReader::next_member(bool first, bool& more, std::string* key, std::size_t& key_pos) {
  if (!next_item(first, '}', "an object", more)) return false;
  if (!more) return true;
  // key_pos is the opening quote, which duplicate-field errors point at; the key is cleared first
  // because scan_string appends.
  if (text_[pos_] != '"') return fail(pos_, "expected a key (a string), found ", found(pos_));
  key_pos = pos_;
  if (key != nullptr) key->clear();
  if (!scan_string(key)) return false;
  skip_whitespace();
  if (at_end()) return end_of_input("an object");
  if (text_[pos_] != ':') return fail(pos_, "expected `:`, found ", found(pos_));
  ++pos_;
  return true;
}

bool StrictJsonReader::open_record(RecordProgress& progress) {
  if (!begin_value()) return false;
  if (text_[pos_] != '{' && text_[pos_] != '[') {
    return type_error(std::string(progress.what).append(" (an object or a two-element array)"));
  }
  // The bracket fixes how next_field reads the rest: by key in an object, by position in an array.
  progress.array = text_[pos_] == '[';
  ++pos_;
  return true;
}

bool StrictJsonReader::next_field(RecordProgress& progress, RecordField& field) {
  if (!progress.array) return next_object_field(progress, field);
  bool more = false;
  if (!next_element(progress.items == 0, more)) return false;
  const std::size_t index = progress.items++;
  if (index < progress.names.size()) {
    if (!more) {
      // The array closed early; the error points at the bracket just consumed, and index tells how
      // many values came: "[5]" fails on the second call with found 1.
      return fail(pos_ - 1, "invalid length: ", progress.what,
                  " as an array has 2 elements, found ", std::to_string(index));
    }
    field = static_cast<RecordField>(index);
  } else if (more) {
    // A third element was begun after the comma, so the error points at it.
    return fail(pos_, "trailing characters: ", progress.what, " as an array has only 2 elements");
  } else {
    field = RecordField::End;
  }
  return true;
}

bool StrictJsonReader::next_object_field(RecordProgress& progress, RecordField& field) {
  for (;;) {
    bool more = false;
    std::size_t key_pos = 0;
    // Each pass reads one member; unknown members are skipped and the loop goes on, so a call
    // returns only at a known field or the closing brace.
    if (!next_member(progress.items++ == 0, more, &progress.key, key_pos)) return false;
    if (!more) {
      for (std::size_t i = 0; i < progress.names.size(); ++i) {
        if (!progress.seen[i]) return fail(pos_ - 1, "missing field `", progress.names[i], "`");
      }
      field = RecordField::End;
      return true;
    }
    const auto name = std::ranges::find(progress.names, progress.key);
    if (name != progress.names.end()) {
      const auto index = static_cast<std::size_t>(name - progress.names.begin());
      // exchange marks the field seen and returns whether it already was, catching a repeat of a
      // known key.
      if (std::exchange(progress.seen[index], true)) {
        return fail(key_pos, "duplicate field `", *name, "`");
      }
      field = static_cast<RecordField>(index);
      return true;
    }
    // Unknown keys are kept in a set to reject their repeats too; printable keeps control
    // characters out of the message.
    if (!progress.other_keys.insert(progress.key).second) {
      return fail(key_pos, "duplicate field `", printable(progress.key), "`");
    }
    if (!skip_value()) return false;
  }
}

bool StrictJsonReader::string_value(std::string& out, std::string_view expected) {
  if (!begin_value()) return false;
  if (text_[pos_] != '"') return type_error(expected);
  out.clear();
  return scan_string(&out);
}

bool StrictJsonReader::number_value(JsonNumber& out, std::string_view expected) {
  if (!begin_value()) return false;
  // The first character decides the type; scan_number then checks the rest, so "-x" is a number
  // error rather than a type error.
  if (text_[pos_] != '-' && !is_digit(text_[pos_])) return type_error(expected);
  out = JsonNumber{};
  return scan_number(out);
}

bool StrictJsonReader::null_value(std::string_view expected) {
  if (!begin_value()) return false;
  // Only the first letter is checked here; skip_scalar then requires the full word "null".
  if (text_[pos_] != 'n') return type_error(expected);
  return skip_scalar();
}

bool StrictJsonReader::type_error(std::string_view expected) {
  const std::size_t start = pos_;
  std::string_view kind;
  // The kind comes from the first character alone; anything unlisted is taken for a number, and
  // skip_scalar then rejects a stray character with its own error before any type error is
  // recorded.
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
  return fail(start, "invalid type: found ", kind, ", expected ", expected);
}

bool StrictJsonReader::skip_value() {
  std::vector<bool> in_object;  // the open containers, innermost last
  for (;;) {
    if (!begin_value()) return false;
    bool more = false;
    std::size_t key_pos = 0;
    const char c = text_[pos_];
    // An opening bracket is consumed together with its first item's prefix; an empty container is
    // complete at once and falls through to the closing loop.
    if (c == '{' || c == '[') {
      ++pos_;
      const bool object = c == '{';
      if (!(object ? next_member(true, more, nullptr, key_pos) : next_element(true, more))) {
        return false;
      }
      if (more) {
        // A non-empty container is pushed and the loop goes on to its first value, next_member
        // having already read the key and colon.
        in_object.push_back(object);
        continue;
      }
    } else if (!skip_scalar()) {
      return false;
    }
    // A value is complete: close every container that ends here.
    for (;;) {
      if (in_object.empty()) return true;
      // The innermost container reads a comma, which breaks out to read the next value, or its
      // closer, which pops it: in "[[1],2]" the 1 closes the inner array, then the comma leads to
      // 2.
      if (!(in_object.back() ? next_member(false, more, nullptr, key_pos)
                             : next_element(false, more))) {
        return false;
      }
      if (more) break;
      in_object.pop_back();
    }
  }
}

bool StrictJsonReader::finish(std::string_view what) {
  skip_whitespace();
  if (!at_end()) return fail(pos_, "trailing characters after ", what);
  return true;
}

bool StrictJsonReader::skip_scalar() {
  const char c = text_[pos_];
  if (c == '"') return scan_string(nullptr);
  if (c == '-' || is_digit(c)) {
    JsonNumber number;
    return scan_number(number);
  }
  // The three literals start with distinct letters, so at most one word matches, its remaining
  // letters compared one by one: "nul" at the end fails as end of input, "nulx" at the x.
  for (const std::string_view word :
       {std::string_view("true"), std::string_view("false"), std::string_view("null")}) {
    if (c != word.front()) continue;
    for (std::size_t i = 1; i < word.size(); ++i) {
      if (pos_ + i >= text_.size()) return end_of_input("a value");
      if (text_[pos_ + i] != word[i]) {
        return fail(pos_ + i, "expected `", word, "`, found ", found(pos_ + i));
      }
    }
    pos_ += word.size();
    return true;
  }
  return fail(pos_, "expected a value, found ", found(pos_));
}

bool StrictJsonReader::scan_digits() {
  // At least one digit is required, so "1." and "1e" fail here.
  if (at_end()) return end_of_input("a number");
  if (!is_digit(text_[pos_])) {
    return fail(pos_, "invalid number: expected a digit, found ", found(pos_));
  }
  while (!at_end() && is_digit(text_[pos_])) ++pos_;
  return true;
}

// The strict grammar: no plus sign, no leading zeros, digits after `.` and `e`.
bool StrictJsonReader::scan_number(JsonNumber& number) {
  // Only the grammar is checked; the number ends at the first non-digit, leaving what follows to
  // the caller. "-0.50e+007" gives negative, integer "0", fraction "50", exponent "007".
  number.start = pos_;
  const auto digits_since = [&](std::size_t start) { return text_.substr(start, pos_ - start); };
  if (text_[pos_] == '-') {
    number.negative = true;
    ++pos_;
  }
  const std::size_t integer_start = pos_;
  // A leading 0 stands alone: "0" and "-0" are accepted, "01" fails at the 1.
  if (!at_end() && text_[pos_] == '0') {
    ++pos_;
    if (!at_end() && is_digit(text_[pos_])) {
      return fail(pos_, "invalid number: leading zeros are not allowed");
    }
  } else if (!scan_digits()) {
    return false;
  }
  number.integer_digits = digits_since(integer_start);
  if (!at_end() && text_[pos_] == '.') {
    ++pos_;
    const std::size_t fraction_start = pos_;
    if (!scan_digits()) return false;
    number.fraction_digits = digits_since(fraction_start);
  }
  if (!at_end() && (text_[pos_] == 'e' || text_[pos_] == 'E')) {
    ++pos_;
    if (!at_end() && (text_[pos_] == '+' || text_[pos_] == '-')) {
      number.exponent_negative = text_[pos_] == '-';
      ++pos_;
    }
    const std::size_t exponent_start = pos_;
    if (!scan_digits()) return false;
    number.exponent_digits = digits_since(exponent_start);
  }
  number.text = digits_since(number.start);
  return true;
}

// Reads the string whose opening quote is at pos_, decoding it into `out` unless that is null.
// The input is valid UTF-8 already, so only quotes, escapes and control characters matter.
bool StrictJsonReader::scan_string(std::string* out) {
  ++pos_;
  const char* const data = text_.data();
  const std::size_t size = text_.size();
  // run marks the start of the plain bytes not yet copied; they are appended in one piece at each
  // quote or escape, and the run restarts after the escape.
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
      return fail(pos_, "control character ", code_point_name(c),
                  " in a string (it must be escaped)");
    } else {
      ++pos_;
    }
  }
  return end_of_input("a string");
}

bool StrictJsonReader::scan_hex4(std::uint32_t& value) {
  value = 0;
  for (int i = 0; i < 4; ++i) {
    if (at_end()) return end_of_input("a string");
    if (!is_hex_digit(text_[pos_])) {
      return fail(pos_, "invalid escape: expected four hex digits after `\\u`, found ",
                  found(pos_));
    }
    // Digits accumulate most significant first: "00e9" gives 0xE9.
    value = value * 16 + hex_value(text_[pos_]);
    ++pos_;
  }
  return true;
}

// Reads the escape whose backslash is at pos_.
bool StrictJsonReader::scan_escape(std::string* out) {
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
    default: return fail(pos_, "invalid escape: `\\` followed by ", found(pos_));
  }
  ++pos_;
  // Zero is left only by `u`, since no short escape decodes to NUL.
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
  if (out != nullptr) append_utf8(*out, static_cast<char32_t>(cp));
  return true;
}

}  // namespace qm
