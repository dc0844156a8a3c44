#include "document/document_file.hpp"

#include <cerrno>
#include <exception>
#include <limits>
#include <new>
#include <nlohmann/json.hpp>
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
    ++app.clean_points;
    return {};
  } catch (const std::bad_alloc&) {
    return std::unexpected(system_error_text(ENOMEM));
  } catch (const std::exception& failure) {
    return std::unexpected(failure.what());
  }
}

}  // namespace qm
