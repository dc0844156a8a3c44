// A strict JSON reader (RFC 8259 and nothing more) for file formats of a known shape. The format's
// own reader walks its objects and arrays by recursive descent with the calls below; values it
// does not know are skipped without recursion, so no nesting depth can exhaust the stack.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <unordered_set>
#include <utility>

namespace qm {

// A number as it appears in the text, checked against the JSON grammar but not converted.
struct JsonNumber {
  std::size_t start = 0;  // offset of its first character (the sign, when it has one)
  std::string_view text;  // all of it, sign and exponent included
  bool negative = false;
  std::string_view integer_digits;   // "0" or digits without a leading zero
  std::string_view fraction_digits;  // empty without a fraction
  bool exponent_negative = false;
  std::string_view exponent_digits;  // empty without an exponent; may have leading zeros
};

// Every reading call returns false at the first error, and the reader then remembers a
// description and where it stopped: at the character it could not accept, at the start of a value
// of the wrong kind, at the closing bracket of an incomplete record, or at the end of the input.
// After a failure the reader must not be used again except for error_text.
class StrictJsonReader {
 public:
  // `text` must be valid UTF-8 (error texts name the characters they stop at) and must outlive
  // the reader.
  explicit StrictJsonReader(std::string_view text) : text_(text) {}

  // The description followed by " at line L column C" (1-based, columns in characters).
  std::string error_text() const;

  // Records an error at offset `at`, its description the parts joined; returns false.
  template <class... Parts>
  bool fail(std::size_t at, const Parts&... parts) {
    std::string description;
    (description.append(parts), ...);
    return fail_with(at, std::move(description));
  }

  // Skips whitespace to the first character of a value; fails at the end of the input.
  bool begin_value() {
    skip_whitespace();
    return !at_end() || end_of_input("a value");
  }

  // The character at the reading position. Only after a successful begin_value.
  char peek() const { return text_[pos_]; }

  // The offset of the reading position, for error texts.
  std::size_t position() const { return pos_; }

  // Reads the opening bracket of an array or an object; a value of another kind is a type error
  // naming `expected`.
  bool open_array(std::string_view expected);
  bool open_object(std::string_view expected);

  // Reads up to the next element of an open array: its closing bracket (`more` is cleared) or,
  // unless `first`, the comma before the element.
  bool next_element(bool first, bool& more);

  // The same for an open object; also reads the member's key (into `key` unless it is null, its
  // offset into `key_pos`) and the colon after it.
  bool next_member(bool first, bool& more, std::string* key, std::size_t& key_pos);

  // A record of two fields: an object holding both keys (in any order, each once, among other
  // keys whose values are skipped, each of those once too) or an array of exactly the two values
  // in field order. `what` names the record in error texts; each read_* reads its field's value
  // and returns false on failure.
  template <class ReadFirst, class ReadSecond>
  bool record(std::string_view what, std::string_view first_name, ReadFirst read_first,
              std::string_view second_name, ReadSecond read_second) {
    RecordProgress progress{what, {first_name, second_name}};
    if (!open_record(progress)) return false;
    for (;;) {
      RecordField field = RecordField::End;
      if (!next_field(progress, field)) return false;
      switch (field) {
        case RecordField::First:
          if (!read_first()) return false;
          break;
        case RecordField::Second:
          if (!read_second()) return false;
          break;
        case RecordField::End: return true;
      }
    }
  }

  // A value of one kind; any other is a type error naming `expected`.
  bool string_value(std::string& out, std::string_view expected);
  bool number_value(JsonNumber& out, std::string_view expected);
  bool null_value(std::string_view expected);

  // Fails with "invalid type: found <kind>, expected <expected>" at the value that begin_value
  // reached, after checking that a scalar there is well-formed (so a malformed one is reported as
  // what it is).
  bool type_error(std::string_view expected);

  // Skips one well-formed value of any shape and depth.
  bool skip_value();

  // Checks that only whitespace follows the top-level value named `what`.
  bool finish(std::string_view what);

 private:
  // The record's fields, First and Second indexing its names.
  enum class RecordField : std::size_t { First, Second, End };
  struct RecordProgress {
    std::string_view what;
    std::array<std::string_view, 2> names;
    bool array = false;
    std::size_t items = 0;  // members or elements begun
    std::array<bool, 2> seen{};
    std::unordered_set<std::string> other_keys{};
    std::string key{};
  };

  std::string_view text_;
  std::size_t pos_ = 0;
  std::string error_;
  std::size_t error_pos_ = 0;

  bool at_end() const { return pos_ >= text_.size(); }
  bool fail_with(std::size_t at, std::string description);
  bool end_of_input(std::string_view what);
  std::string found(std::size_t at) const;
  void skip_whitespace() {
    while (pos_ < text_.size()) {
      const char c = text_[pos_];
      if (c != ' ' && c != '\t' && c != '\n' && c != '\r') return;
      ++pos_;
    }
  }
  bool next_item(bool first, char closer, std::string_view what, bool& more);
  bool open_record(RecordProgress& progress);
  bool next_field(RecordProgress& progress, RecordField& field);
  bool next_object_field(RecordProgress& progress, RecordField& field);
  bool skip_scalar();
  bool scan_digits();
  bool scan_number(JsonNumber& number);
  bool scan_string(std::string* out);
  bool scan_hex4(std::uint32_t& value);
  bool scan_escape(std::string* out);
};

}  // namespace qm
