#include "document/document_file.hpp"

#include <array>
#include <cerrno>
#include <deque>
#include <exception>
#include <functional>
#include <limits>
#include <new>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "base/utf8.hpp"
#include "core/strict_json.hpp"
#include "files/files.hpp"

namespace qm {
namespace {

constexpr std::uint64_t MAX_ID = std::numeric_limits<std::uint64_t>::max();

// ---------------------------------------------------------------------------------------------
// Reading

// The document's shape on the strict reader. Its own objects and arrays are read by recursive
// descent, their depth being fixed.
class DocumentReader {
 public:
  explicit DocumentReader(std::string_view text) : json_(text) {}

  bool read(SaveData& out) {
    return json_.record(
               "the document", "plots", [&] { return plot_list(out.plots); }, "composed_text",
               [&] {
                 return json_.string_value(out.composed_text, "the output text (a string)");
               }) &&
           json_.finish("the document");
  }

  std::string error_text() const { return json_.error_text(); }

 private:
  StrictJsonReader json_;

  bool plot_list(std::vector<PlotFragment>& plots) {
    if (!json_.open_array("the plot list (an array)")) return false;
    for (bool first = true;; first = false) {
      bool more = false;
      if (!json_.next_element(first, more)) return false;
      if (!more) return true;
      PlotFragment& plot = plots.emplace_back();
      if (!json_.record(
              "a plot", "id", [&] { return id_value(plot.id); }, "text",
              [&] { return json_.string_value(plot.text, "the plot's text (a string)"); })) {
        return false;
      }
    }
  }

  // Only plain digits fit an id. Negative integers are values out of range; minus zero, fractions,
  // exponents and integers beyond 64 bits are numbers of another kind.
  bool id_value(std::uint64_t& id) {
    static constexpr std::string_view EXPECTED = "the plot's id (an unsigned 64-bit integer)";
    JsonNumber number;
    if (!json_.number_value(number, EXPECTED)) return false;
    const auto wrong_type = [&](std::string_view kind) {
      return json_.fail(number.start, "invalid type: found ", kind, ", expected ", EXPECTED);
    };
    if (!number.fraction_digits.empty()) return wrong_type("a number with a fraction");
    if (!number.exponent_digits.empty()) return wrong_type("a number with an exponent");
    if (number.negative) {
      if (number.integer_digits == "0") return wrong_type("minus zero");
      return json_.fail(number.start, "invalid value: found a negative number, expected ",
                        EXPECTED);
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
};

// ---------------------------------------------------------------------------------------------
// Writing

// JSON's escape of a byte of valid UTF-8 text, or nothing when it stands for itself: the short
// escapes JSON has, and "\u00xx" with lowercase digits for the other control characters.
std::string_view escape_of(char c, std::array<char, 6>& spelled) {
  switch (c) {
    case '"': return "\\\"";
    case '\\': return "\\\\";
    case '\b': return "\\b";
    case '\f': return "\\f";
    case '\n': return "\\n";
    case '\r': return "\\r";
    case '\t': return "\\t";
    default: break;
  }
  const auto byte = static_cast<unsigned char>(c);
  if (byte >= 0x20) return {};
  static constexpr char HEX[] = "0123456789abcdef";
  spelled = {'\\', 'u', '0', '0', HEX[byte >> 4], HEX[byte & 0xF]};
  return {spelled.data(), spelled.size()};
}

// A JSON string's bytes, quotes included, appended to `out`, or only counted when `out` is null.
std::size_t put_string(std::string_view text, std::string* out) {
  std::size_t length = 2;
  std::array<char, 6> spelled{};
  if (out) *out += '"';
  std::size_t plain_from = 0;
  for (std::size_t i = 0; i < text.size(); ++i) {
    const std::string_view escape = escape_of(text[i], spelled);
    if (escape.empty()) continue;
    length += i - plain_from + escape.size();
    if (out) out->append(text.substr(plain_from, i - plain_from)).append(escape);
    plain_from = i + 1;
  }
  length += text.size() - plain_from;
  if (out) out->append(text.substr(plain_from)).append(1, '"');
  return length;
}

// The document's bytes appended to `out`, or only counted when `out` is null. Every text is
// valid UTF-8 here.
std::size_t put_document(std::span<const PlotText> plots, std::string_view composed_text,
                         std::string* out) {
  std::size_t length = 0;
  const auto put = [&](std::string_view bytes) {
    length += bytes.size();
    if (out) out->append(bytes);
  };
  put("{\n  \"plots\": [");
  for (std::size_t i = 0; i < plots.size(); ++i) {
    put(i == 0 ? "\n    {\n      \"id\": " : ",\n    {\n      \"id\": ");
    put(std::to_string(plots[i].id));
    put(",\n      \"text\": ");
    length += put_string(plots[i].text, out);
    put("\n    }");
  }
  put(plots.empty() ? "],\n  \"composed_text\": " : "\n  ],\n  \"composed_text\": ");
  length += put_string(composed_text, out);
  put("\n}");
  return length;
}

// Text reaches memory from the keyboard, the clipboard and loaded files, all UTF-8, so bad bytes
// are a fault elsewhere. Writing them as U+FFFD still saves the user's work, where refusing would
// lose it and writing them raw would make a file the reader rejects. Only such a text is copied.
std::string_view repaired(std::string_view text, std::deque<std::string>& repairs) {
  if (is_valid_utf8(text)) return text;
  return repairs.emplace_back(to_valid_utf8(text));
}

// Calls `use` with the texts, each bad one repaired.
template <class Use>
auto with_valid_texts(std::span<const PlotText> plots, std::string_view composed_text, Use use) {
  std::deque<std::string> repairs;  // where each stays while the others are added
  std::vector<PlotText> valid(plots.begin(), plots.end());
  for (PlotText& plot : valid) plot.text = repaired(plot.text, repairs);
  return use(std::span<const PlotText>(valid), repaired(composed_text, repairs));
}

}  // namespace

std::string write_document(std::span<const PlotText> plots, std::string_view composed_text,
                           const std::function<std::string(std::size_t)>& header) {
  // Measured first, so that the one string is made at its size: growing it would hold the
  // document twice for a moment.
  return with_valid_texts(plots, composed_text, [&](auto valid, std::string_view composed) {
    const std::size_t size = put_document(valid, composed, nullptr);
    std::string bytes = header ? header(size) : std::string();
    bytes.reserve(bytes.size() + size);
    put_document(valid, composed, &bytes);
    return bytes;
  });
}

std::string write_document(const SaveData& data) {
  std::vector<PlotText> plots;
  plots.reserve(data.plots.size());
  for (const PlotFragment& plot : data.plots) plots.push_back({plot.id, plot.text});
  return write_document(plots, data.composed_text);
}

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

std::expected<LoadedDocument, std::string> load_document(const std::filesystem::path& path) {
  try {
    const auto bytes = read_whole_file(path, MAX_DOCUMENT_BYTES);
    if (!bytes) return std::unexpected(bytes.error());
    auto data = parse_document(*bytes);
    if (!data) return std::unexpected(std::move(data.error()));
    return LoadedDocument{std::move(*data), identity_of(path, *bytes)};
  } catch (const std::bad_alloc&) {
    return std::unexpected(system_error_text(ENOMEM));
  }
}

std::expected<void, std::string> save_to_file(EditorApp& app, const std::filesystem::path& path) {
  try {
    std::vector<PlotText> plots;
    plots.reserve(app.plots.size());
    for (const PlotFragment& plot : app.plots) plots.push_back({plot.id, plot.text});
    const std::string bytes = write_document(plots, app.composed_text);
    if (auto saved = replace_file(path, bytes); !saved) return saved;
    app.current_file = identity_of(path, bytes);
    app.is_modified = false;
    ++app.clean_points;
    return {};
  } catch (const std::bad_alloc&) {
    return std::unexpected(system_error_text(ENOMEM));
  } catch (const std::exception& failure) {
    return std::unexpected(failure.what());
  }
}

}  // namespace qm
