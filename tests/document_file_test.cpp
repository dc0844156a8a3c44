/*
 * Tests the document file from four sides: the exact bytes the writer produces, what the reader
 * accepts or rejects and with which message, a random round trip through both, and how saving to
 * disk behaves on success and failure. The writer is checked against golden files and against
 * nlohmann-json's ordered dump. The reader is checked against one table of inputs, where each
 * rejection names an error category and a line and column. The save tests compare a `snapshot` of
 * a fresh `TempDir` taken before and after each save, so a failed save must leave every file byte
 * for byte as it was. Expected system error texts come from `system_message`, which picks the
 * Windows code or the POSIX error number for the platform the test runs on.
 */
#include "document/document_file.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>
#include <stdlib.h>
#ifdef _WIN32
#include <winerror.h>
#else
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#endif

#include <cerrno>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <limits>
#include <map>
#include <optional>
#include <ostream>
#include <random>
#include <sstream>
#include <string>
#include <system_error>
#include <vector>

#include "base/utf8.hpp"
#include "files/files.hpp"
#include "support/document_printers.hpp"
#include "support/temp_dir.hpp"

namespace qm {
namespace {

namespace fs = std::filesystem;
using namespace std::string_literals;
using ::testing::EndsWith;
using ::testing::HasSubstr;

// The largest 64-bit id, 18446744073709551615. The writer must spell it in full, the reader must
// accept it, and one past it must be refused.
constexpr std::uint64_t MAX_ID = std::numeric_limits<std::uint64_t>::max();

using testing::read_bytes;
using testing::write_bytes;

// The standard library's text for a POSIX error number. Tests compare whole error strings with it,
// so the reader and saver must report exactly this text.
std::string system_message(int error) { return std::generic_category().message(error); }

// The text of a failure that Windows reports by a code of its own, where POSIX systems give the
// error number `error`.
#ifdef _WIN32
std::string system_message(int, unsigned long windows_error) {
  // On Windows the expected text comes from the Windows code alone, and the POSIX number is
  // ignored.
  return windows_error_text(windows_error);
}
#else
// POSIX headers do not define these names, so they are given values here only so that the case
// tables compile. The overload below ignores them.
constexpr unsigned long ERROR_FILE_NOT_FOUND = 2;
constexpr unsigned long ERROR_PATH_NOT_FOUND = 3;
// Ignores the Windows code, so on POSIX a case with and without one expects the same text.
std::string system_message(int error, unsigned long) { return system_message(error); }
#endif

// A fresh folder under the system's temporary folder, removed with everything in it.
using testing::TempDir;

// Every entry below `dir` with the contents of the files, to compare before and after.
std::map<std::string, std::string> snapshot(const TempDir& dir) {
  // The map is ordered by name, so two snapshots compare equal only when they hold the same
  // entries with the same contents.
  std::map<std::string, std::string> entries;
  for (const auto& entry : fs::recursive_directory_iterator(dir.path())) {
    // Names are relative to the folder, so snapshots of the same `TempDir` are comparable.
    const std::string name = fs::relative(entry.path(), dir.path()).string();
    // A folder gets a marker in place of contents, so an extra empty folder left behind still
    // changes the snapshot.
    entries[name] = entry.is_directory() ? "<folder>" : read_bytes(entry.path());
  }
  return entries;
}

// Two plots, with ids 0 and 7, and an empty composed text. The second text holds a quote, a
// newline and a tab, which the writer must escape, and the first holds a character outside ASCII,
// which it must write raw.
SaveData worked_example() { return {{{0, "起"}, {7, "a\"b\nc\t"}}, ""}; }

// ---------------------------------------------------------------------------------------------
// Writing

TEST(DocumentWriter, MatchesTheGoldenFiles) {
  // `QM_TEST_FIXTURES` is the fixture folder given to the test build.
  const fs::path fixtures = fs::path(QM_TEST_FIXTURES) / "document";
  const std::string example = read_bytes(fixtures / "worked_example.qmdf");
  const std::string empty = read_bytes(fixtures / "empty.qmdf");
  // Checks the fixtures themselves first, so a damaged fixture fails here with its own message and
  // not as a writer mismatch.
  ASSERT_EQ(std::ranges::count(example, '\n'), 12) << "the fixture must hold 13 lines";
  // The empty document is 2 + 15 + 22 + 1 = 40 bytes. Those are the lines `{`, `  "plots": [],`, `
  // "composed_text": ""` and `}`, with no newline after the last brace.
  ASSERT_EQ(empty.size(), 40u);

  // Both directions against the same files: the writer must produce the fixture's bytes, and the
  // reader must turn those bytes back into the same data.
  EXPECT_EQ(write_document(worked_example()), example);
  EXPECT_EQ(write_document(SaveData{}), empty);
  EXPECT_EQ(read_document(fixtures / "worked_example.qmdf"), worked_example());
  EXPECT_EQ(read_document(fixtures / "empty.qmdf"), SaveData{});
}

// The writer spells JSON itself, from the texts where they lie, so that a copy of a large
// document never holds its texts twice; nlohmann-json's ordered dump is the reference it follows.
TEST(DocumentWriter, WritesWhatTheJsonLibraryWrites) {
  using Json = nlohmann::ordered_json;
  // A fixed seed, so a failing round is the same round on every run.
  std::mt19937 random(20261218);
  // The pieces cover everything the escaping rules treat differently: quote, backslash, slash, the
  // named escapes, other control characters, DEL, NUL, multi-byte characters, U+2028 and JSON's
  // structural characters. NUL is built with `std::string(1, '\0')`, because a `"\0"` literal
  // converts to an empty string.
  const std::vector<std::string> pieces = {"a", "Z", " ", "\"", "\\", "/", "\n", "\r", "\t", "\b",
                                           "\f", "\x01", "\x1f", "\x7f", std::string(1, '\0'),
                                           "é", "起", "承", "😀", "\u2028", "{}[],:"};
  for (int round = 0; round < 200; ++round) {
    SaveData document;
    // Zero to three plots per document.
    const int plots = static_cast<int>(random() % 4);
    const auto random_text = [&] {
      std::string made;
      // Each text joins up to 39 random pieces.
      for (auto n = random() % 40; n > 0; --n) made += pieces[random() % pieces.size()];
      return made;
    };
    for (int i = 0; i < plots; ++i)
      document.plots.push_back(
          {random() % 3 == 0 ? MAX_ID - random() % 5 : random() % 1000, random_text()});
    document.composed_text = random_text();

    // `ordered_json` keeps keys in insertion order, so the reference writes `plots` before
    // `composed_text` and `id` before `text`, as the writer does.
    Json reference_plots = Json::array();
    for (const PlotFragment& plot : document.plots)
      reference_plots.push_back(Json{{"id", plot.id}, {"text", plot.text}});
    const Json reference{{"plots", reference_plots}, {"composed_text", document.composed_text}};
    // Indent of 2 spaces, `ensure_ascii` off so non-ASCII text stays raw, and invalid UTF-8
    // replaced with U+FFFD, matching the writer's last case in the next test.
    ASSERT_EQ(write_document(document),
              reference.dump(2, ' ', false, Json::error_handler_t::replace))
        << "round " << round;
  }
}

TEST(DocumentWriter, WritesIdsInFullAndEscapesOnlyWhatJsonRequires) {
  struct Case {
    std::uint64_t id;
    std::string text;
    std::string written_id;
    std::string written_text;
  };
  // Each case puts the same text in the plot and in the composed text, so each escaping rule is
  // checked in both places.
  const Case cases[] = {
      {0, "", "0", ""},
      {MAX_ID, "x", "18446744073709551615", "x"},
      {42, "\t\n\r\"\\\b\f", "42", R"(\t\n\r\"\\\b\f)"},
      {1, "\x01\x1f\x0b\x1b"s + '\0', "1", R"(\u0001\u001f\u000b\u001b\u0000)"},
      {2, "\x7f/起承転結 é 😀", "2", "\x7f/起承転結 é 😀"},
      // Only reachable through a fault elsewhere: each bad sequence becomes U+FFFD.
      {3,
       "a\xff"
       "b\xe3\x81",
       "3", "a\uFFFDb\uFFFD"},
  };
  // The text appears in the trace as printed by gtest, so control characters and NUL stay visible.
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(c.text));
    // The full layout of a one-plot document as the writer indents it, with no trailing newline.
    const std::string expected =
        "{\n"
        "  \"plots\": [\n"
        "    {\n"
        "      \"id\": " +
        c.written_id +
        ",\n"
        "      \"text\": \"" +
        c.written_text +
        "\"\n"
        "    }\n"
        "  ],\n"
        "  \"composed_text\": \"" +
        c.written_text +
        "\"\n"
        "}";
    // An id and text are written for exactly one plot.
    EXPECT_EQ(write_document(SaveData{{{c.id, c.text}}, c.text}), expected);
  }
}

// ---------------------------------------------------------------------------------------------
// Reading

// One input and what the reader must make of it: the document, or an error holding `category`
// that ends with the position (line 0: the error is exactly `category`, without a position).
struct ReadCase {
  // Shown by `SCOPED_TRACE` when a case fails.
  std::string name;
  std::string input;
  // Set only for inputs that must load. When empty, the input must be rejected.
  std::optional<SaveData> document;
  // For a rejection, the text the error must contain, or must equal when `line` is 0.
  std::string category;
  // Lines and columns count from 1.
  int line = 0;
  int column = 0;
};

// A case that must load as `document`.
ReadCase accept(std::string name, std::string input, SaveData document) {
  return {std::move(name), std::move(input), std::move(document), {}, 0, 0};
}

// A case that must fail with `category` somewhere in the message and the position at its end.
ReadCase reject(std::string name, std::string input, std::string category, int line, int column) {
  return {std::move(name), std::move(input), std::nullopt, std::move(category), line, column};
}

// Invalid UTF-8 is reported as this exact text with no position, whatever the byte's place in the
// input.
ReadCase reject_utf8(std::string name, std::string input) {
  return reject(std::move(name), std::move(input), "stream did not contain valid UTF-8", 0, 0);
}

std::vector<ReadCase> acceptance_table() {
  // The smallest input that loads.
  const std::string minimal = R"({"plots": [], "composed_text": ""})";
  // Closes an object that an input opened with an unknown member `x`, so a case can test a value
  // the reader only has to skip.
  const std::string rest = R"(, "plots": [], "composed_text": ""})";  // after an unknown member
  // 100000 nested arrays inside an ignored member. The reader must get through nesting this deep
  // in a value it does not keep.
  const std::string deep = std::string(100000, '[') + std::string(100000, ']');
  const SaveData empty;
  const SaveData one{{{1, "a"}}, "out"};
  // Columns count characters, not bytes, from 1. In `{"composed_text": ""}` the error falls on the
  // closing brace, at column 21. In the Japanese case the four kanji count as four columns, so the
  // `-` of `-5` is at column 28. The unclosed deep case ends after 6 + 100000 characters, so the
  // end of input is at column 100007.
  return {
      // The shapes that load.
      accept("object form", R"({"plots": [{"id": 1, "text": "a"}], "composed_text": "out"})", one),
      accept("keys in the other order",
             R"({"composed_text": "out", "plots": [{"text": "a", "id": 1}]})", one),
      accept("array form", R"([[{"id": 1, "text": "a"}], "out"])", one),
      accept("plot as an array", R"({"plots": [[1, "a"]], "composed_text": "out"})", one),
      accept("both array forms", R"([[[1, "a"]], "out"])", one),
      accept("empty plot list", minimal, empty),
      accept("unknown keys at both levels",
             R"({"v": {"a": [1, -2.5e+3, true, false, null, "\"", {}, []]}, )"
             R"("plots": [{"id": 1, "x": 0, "text": "a"}], "composed_text": "out", "z": "x"})",
             one),
      accept("unknown value nested 100000 deep", R"({"x": )" + deep + rest, empty),
      accept("numbers of every form in an unknown value",
             R"({"x": [0, -0, 1.5, -1.5E+2, 1e-2, 10E5])" + rest, empty),
      accept("whitespace everywhere",
             " \t\r\n{ \"plots\"\t: [ [ 1 ,\r\n\"a\" ] ] ,\n\"composed_text\" :\"out\" } \n\r\t ",
             one),
      accept("every escape", R"([[], "\"\\\/\b\f\n\r\t\u0041\u00e9\u3042\ud83d\ude00\u0000"])",
             SaveData{{}, "\"\\/\b\f\n\r\tAé\u3042😀"s + '\0'}),
      accept("escaped key", R"({"\u0070lots": [], "composed_\u0074ext": ""})", empty),
      accept("raw DEL, slash and non-ASCII", "[[], \"\x7f/起😀\"]", SaveData{{}, "\x7f/起😀"}),
      accept("ids 0 and the largest, out of order and repeated",
             R"([[[18446744073709551615, ""], [0, ""], [5, ""], [5, ""]], ""])",
             SaveData{{{MAX_ID, ""}, {0, ""}, {5, ""}, {5, ""}}, ""}),

      // Missing and repeated keys.
      reject("missing plots", R"({"composed_text": ""})", "missing field `plots`", 1, 21),
      reject("missing composed_text", R"({"plots": []})", "missing field `composed_text`", 1, 13),
      reject("keys are case-sensitive", R"({"Plots": [], "composed_text": ""})",
             "missing field `plots`", 1, 34),
      reject("plot without id", R"([[{"text": ""}], ""])", "missing field `id`", 1, 14),
      reject("plot without text", R"([[{"id": 1}], ""])", "missing field `text`", 1, 11),
      reject("repeated plots", R"({"plots": [], "plots": [], "composed_text": ""})",
             "duplicate field `plots`", 1, 15),
      reject("repeated plots, one escaped",
             R"({"plots": [], "\u0070lots": [], "composed_text": ""})", "duplicate field `plots`",
             1, 15),
      reject("repeated composed_text", R"({"composed_text": "", "plots": [], "composed_text": ""})",
             "duplicate field", 1, 36),
      reject("repeated id", R"([[{"id": 1, "id": 2, "text": ""}], ""])", "duplicate field `id`", 1,
             13),
      reject("repeated unknown key", R"({"x": 1, "x": 2)" + rest, "duplicate field `x`", 1, 10),

      // Values of the wrong kind.
      reject("plots an object", R"({"plots": {}, "composed_text": ""})", "invalid type", 1, 11),
      reject("plots a string", R"({"plots": "x", "composed_text": ""})", "invalid type", 1, 11),
      reject("text a number", R"([[[1, 2]], ""])", "invalid type", 1, 7),
      reject("id a string", R"([[["1", ""]], ""])", "invalid type", 1, 4),
      reject("id null", R"([[{"id": null, "text": ""}], ""])", "invalid type", 1, 10),
      reject("id a boolean", R"([[[true, ""]], ""])", "invalid type", 1, 4),
      reject("composed_text null", R"({"plots": [], "composed_text": null})", "invalid type", 1,
             32),
      reject("plot a number", R"([[1], ""])", "invalid type", 1, 3),
      reject("document null", "null", "invalid type", 1, 1),
      reject("document a string", R"("x")", "invalid type", 1, 1),

      // Ids.
      reject("id -1", R"([[[-1, ""]], ""])", "invalid value", 1, 4),
      reject("id below the 64-bit range", R"([[[-18446744073709551616, ""]], ""])", "invalid value",
             1, 4),
      reject("id -0", R"([[[-0, ""]], ""])", "invalid type", 1, 4),
      reject("id 1.5", R"([[[1.5, ""]], ""])", "invalid type", 1, 4),
      reject("id 1.0", R"([[[1.0, ""]], ""])", "invalid type", 1, 4),
      reject("id -1.5", R"([[[-1.5, ""]], ""])", "invalid type", 1, 4),
      reject("id 1e2", R"([[[1e2, ""]], ""])", "invalid type", 1, 4),
      reject("id 1E2", R"([[[1E2, ""]], ""])", "invalid type", 1, 4),
      reject("id one past the largest", R"([[[18446744073709551616, ""]], ""])", "invalid type", 1,
             4),
      reject("id far past the largest", R"([[[100000000000000000000, ""]], ""])", "invalid type", 1,
             4),
      reject("id with a leading zero", R"([[[01, ""]], ""])", "invalid number", 1, 5),

      // Array forms of the wrong length.
      reject("empty document array", "[]", "invalid length", 1, 2),
      reject("document array of one", "[[]]", "invalid length", 1, 4),
      reject("empty plot array", R"([[[]], ""])", "invalid length", 1, 4),
      reject("plot array of one", R"([[[1]], ""])", "invalid length", 1, 5),
      reject("document array of three", R"([[], "", 1])", "trailing characters", 1, 10),
      reject("plot array of three", R"([[[1, "a", 2]], ""])", "trailing characters", 1, 12),

      // Trailing commas and trailing text.
      reject("comma before the last brace", R"({"plots": [], "composed_text": "",})",
             "trailing comma", 1, 35),
      reject("comma in the document array", "[[],]", "trailing comma", 1, 5),
      reject("comma after the output text", R"([[], "",])", "trailing comma", 1, 9),
      reject("comma after a plot's text", R"([[[1, "a",]], ""])", "trailing comma", 1, 11),
      reject("comma after a plot's last member", R"([[{"id": 1, "text": "",}], ""])",
             "trailing comma", 1, 24),
      reject("comma in the plot list", R"([[[1, "a"],], ""])", "trailing comma", 1, 12),
      reject("comma in an unknown array", R"({"x": [1,])" + rest, "trailing comma", 1, 10),
      reject("comma in an unknown object", R"({"x": {"a": 1,})" + rest, "trailing comma", 1, 15),
      reject("text after the document", minimal + " x", "trailing characters", 1, 36),
      reject("second document", minimal + "{}", "trailing characters", 1, 35),
      reject("NUL after the document", minimal + '\0', "trailing characters", 1, 35),
      reject("bracket on a later line", "[[], \"\"]\n\n]", "trailing characters", 3, 1),

      // The end of the input.
      reject("empty file", "", "end of input", 1, 1),
      reject("only whitespace", "  \n ", "end of input", 2, 2),
      reject("inside the plot list", R"({"plots": [)", "end of input", 1, 12),
      reject("inside a string", R"({"plots": [], "composed_text": "abc)", "end of input", 1, 36),
      reject("after a key", R"({"plots")", "end of input", 1, 9),
      reject("inside an unknown value", R"({"x": [1,)", "end of input", 1, 10),
      reject("inside a literal", "tru", "end of input", 1, 4),
      reject("inside an escape", R"([[], "\u00)", "end of input", 1, 11),
      reject("unknown value nested 100000 deep, unclosed", R"({"x": )" + std::string(100000, '['),
             "end of input", 1, 100007),

      // Strings.
      reject("raw control character", "[[], \"a\x01\"]", "control character", 1, 8),
      reject("raw tab", "[[], \"a\t\"]", "control character", 1, 8),
      reject("raw line feed", "[[], \"a\nb\"]", "control character", 1, 8),
      reject("raw NUL", "[[], \"a\0\"]"s, "control character", 1, 8),
      reject("unknown escape", R"([[], "\x"])", "invalid escape", 1, 8),
      reject("upper-case u escape", R"([[], "\U0041"])", "invalid escape", 1, 8),
      reject("short hex escape", R"([[], "\u12"])", "invalid escape", 1, 11),
      reject("bad hex digit", R"([[], "\u12G4"])", "invalid escape", 1, 11),
      reject("escaped single quote", R"([[], "\'"])", "invalid escape", 1, 8),
      reject("lone leading surrogate", R"([[], "\ud800"])", "surrogate", 1, 7),
      reject("lone trailing surrogate", R"([[], "\udc00"])", "surrogate", 1, 7),
      reject("leading surrogate and a letter", R"([[], "\ud800\u0041"])", "surrogate", 1, 7),
      reject("leading surrogate before text", R"([[], "\ud800x"])", "surrogate", 1, 7),
      reject("surrogates reversed", R"([[], "\ude00\ud83d"])", "surrogate", 1, 7),

      // Not standard JSON.
      reject("line comment", "// c\n" + minimal, "expected a value", 1, 1),
      reject("block comment", R"({"plots": [], /* c */ "composed_text": ""})", "expected a key", 1,
             15),
      reject("single-quoted key", R"({'plots': [], "composed_text": ""})", "expected a key", 1, 2),
      reject("single-quoted string", "[[], 'x']", "expected a value", 1, 6),
      reject("bare word", "[[], True]", "expected a value", 1, 6),
      reject("undefined", R"({"x": undefined)" + rest, "expected a value", 1, 7),
      reject("misspelt null", R"({"x": nul)" + rest, "expected `null`", 1, 10),
      reject("NaN", R"({"x": NaN)" + rest, "expected a value", 1, 7),
      reject("Infinity", R"({"x": Infinity)" + rest, "expected a value", 1, 7),
      reject("-Infinity", R"({"x": -Infinity)" + rest, "invalid number", 1, 8),
      reject("plus sign", R"({"x": +1)" + rest, "expected a value", 1, 7),
      reject("leading zero", R"({"x": 01)" + rest, "invalid number", 1, 8),
      reject("negative leading zero", R"({"x": -01)" + rest, "invalid number", 1, 9),
      reject("no digit after the point", R"({"x": 1.)" + rest, "invalid number", 1, 9),
      reject("no digit before the point", R"({"x": .5)" + rest, "expected a value", 1, 7),
      reject("no digit in the exponent", R"({"x": 1e)" + rest, "invalid number", 1, 9),
      reject("lone minus", R"({"x": -)" + rest, "invalid number", 1, 8),
      reject("key not a string", "{plots: []}", "expected a key", 1, 2),
      reject("missing colon", R"({"plots" []})", "expected `:`", 1, 10),
      reject("missing comma between members", R"({"plots": [] "composed_text": ""})",
             "expected `,` or `}`", 1, 14),
      reject("missing comma between elements", R"([[] ""])", "expected `,` or `]`", 1, 5),
      reject("byte-order mark", "\xef\xbb\xbf" + minimal, "byte-order mark", 1, 1),

      // Positions count lines and characters, not bytes.
      reject("error after Japanese text",
             "{\n  \"plots\": [\n    {\"text\": \"起承転結\", \"id\": -5}\n  ],\n"
             "  \"composed_text\": \"\"\n}",
             "invalid value", 3, 28),
      reject("CR LF line ends", "{\r\n\"plots\": 5}", "invalid type", 2, 10),

      // Bytes that are not UTF-8, wherever they are.
      reject_utf8("bad byte in a string", "[[], \"a\xff\"]"),
      reject_utf8("bad byte in whitespace", "[[],\x80 \"\"]"),
      reject_utf8("bad byte in an unknown key",
                  "{\"\xc3\": 1, \"plots\": [], \"composed_text\": \"\"}"),
      reject_utf8("overlong form", "[[], \"\xc0\xaf\"]"),
      reject_utf8("encoded surrogate", "[[], \"\xed\xa0\x80\"]"),
      reject_utf8("cut short at the end", minimal + "\xe3\x81"),
  };
}

TEST(DocumentReader, FollowsTheAcceptanceTable) {
  // A fresh table is built for each run of the test.
  for (const ReadCase& c : acceptance_table()) {
    SCOPED_TRACE(c.name);
    const auto result = parse_document(c.input);
    if (c.document) {
      // `ASSERT` ends the whole test at the first case that fails to load, after printing the
      // reader's message.
      ASSERT_TRUE(result.has_value()) << result.error();
      EXPECT_EQ(*result, *c.document);
    } else if (c.line == 0) {
      ASSERT_FALSE(result.has_value());
      EXPECT_EQ(result.error(), c.category);
    } else {
      ASSERT_FALSE(result.has_value());
      // Within a positioned message the category may stand anywhere, but the position must come
      // last.
      EXPECT_THAT(result.error(), HasSubstr(c.category));
      const std::string position =
          " at line " + std::to_string(c.line) + " column " + std::to_string(c.column);
      EXPECT_THAT(result.error(), EndsWith(position));
    }
  }
}

TEST(DocumentReader, ReportsTheSystemsDescriptionWhenTheFileCannotBeRead) {
  // Each test that touches the disk gets its own folder, which is removed afterwards.
  const TempDir dir{"qm-document-test"};
  // Byte 0xE9 followed by a quote is not valid UTF-8.
  write_bytes(dir.path() / "latin1.qmdf", "[[], \"caf\xe9\"]");
  // A missing file must give the system's text for that failure, by the Windows code where there
  // is one.
  EXPECT_EQ(read_document(dir.path() / "missing.qmdf"),
            std::unexpected(system_message(ENOENT, ERROR_FILE_NOT_FOUND)));
  // Reading a folder as a document must fail with EISDIR's text.
  EXPECT_EQ(read_document(dir.path()), std::unexpected(system_message(EISDIR)));
  // A file that reads without error but holds bad UTF-8 gives the reader's own message, as
  // `parse_document` does.
  EXPECT_EQ(read_document(dir.path() / "latin1.qmdf"),
            std::unexpected("stream did not contain valid UTF-8"s));
}

// The size decides before anything is read: a file this large would take seconds and its size in
// memory to read.
TEST(DocumentReader, RefusesAFileLargerThanTheDocumentLimit) {
  const TempDir dir{"qm-document-test"};
  // The space in the name in the round-trip test is not needed here, so this name has none.
  const fs::path path = dir.path() / "huge.qmdf";
  // Creates the file empty, then only its size is set below, without writing the bytes.
  write_bytes(path, "");
  // One byte past the limit is enough to be refused.
  fs::resize_file(path, MAX_DOCUMENT_BYTES + 1);
  // The message must match exactly, with no position.
  EXPECT_EQ(read_document(path), std::unexpected("file is larger than 1 GiB"s));
}

// ---------------------------------------------------------------------------------------------
// Round trip

class DocumentGenerator {
 public:
  // The same seed gives the same sequence of documents.
  explicit DocumentGenerator(std::uint64_t seed) : rng_(seed) {}

  // Each plot takes a random id and text, then the composed text is drawn last.
  SaveData document(std::size_t plot_count) {
    SaveData data;
    for (std::size_t i = 0; i < plot_count; ++i) data.plots.push_back({id(), text()});
    data.composed_text = text();
    return data;
  }

  // Public so that the test can also draw plot counts from the same sequence. `bound` must not be
  // 0, since it is taken modulo.
  std::size_t below(std::size_t bound) { return rng_() % bound; }

 private:
  std::mt19937_64 rng_;

  std::uint64_t id() {
    // A quarter of ids each are 0, `MAX_ID`, below 100, or anywhere in the 64-bit range.
    switch (below(4)) {
      case 0: return 0;
      case 1: return MAX_ID;
      case 2: return rng_() % 100;
      default: return rng_();
    }
  }

  std::uint32_t code_point() {
    const auto pick = [&](std::uint32_t first, std::uint32_t last) {
      // `first` and `last` are both included. The widest range used, up to 0x10FFFF, fits easily
      // in 32 bits.
      return first + static_cast<std::uint32_t>(rng_() % (last - first + 1));
    };
    // Seven groups of roughly equal chance, so control characters and escapable characters turn up
    // in most texts.
    switch (below(7)) {
      case 0: return pick(0x00, 0x1F);  // control characters
      // The literal holds four characters before its terminator: quote, backslash, slash and DEL.
      case 1: return U"\"\\/\x7f"[below(4)];
      case 2: return pick(0x20, 0x7E);
      case 3: {
        // Draws from 0x80 to 0xF7FF, a range 0x800 narrower than the plane, to leave room for the
        // shift below.
        const std::uint32_t cp = pick(0x80, 0xFFFF - 0x800);
        // Values from 0xD800 up move past the 0x800 surrogates. For example, 0xD800 becomes 0xE000
        // and 0xF7FF becomes 0xFFFF, so every result is a code point UTF-8 can encode.
        return cp < 0xD800 ? cp : cp + 0x800;  // no surrogates
      }
      case 4: return pick(0x3040, 0x30FF);  // kana
      case 5: return pick(0x4E00, 0x9FFF);  // kanji
      // The supplementary planes, which the JSON reference escapes as surrogate pairs and this
      // writer writes raw.
      default: return pick(0x10000, 0x10FFFF);
    }
  }

  std::string text() {
    std::string out;
    // Up to 39 code points, each encoded as UTF-8.
    for (std::size_t n = below(40); n > 0; --n)
      append_utf8(out, static_cast<char32_t>(code_point()));
    return out;
  }
};

TEST(DocumentFile, ReadingTheWrittenBytesGivesTheDocumentBack) {
  std::string every_control_character;
  // Every code point from 0 to 0x1F, including NUL.
  for (char c = 0; c < 0x20; ++c) every_control_character += c;
  // Every character the writer treats specially, plus slash, which it must leave unescaped.
  every_control_character += "\x7f\"\\/";

  std::vector<SaveData> documents = {
      SaveData{},
      SaveData{{{0, every_control_character}}, every_control_character},
  };
  // A fixed seed, so the same 301 random documents are tried on each run.
  DocumentGenerator generate(20240611);
  // Each document holds zero to seven plots.
  for (int i = 0; i < 300; ++i) documents.push_back(generate.document(generate.below(8)));
  // Three times `MAX_PLOTS` plots, to check that the file format itself sets no such limit.
  documents.push_back(generate.document(3 * MAX_PLOTS));  // more than the editor lets the user add

  for (const SaveData& data : documents) {
    SCOPED_TRACE(::testing::PrintToString(data));
    const std::string bytes = write_document(data);
    // The writer must never emit invalid UTF-8, even for every control character.
    ASSERT_TRUE(is_valid_utf8(bytes));
    // The document ends at its closing brace, with no newline after it.
    ASSERT_EQ(bytes.back(), '}');
    // `parse_document` reads the bytes straight from memory, so this part does not depend on the
    // file system.
    EXPECT_EQ(parse_document(bytes), data);
  }

  // The same through the file system.
  const TempDir dir{"qm-document-test"};
  const fs::path path = dir.path() / "round trip.qmdf";
  // `save_to_file` takes the editor's state, so the largest document is copied into it.
  EditorApp app;
  app.plots = documents.back().plots;
  app.composed_text = documents.back().composed_text;
  // This checks only that saving succeeds. The bytes are checked by reading them back.
  ASSERT_TRUE(save_to_file(app, path).has_value());
  EXPECT_EQ(read_document(path), documents.back());
}

// ---------------------------------------------------------------------------------------------
// Saving

TEST(SaveToFile, WritesTheDocumentAndClearsOnlyTheModifiedFlag) {
  const TempDir dir{"qm-document-test"};
  const fs::path path = dir.path() / "doc.qmdf";
  // The old contents are longer than the new document, so any leftover tail would show in the byte
  // comparison below.
  write_bytes(path, "older and longer contents than the new document has");
  EditorApp app;
  app.plots = worked_example().plots;
  app.is_modified = true;
  app.next_id = 8;
  // A path other than the save target, to show that saving does not change it.
  app.current_path = dir.path() / "elsewhere.qmdf";

  const auto saved = save_to_file(app, path);
  ASSERT_TRUE(saved.has_value()) << saved.error();
  // The file holds exactly the written document and nothing else.
  EXPECT_EQ(read_bytes(path), write_document(worked_example()));
  EXPECT_FALSE(app.is_modified);
  // The save target is not taken as the document's path.
  EXPECT_EQ(app.current_path, dir.path() / "elsewhere.qmdf");
  EXPECT_EQ(app.plots, worked_example().plots);
  // Saving leaves the id counter as it was.
  EXPECT_EQ(app.next_id, 8u);
  // One entry is the saved file itself.
  EXPECT_EQ(snapshot(dir).size(), 1u) << "no temporary file may remain";
}

#ifndef _WIN32
// POSIX only: permission bits and the umask, and symbolic links, which Windows gives only to
// privileged users.
mode_t permission_bits(const fs::path& path) {
  // Zeroed, so a failed `stat` returns 0 and not garbage. The `EXPECT` reports that failure.
  struct stat info {};
  EXPECT_EQ(::stat(path.c_str(), &info), 0);
  // Keeps the permission, setuid, setgid and sticky bits, and drops the file-type bits.
  return info.st_mode & 07777;
}

TEST(SaveToFile, KeepsTheModeOfAnExistingFileAndUsesTheUmaskForANewOne) {
  const TempDir dir{"qm-document-test"};
  EditorApp app;
  // Each existing file is given a mode that the save must keep.
  for (const mode_t mode : {0600u, 0640u, 0751u}) {
    const fs::path path = dir.path() / ("existing-" + std::to_string(mode));
    write_bytes(path, "old");
    ASSERT_EQ(::chmod(path.c_str(), mode), 0);
    ASSERT_TRUE(save_to_file(app, path).has_value());
    EXPECT_EQ(permission_bits(path), mode) << path;
  }
  using MaskAndMode = std::pair<mode_t, mode_t>;
  // For a new file the expected mode is 0666 with the mask's bits removed: 022 gives 0644 and 077
  // gives 0600.
  for (const auto& [mask, mode] : {MaskAndMode{022, 0644}, MaskAndMode{077, 0600}}) {
    const fs::path path = dir.path() / ("new-" + std::to_string(mask));
    // The umask applies to the whole process, so it is restored straight after the save, before
    // any assertion can end the test with it still changed.
    const mode_t previous = ::umask(mask);
    const auto saved = save_to_file(app, path);
    ::umask(previous);
    ASSERT_TRUE(saved.has_value());
    EXPECT_EQ(permission_bits(path), mode) << path;
  }
}

// The link itself must survive the save, and the bytes must land in the file it points to.
TEST(SaveToFile, ReplacesTheFileBehindASymbolicLink) {
  const TempDir dir{"qm-document-test"};
  write_bytes(dir.path() / "real.qmdf", "old");
  // The target is relative, so it is resolved from the link's own folder.
  fs::create_symlink("real.qmdf", dir.path() / "link.qmdf");
  EditorApp app;
  ASSERT_TRUE(save_to_file(app, dir.path() / "link.qmdf").has_value());
  // The link must still be a link, not a regular file put in its place.
  EXPECT_TRUE(fs::is_symlink(dir.path() / "link.qmdf"));
  // An empty editor still writes a complete document, which the file must now hold.
  EXPECT_EQ(read_bytes(dir.path() / "real.qmdf"),
            write_document(SaveData{app.plots, app.composed_text}));
}
#endif

// Tests run as root, whom permission bits do not stop; these failures happen to root as well.
TEST(SaveToFile, AFailedSaveChangesNothing) {
  // Each case sets up a folder, saves into a target within it, and expects one error text.
  struct Case {
    std::string name;
    // Builds the failing situation inside the case's folder.
    void (*prepare)(const fs::path& dir);
    // Relative to the case's folder.
    std::string target;
    int error;
    unsigned long windows_error = 0;  // when Windows reports the failure by a code of its own
    bool limit_file_size = false;     // makes the write itself fail part-way
  };
  // Each case's expected error matches the `errno` named for it, with a Windows code for the first
  // two.
  const Case cases[] = {
      {"parent folder missing", [](const fs::path&) {}, "missing/doc.qmdf", ENOENT,
       ERROR_PATH_NOT_FOUND},
      {"parent is a file", [](const fs::path& dir) { write_bytes(dir / "file", "contents"); },
       "file/doc.qmdf", ENOTDIR, ERROR_PATH_NOT_FOUND},
      {"target is a folder",
       [](const fs::path& dir) {
         // A folder where the document should be.
         fs::create_directory(dir / "doc.qmdf");
         // A file inside the folder, so the snapshot shows whether the folder and its contents
         // survive.
         write_bytes(dir / "doc.qmdf" / "inside", "contents");
       },
       "doc.qmdf", EISDIR},
#ifndef _WIN32
      {"write fails part-way",
       [](const fs::path& dir) { write_bytes(dir / "doc.qmdf", "the old document"); }, "doc.qmdf",
       EFBIG, 0, true},
#endif
  };
  // Each case gets a fresh folder, so the snapshot shows only what that case changed.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const TempDir dir{"qm-document-test"};
    c.prepare(dir.path());
    const auto before = snapshot(dir);
    EditorApp app;
    // The document is far beyond the 16-byte limit set below, so the write must fail partway
    // through.
    app.composed_text = "a document longer than the file size limit";
    // Set before saving so the test can check that a failed save leaves it set.
    app.is_modified = true;

    // Starts out as success, so each branch below must assign the real result.
    std::expected<void, std::string> saved;
#ifndef _WIN32
    if (c.limit_file_size) {
      // The current limits are read first, so they can be restored after the save.
      rlimit previous{};
      ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &previous), 0);
      rlimit limited = previous;
      // Only the soft limit changes. Writes past 16 bytes fail, and the old document's 16 bytes
      // must come through intact.
      limited.rlim_cur = 16;
      // Past the limit write() fails with EFBIG once SIGXFSZ no longer ends the process.
      const auto previous_handler = ::signal(SIGXFSZ, SIG_IGN);
      ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &limited), 0);
      // The only call made while the limit and signal handling are changed.
      saved = save_to_file(app, dir.path() / c.target);
      ::setrlimit(RLIMIT_FSIZE, &previous);
      ::signal(SIGXFSZ, previous_handler);
    } else {
      saved = save_to_file(app, dir.path() / c.target);
    }
#else
    // Windows has no file size limit to make the write fail part-way.
    saved = save_to_file(app, dir.path() / c.target);
#endif

    // The message must match the system's text exactly. The Windows code is used only where a case
    // gives one.
    EXPECT_EQ(saved, std::unexpected(c.windows_error != 0 ? system_message(c.error, c.windows_error)
                                                          : system_message(c.error)));
    // A failed save must leave the document marked as modified.
    EXPECT_TRUE(app.is_modified);
    // The folder must hold the same entries with the same bytes, so the old document is untouched
    // and no temporary file is left.
    EXPECT_EQ(snapshot(dir), before);
  }
}

}  // namespace
}  // namespace qm
