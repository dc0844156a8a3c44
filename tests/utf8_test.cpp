#include "base/utf8.hpp"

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

TEST(Utf8, CharacterIndicesAndByteOffsetsConvertBothWays) {
  const std::string text = "aあ𠮟b";  // 1 + 3 + 4 + 1 bytes
  EXPECT_EQ(char_count(text), 4u);
  const std::size_t offsets[] = {0, 1, 4, 8, 9};
  for (std::size_t index = 0; index < 5; ++index) {
    EXPECT_EQ(byte_offset_of(text, index), offsets[index]);
    EXPECT_EQ(char_index_at(text, offsets[index]), index);
  }
  EXPECT_EQ(byte_offset_of(text, 99), text.size());
  EXPECT_EQ(char_index_at(text, 99), 4u);
  EXPECT_EQ(char_index_at(text, 2), 2u);  // inside あ: the characters that start before it
}

TEST(Utf8, BoundariesStepOverWholeCodePoints) {
  const std::string text = "aあ𠮟b";  // code points start at 0, 1, 4 and 8; 9 bytes
  const struct {
    std::size_t pos, start, next, previous;
  } cases[] = {
      // Inside a code point, "previous" is the start of the one that holds the byte before.
      {0, 0, 1, 0}, {1, 1, 4, 0}, {2, 1, 4, 1}, {3, 1, 4, 1},  {4, 4, 8, 1},
      {6, 4, 8, 4}, {8, 8, 9, 4}, {9, 9, 9, 8}, {99, 9, 9, 8},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.pos);
    EXPECT_EQ(code_point_start(text, c.pos), c.start);
    EXPECT_EQ(next_code_point(text, c.pos), c.next);
    EXPECT_EQ(previous_code_point(text, c.pos), c.previous);
  }
}

// Every encoder and decoder of the program goes through these two, so they must agree with each
// other and with the validator at each length's edges.
TEST(Utf8, EncodingAndDecodingRoundTripAtEveryLengthsEdges) {
  const char32_t samples[] = {0x0,    0x7F,   0x80,   0x7FF,   0x800,   0xD7FF,
                              0xE000, 0xFFFD, 0xFFFF, 0x10000, 0x20B9F, 0x10FFFF};
  for (const char32_t c : samples) {
    SCOPED_TRACE(static_cast<unsigned>(c));
    std::string bytes;
    append_utf8(bytes, c);
    EXPECT_TRUE(is_valid_utf8(bytes));
    const DecodedChar decoded = decode_at(bytes, 0);
    EXPECT_EQ(decoded.c, c);
    EXPECT_EQ(decoded.length, bytes.size());
    EXPECT_EQ(char_count(bytes), 1u);
  }
}

}  // namespace
}  // namespace qm
