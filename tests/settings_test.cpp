/*
 * Tests the settings format end to end. write_settings produces a fixed four-line JSON object, and
 * format_font_size writes the shortest decimal that reads back to the same float. parse_settings
 * accepts the object form and a two-element array form and rejects every other input outright.
 * load_settings falls back to the defaults for anything it cannot read. save_settings creates
 * missing owner-only folders, ignores failures and keeps the previous file when a write breaks
 * off. Sizes are compared by bit pattern throughout, so -0.0 and 0.0 never pass for each other.
 */
#include "core/settings.hpp"

#include <gtest/gtest.h>
#include <stdlib.h>
#ifndef _WIN32
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>
#endif

#include <bit>
#include <cerrno>
#include <cmath>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <limits>
#include <optional>
#include <ostream>
#include <random>
#include <sstream>
#include <string>
#include <system_error>
#include <vector>

#include "support/temp_dir.hpp"

namespace qm {

// Readable failure output for settings.
static void PrintTo(const AppSettings& settings, std::ostream* out) {
  *out << "{" << format_font_size(settings.font_size) << ", font "
       << static_cast<int>(settings.font_choice) << "}";
}

namespace {

namespace fs = std::filesystem;
using namespace std::string_literals;

constexpr float INF = std::numeric_limits<float>::infinity();

// Bit patterns tell -0.0 from 0.0 and one NaN from another, where == cannot.
std::uint32_t bits(float value) { return std::bit_cast<std::uint32_t>(value); }

// The size and font are spliced in raw, so callers pass a font with its own quotes and can put
// anything, valid or not, in either slot; ("20", "\"Meiryo\"") gives {"font_size": 20,
// "font_choice": "Meiryo"}.
std::string settings_text(std::string_view size, std::string_view font) {
  return "{\"font_size\": "s.append(size).append(", \"font_choice\": ").append(font).append("}");
}

using testing::read_bytes;
using testing::write_bytes;

// A fresh folder under the system's temporary folder, removed with everything in it.
using testing::TempDir;

// ---------------------------------------------------------------------------------------------
// Writing

TEST(WriteSettings, WritesFourLinesWithoutAFinalLineFeed) {
  // The defaults are size 20 and Yu Gothic, with a two-space indent and no line feed after the
  // closing brace.
  EXPECT_EQ(write_settings(AppSettings{}),
            "{\n  \"font_size\": 20.0,\n  \"font_choice\": \"YuGothic\"\n}");
  const std::pair<FontChoice, std::string> fonts[] = {
      {FontChoice::YuGothic, "YuGothic"},
      {FontChoice::Meiryo, "Meiryo"},
      {FontChoice::MSGothic, "MSGothic"},
      {FontChoice::MSMincho, "MSMincho"},
  };
  // Each of the four font choices is written as its enum name, checked here at 17.5.
  for (const auto& [font, name] : fonts) {
    EXPECT_EQ(write_settings({17.5f, font}),
              "{\n  \"font_size\": 17.5,\n  \"font_choice\": \"" + name + "\"\n}");
  }
}

TEST(FormatFontSize, WritesTheShortestDecimalInFixedOrExponentNotation) {
  // Whole numbers keep a ".0" in fixed notation while exponent forms such as "1e13" do not. JSON
  // has no infinity or NaN, so those become null, which parse_settings then rejects as a size.
  const std::pair<float, std::string> cases[] = {
      {20.0f, "20.0"},
      {17.5f, "17.5"},
      {0.1f, "0.1"},
      {0.001f, "0.001"},
      {0.0f, "0.0"},
      {-0.0f, "-0.0"},
      {-5.0f, "-5.0"},
      {16777216.0f, "16777216.0"},
      {123456.79f, "123456.79"},
      // Fixed notation from 1e-6 up to below 1e13, judged on the shortest decimal: the float
      // nearest 1e-6 lies below it, the one nearest 1e13 too.
      {1e-6f, "0.000001"},
      {std::nextafter(1e-6f, 0.0f), "9.999999e-7"},
      {1e12f, "1000000000000.0"},
      {std::nextafter(1e13f, 0.0f), "9999999000000.0"},
      {1e13f, "1e13"},
      {1e20f, "1e20"},
      {1.5e-7f, "1.5e-7"},
      {-1.25e-9f, "-1.25e-9"},
      {std::numeric_limits<float>::max(), "3.4028235e38"},
      {std::numeric_limits<float>::lowest(), "-3.4028235e38"},
      {std::numeric_limits<float>::min(), "1.1754944e-38"},
      {std::numeric_limits<float>::denorm_min(), "1e-45"},
      {INF, "null"},
      {-INF, "null"},
      {std::numeric_limits<float>::quiet_NaN(), "null"},
      {-std::numeric_limits<float>::quiet_NaN(), "null"},
  };
  for (const auto& [size, text] : cases) {
    // On a failure the hex bits show which of two neighbouring floats was formatted.
    EXPECT_EQ(format_font_size(size), text) << "bits " << std::hex << bits(size);
  }
}

// Every finite float, written and read again, is the same float to the bit.
TEST(WriteSettings, ReadsBackEveryFiniteFloatExactly) {
  // A fixed seed gives the same patterns on every run, so a failure can be repeated.
  std::mt19937 random(20240611);
  std::uniform_int_distribution<std::uint32_t> pattern;
  int checked = 0;
  // About 1 in 256 random patterns has an all-ones exponent and is not finite, so roughly 199,200
  // of the 200,000 are checked, above the 190,000 required below.
  for (int i = 0; i < 200000; ++i) {
    const float size = std::bit_cast<float>(pattern(random));
    if (!std::isfinite(size)) continue;
    ++checked;
    // A font other than the default is used so that the font is seen to survive beside every size.
    const auto read = parse_settings(write_settings({size, FontChoice::MSMincho}));
    ASSERT_TRUE(read.has_value()) << write_settings({size, FontChoice::MSMincho});
    // ASSERT stops at the first bad float, so one mistake does not flood the output.
    ASSERT_EQ(bits(read->font_size), bits(size)) << format_font_size(size);
    ASSERT_EQ(read->font_choice, FontChoice::MSMincho);
  }
  EXPECT_GT(checked, 190000);
}

// ---------------------------------------------------------------------------------------------
// Reading

struct ReadCase {
  std::string name;
  std::string text;
  // nullopt means the text must be rejected.
  std::optional<AppSettings> expected;
};

void expect_reads(const std::vector<ReadCase>& cases) {
  for (const auto& c : cases) {
    // The text is cut to 200 characters because one case holds 200,000 brackets.
    SCOPED_TRACE(c.name + ": " + c.text.substr(0, 200));
    const auto read = parse_settings(c.text);
    // A wrong accept or reject returns from expect_reads, so the cases after it go unchecked.
    ASSERT_EQ(read.has_value(), c.expected.has_value());
    if (!read) continue;
    EXPECT_EQ(bits(read->font_size), bits(c.expected->font_size))
        << format_font_size(read->font_size);
    EXPECT_EQ(read->font_choice, c.expected->font_choice);
  }
}

TEST(ParseSettings, AcceptsEveryShapeOfAValidFile) {
  // The unknown member's 100,000 nested arrays must be skipped without stack depth that grows with
  // the nesting.
  const std::string deep = std::string(100000, '[') + std::string(100000, ']');
  expect_reads({
      {"as written", write_settings({17.5f, FontChoice::Meiryo}),
       AppSettings{17.5f, FontChoice::Meiryo}},
      {"keys in the other order", R"({"font_choice": "MSGothic", "font_size": 12})",
       AppSettings{12.0f, FontChoice::MSGothic}},
      {"whitespace between every token and after",
       " \t\r\n{ \"font_size\" :\t20 ,\r\n\"font_choice\"\n:\"MSMincho\" } \n\t\r",
       AppSettings{20.0f, FontChoice::MSMincho}},
      {"unknown members with nested values",
       R"({"theme": {"a": [1, {"b": null}], "c": "x\u00e9"}, "font_size": 9.5, )"
       R"("zoom": -1.5e3, "font_choice": "Meiryo", "list": [true, false, []]})",
       AppSettings{9.5f, FontChoice::Meiryo}},
      {"an unknown member nested too deep to read by recursion",
       settings_text("20", "\"Meiryo\", \"deep\": " + deep),
       AppSettings{20.0f, FontChoice::Meiryo}},
      {"the array form", R"([14.25, "MSGothic"])", AppSettings{14.25f, FontChoice::MSGothic}},
      {"the font as an object", settings_text("20", R"({"Meiryo": null})"),
       AppSettings{20.0f, FontChoice::Meiryo}},
      {"the font as an object, spaced, in the array form", "[ 8 , { \"MSMincho\" :\nnull } ]",
       AppSettings{8.0f, FontChoice::MSMincho}},
      {"an escaped font name", settings_text("20", R"("Mei\u0072yo")"),
       AppSettings{20.0f, FontChoice::Meiryo}},
  });
}

TEST(ParseSettings, ReadsAnyNumberAsTheNearestFloat) {
  // Each case varies only the size, with the font fixed at Yu Gothic.
  const auto size = [](std::string_view text) { return settings_text(text, R"("YuGothic")"); };
  const auto font = [](float value) { return AppSettings{value, FontChoice::YuGothic}; };
  const float denorm_min = std::numeric_limits<float>::denorm_min();
  const float max = std::numeric_limits<float>::max();
  // Sizes out of float range are read as the nearest float rather than rejected: overflow gives a
  // signed infinity and underflow gives a signed zero. The smallest subnormal is about 1.4e-45, so
  // the halfway point is about 7.006e-46; 8e-46 lies above it and rounds up, while 7e-46 lies
  // below it and rounds to zero. The two 60-zero cases come to 1e55 and 1e-51, so digits and
  // exponent are weighed together before the range is judged.
  expect_reads({
      {"an integer", size("20"), font(20.0f)},
      {"a fraction", size("17.5"), font(17.5f)},
      {"an exponent", size("1E2"), font(100.0f)},
      {"a signed exponent", size("25e-1"), font(2.5f)},
      {"an exponent with leading zeros", size("1e+000000000000000000000000000002"), font(100.0f)},
      {"minus zero", size("-0"), font(-0.0f)},
      {"zero with a huge exponent", size("0e999999999999999999999"), font(0.0f)},
      // Just above the midpoint between 1 and the next float: rounding to a double first lands
      // on the midpoint, and a second rounding then goes down to 1.
      {"correctly rounded", size("1.000000059604644775390625000000001"),
       font(std::nextafter(1.0f, 2.0f))},
      {"the largest float", size("3.4028235e38"), font(max)},
      {"beyond the largest float", size("1e39"), font(INF)},
      {"beyond the lowest float", size("-1e39"), font(-INF)},
      {"beyond the float range with a negative exponent", size("1" + std::string(60, '0') + "e-5"),
       font(INF)},
      {"a huge exponent", size("1e99999999999999999999999"), font(INF)},
      {"the smallest subnormal", size("1e-45"), font(denorm_min)},
      {"rounding up to the smallest subnormal", size("8e-46"), font(denorm_min)},
      {"rounding down to zero", size("7e-46"), font(0.0f)},
      {"a huge negative exponent", size("1e-99999999999999999999999"), font(0.0f)},
      {"a huge negative exponent, negative", size("-1e-99999999999999999999999"), font(-0.0f)},
      {"below the float range with a positive exponent", size("0." + std::string(60, '0') + "1e10"),
       font(0.0f)},
  });
}

// A valid size never survives beside a bad font. Font names must match exactly in case and
// spacing, and the object form of the font takes exactly one known name whose value is null.
// Duplicate keys, unknown ones included, reject the whole file, as does anything after the value,
// and unknown members must still be valid JSON down to their escapes and bytes.
TEST(ParseSettings, RejectsEverythingElse) {
  const std::string good_size = "20";
  const std::string good_font = R"("Meiryo")";
  const auto size = [&](std::string_view text) { return settings_text(text, good_font); };
  const auto font = [&](std::string_view text) { return settings_text(good_size, text); };
  const std::vector<std::string> cases = {
      // Shape.
      "",
      " \n",
      "{}",
      R"({"font_size": 20})",
      R"({"font_choice": "Meiryo"})",
      R"({"font_size": 20, "font_size": 21, "font_choice": "Meiryo"})",
      R"({"font_size": 20, "font_choice": "Meiryo", "font_choice": "Meiryo"})",
      R"({"x": 1, "font_size": 20, "x": 1, "font_choice": "Meiryo"})",
      "[]",
      "[20]",
      R"([20, "Meiryo", 1])",
      R"([20, "Meiryo",])",
      R"(["Meiryo", 20])",
      "20",
      R"("Meiryo")",
      "null",
      // The size.
      size("null"),
      size(R"("20")"),
      size("true"),
      size("[20]"),
      size("{}"),
      size("+20"),
      size("020"),
      size(".5"),
      size("5."),
      size("1e"),
      size("0x10"),
      size("NaN"),
      size("Infinity"),
      size("-Infinity"),
      // The font; a good size does not stay when the font is bad.
      font(R"("meiryo")"),
      font(R"("MEIRYO")"),
      font(R"("Yu Gothic")"),
      font(R"("")"),
      font(R"(" Meiryo")"),
      font("null"),
      font("1"),
      font(R"(["Meiryo"])"),
      font("{}"),
      font(R"({"meiryo": null})"),
      font(R"({"Meiryo": null, "MSGothic": null})"),
      font(R"({"Meiryo": null, "x": null})"),
      font(R"({"Meiryo": 0})"),
      font(R"({"Meiryo": {}})"),
      font(R"({"Meiryo": "null"})"),
      font(R"({"Meiryo": nul})"),
      font(R"({"Meiryo": null,})"),
      // Around the value.
      size("20") + " x",
      size("20") + "{}",
      R"([20, "Meiryo"],)",
      "\xEF\xBB\xBF" + size("20"),
      "\f" + size("20"),
      "\xC2\xA0" + size("20"),
      // Not JSON.
      R"({"font_size": 20, "font_choice": "Meiryo",})",
      R"({'font_size': 20, "font_choice": "Meiryo"})",
      R"({font_size: 20, "font_choice": "Meiryo"})",
      "{\"font_size\": 20, // size\n\"font_choice\": \"Meiryo\"}",
      R"({"font_size": 20 "font_choice": "Meiryo"})",
      R"({"font_size": 20, "font_choice": "Meiryo")",
      R"({"font_size": 20, "font_choice": "Meiryo)",
      font(R"("Mei\x72yo")"),
      font("\"Mei\tryo\""),
      // Unknown members still have to be valid.
      size("20") + R"(, "x": [1,]})",
      settings_text("20", R"("Meiryo", "x": tru)"),
      settings_text("20", R"("Meiryo", "x": "\ud800")"),
      settings_text("20", R"("Meiryo", "x": [[[]])"),
      settings_text("20", "\"Meiryo\", \"x\": \"\xFF\""),
      settings_text("20", "\"Meiryo\", \"x\": \"\xED\xA0\x80\""),
  };
  // Rejection is whole: no case may give partial settings or a fallback.
  for (const auto& text : cases) {
    EXPECT_EQ(parse_settings(text), std::nullopt) << text;
  }
}

// ---------------------------------------------------------------------------------------------
// Loading and saving

TEST(LoadSettings, GivesTheDefaultsForAnythingUnreadable) {
  // A folder, an unknown font, invalid text in an unknown member, and a valid text padded with
  // 70,000 spaces (so that only its length can reject it) are each written beside a missing path.
  const TempDir dir{"qm-settings-test"};
  fs::create_directory(dir / "folder");
  write_bytes(dir / "bad font", settings_text("30", R"("Arial")"));
  write_bytes(dir / "not UTF-8", settings_text("30", "\"Meiryo\", \"x\": \"\xFF\""));
  write_bytes(dir / "too large", settings_text("30", R"("Meiryo")") + std::string(70000, ' '));
  const std::optional<fs::path> cases[] = {
      std::nullopt,     fs::path(),        dir / "missing",   dir / "folder",
      dir / "bad font", dir / "not UTF-8", dir / "too large",
  };
  for (const auto& path : cases) {
    // Even with no path or an empty one, each case must give exactly the default settings.
    EXPECT_EQ(load_settings(path), AppSettings{}) << (path ? path->string() : "no path");
  }
}

TEST(SaveSettings, WritesWhatLoadSettingsReads) {
  const TempDir dir{"qm-settings-test"};
  const fs::path path = dir / "qm.dat";
  // The bytes on disk are exactly write_settings' text, and load_settings reads them back to the
  // same values.
  save_settings(path, 13.5f, FontChoice::MSGothic);
  EXPECT_EQ(read_bytes(path), write_settings({13.5f, FontChoice::MSGothic}));
  EXPECT_EQ(load_settings(path), (AppSettings{13.5f, FontChoice::MSGothic}));

  // An infinite size is written as null, which reads back as the defaults.
  save_settings(path, INF, FontChoice::Meiryo);
  EXPECT_EQ(load_settings(path), AppSettings{});
}

TEST(SaveSettings, CreatesMissingFoldersForTheirOwnerOnly) {
  const TempDir dir{"qm-settings-test"};
  // Neither "config" nor "quillmere" exists before the save, so both folders must be created.
  const fs::path path = dir / "config" / "quillmere" / "qm.dat";
  save_settings(path, 24.0f, FontChoice::Meiryo);
  EXPECT_EQ(load_settings(path), (AppSettings{24.0f, FontChoice::Meiryo}));
#ifndef _WIN32
  // Windows' folders have access lists instead, which the folder above passes on.
  for (const fs::path& folder : {dir / "config", dir / "config" / "quillmere"}) {
    // owner_all is the owner's read, write and execute with nothing for group or others.
    EXPECT_EQ(fs::status(folder).permissions(), fs::perms::owner_all) << folder;
  }
#endif
}

// One parent path is a file, one target is a folder and one call has no path; each call must
// return without throwing and leave the existing file and folder untouched.
TEST(SaveSettings, IgnoresFailuresAndChangesNothing) {
  const TempDir dir{"qm-settings-test"};
  write_bytes(dir / "file", "not a folder");
  fs::create_directory(dir / "folder");
  save_settings(dir / "file" / "qm.dat", 24.0f, FontChoice::Meiryo);
  save_settings(dir / "folder", 24.0f, FontChoice::Meiryo);
  save_settings(std::nullopt, 24.0f, FontChoice::Meiryo);
  EXPECT_EQ(read_bytes(dir / "file"), "not a folder");
  EXPECT_TRUE(fs::is_empty(dir / "folder"));
}

#ifndef _WIN32
// POSIX only: Windows has no file size limit to make a write fail part-way.
TEST(SaveSettings, KeepsThePreviousFileWhenWritingFails) {
  const TempDir dir{"qm-settings-test"};
  const fs::path path = dir / "qm.dat";
  save_settings(path, 13.5f, FontChoice::MSGothic);
  const std::string before = read_bytes(path);
  // A file size limit makes the write fail part-way; it binds the whole process, so a child
  // saves. _exit: the child must not run the test framework's exit handlers.
  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    ::signal(SIGXFSZ, SIG_IGN);
    // 16 bytes is shorter than the four-line text, so the write stops part-way.
    const rlimit limit{16, 16};
    // Exiting with 1 when the limit cannot be set fails the parent's status check, so the test
    // cannot pass without the limit in force.
    if (::setrlimit(RLIMIT_FSIZE, &limit) != 0) ::_exit(1);
    save_settings(path, 24.0f, FontChoice::Meiryo);
    ::_exit(0);
  }
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  // A normal exit with 0 shows that save_settings returned despite the failed write.
  ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
  EXPECT_EQ(read_bytes(path), before);
  // The folder holds only qm.dat afterwards.
  EXPECT_EQ(std::distance(fs::directory_iterator(dir / ""), fs::directory_iterator()), 1)
      << "no temporary file remains";
}
#endif

}  // namespace
}  // namespace qm
