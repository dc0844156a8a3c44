// What the clipboard is handed and what a paste takes from it, through a clipboard that records
// both sides.
#include "core/clipboard_text.hpp"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "support/recording_clipboard.hpp"

namespace qm {
namespace {

using namespace std::string_literals;

using testing::RecordingClipboard;

// A NUL anywhere, whether alone, inside or last, refuses the text; the `s` suffix is what keeps
// each NUL in the std::string, since a plain literal would stop at it.
TEST(HandToClipboard, HandsOverWhatTheSystemsClipboardCarriesWhole) {
  const struct {
    const char* name;
    std::string text;
    bool handed;
  } cases[] = {
      {"plain text", "あいう", true},
      {"line breaks and tabs, as they are", "a\r\n\tb\n", true},
      {"empty", "", false},
      {"a NUL alone", "\0"s, false},
      {"a NUL inside", "あ\0い"s, false},
      {"a NUL at the end", "あい\0"s, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    RecordingClipboard recording;
    EXPECT_EQ(hand_to_clipboard(recording.clipboard(), c.text), c.handed);
    // A refused text leaves the recording's handed list empty, so a refusal writes nothing to the
    // clipboard.
    EXPECT_EQ(recording.handed, c.handed ? std::vector{c.text} : std::vector<std::string>{});
  }

  // A clipboard whose set_text is null has no way to take text, and handing over then reports
  // false.
  Clipboard no_output = RecordingClipboard().clipboard();
  no_output.set_text = nullptr;
  EXPECT_FALSE(hand_to_clipboard(no_output, "あ"));
}

// AsTheyAre keeps every byte. OneLine turns each CR LF or lone LF into one space and drops lone
// CRs, so "1\r\n2\n3\t4\r" gives "1 2 3\t4" with the tab kept. An empty result, such as "\r\r" on
// one line, or ill-formed UTF-8 anywhere, gives nullopt.
TEST(TextToPaste, TakesWellFormedTextAsItIsOrOnOneLine) {
  const struct {
    const char* name;
    std::optional<std::string> contents;
    PasteLines lines;
    std::optional<std::string> pasted;
  } cases[] = {
      {"plain text", "あいう", PasteLines::AsTheyAre, "あいう"},
      {"CR LF kept", "a\r\nb\r\n", PasteLines::AsTheyAre, "a\r\nb\r\n"},
      {"carriage returns alone kept", "\r\r", PasteLines::AsTheyAre, "\r\r"},
      {"on one line", "1\r\n2\n3\t4\r", PasteLines::OneLine, "1 2 3\t4"},
      {"a line feed alone on one line", "\n", PasteLines::OneLine, " "},
      {"only carriage returns on one line", "\r\r", PasteLines::OneLine, std::nullopt},
      {"unreadable", std::nullopt, PasteLines::AsTheyAre, std::nullopt},
      {"empty", "", PasteLines::AsTheyAre, std::nullopt},
      {"empty on one line", "", PasteLines::OneLine, std::nullopt},
      {"ill-formed UTF-8", "a\xff", PasteLines::AsTheyAre, std::nullopt},
      {"a sequence cut short", "あ\xe3\x81", PasteLines::AsTheyAre, std::nullopt},
      {"ill-formed on one line", "a\r\n\xff", PasteLines::OneLine, std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    RecordingClipboard recording;
    recording.contents = c.contents;
    EXPECT_EQ(text_to_paste(recording.clipboard(), c.lines), c.pasted);
    // Each paste reads the clipboard exactly once, even when it yields nothing, and never hands
    // anything to it.
    EXPECT_EQ(recording.reads, 1);
    EXPECT_TRUE(recording.handed.empty());
  }

  // With get_text null there is nothing to read, and the paste gives nullopt.
  Clipboard no_input = RecordingClipboard().clipboard();
  no_input.get_text = nullptr;
  EXPECT_EQ(text_to_paste(no_input, PasteLines::AsTheyAre), std::nullopt);
}

}  // namespace
}  // namespace qm
