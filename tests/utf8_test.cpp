#include "core/utf8.hpp"

#include <gtest/gtest.h>

#include <string>

namespace qm {
namespace {

struct Utf8Case {
  std::string bytes;
  bool valid;
  std::string repaired;
};

TEST(Utf8, ValidatesAndRepairs) {
  const std::string fffd = "\uFFFD";
  const Utf8Case cases[] = {
      {"", true, ""},
      {"plain ascii", true, "plain ascii"},
      {"起承転結", true, "起承転結"},
      {"\U00020B9F😀", true, "\U00020B9F😀"},  // four-byte characters
      {std::string("a\0b", 3), true, std::string("a\0b", 3)},
      {"\xc3", false, fffd},                                   // cut short
      {"\xe3\x81", false, fffd},                               // cut short after two of three bytes
      {"a\x80z", false, "a" + fffd + "z"},                     // stray continuation byte
      {"\xc0\xaf", false, fffd + fffd},                        // overlong form
      {"\xed\xa0\x80", false, fffd + fffd + fffd},             // UTF-16 surrogate
      {"\xf4\x90\x80\x80", false, fffd + fffd + fffd + fffd},  // past U+10FFFF
      {"\xff", false, fffd},
      {"\xef\xbb\xbf{}", true, "\xef\xbb\xbf{}"},  // a byte-order mark is valid UTF-8
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::PrintToString(c.bytes));
    EXPECT_EQ(is_valid_utf8(c.bytes), c.valid);
    EXPECT_EQ(to_valid_utf8(c.bytes), c.repaired);
  }
}

TEST(Utf8, ValidPrefixStopsAtTheFirstBadByte) {
  EXPECT_EQ(valid_utf8_prefix("abc\xe3\x81\x82\xff"
                              "def"),
            6u);
  EXPECT_EQ(valid_utf8_prefix("\x80"), 0u);
}

}  // namespace
}  // namespace qm
