/*
 * Checks run_search, search_result_line and replace_all on EditorApp values built by document(). A
 * match names a text, either a plot's position or OUTPUT, with begin and end byte offsets. Plots
 * are searched in list order, then the composed text. Search finds overlapping occurrences by
 * resuming one character after each start. replace_all rewrites non-overlapping occurrences left
 * to right as one undo step, even when nothing matches. An empty search text finds nothing and
 * makes replace_all do nothing.
 */
#include "commands/search.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/history.hpp"

namespace qm {
namespace {

// Plots get ids 0, 1, 2 in list order and next_id goes past them, so in these tests a plot's id
// equals its position. clear drops whatever plots EditorApp starts with.
EditorApp document(std::vector<std::string> plot_texts, std::string composed_text) {
  EditorApp app;
  app.plots.clear();
  std::uint64_t id = 0;
  for (auto& text : plot_texts) app.plots.push_back({id++, std::move(text)});
  app.next_id = id;
  app.composed_text = std::move(composed_text);
  return app;
}

std::vector<std::string> plot_texts(const EditorApp& app) {
  std::vector<std::string> texts;
  for (const auto& plot : app.plots) texts.push_back(plot.text);
  return texts;
}

// A match tagged with OUTPUT lies in the composed text rather than in a plot.
constexpr OutputText OUTPUT{};

struct SearchCase {
  const char* name;
  std::vector<std::string> plots;
  std::string composed_text;
  std::string search_text;
  std::vector<SearchMatch> matches;
};

TEST(RunSearch, FindsEveryOccurrenceWithItsTextAndByteOffsets) {
  // Matching is byte-exact, with no folding of case or width. An empty search text gives no
  // matches at all, not one at every position.
  const SearchCase cases[] = {
      {"overlapping letters", {"aaaa"}, "", "aa", {{0u, 0, 2}, {0u, 1, 3}, {0u, 2, 4}}},
      // The scan resumes one character, not one byte, after the start of an occurrence.
      {"overlapping Japanese", {"あああ"}, "", "ああ", {{0u, 0, 6}, {0u, 3, 9}}},
      {"Japanese word in plots and output",
       {"春の雨と春の風", "晴れ"},
       "春の海",
       "春の",
       {{0u, 0, 6}, {0u, 12, 18}, {OUTPUT, 0, 6}}},
      {"plots in list order, then the output",
       {"x", "ax", "a"},
       "aa",
       "a",
       {{1u, 0, 1}, {2u, 0, 1}, {OUTPUT, 0, 1}, {OUTPUT, 1, 2}}},
      {"once in a plot, twice in the output",
       {"ab"},
       "xabyab",
       "ab",
       {{0u, 0, 2}, {OUTPUT, 1, 3}, {OUTPUT, 4, 6}}},
      {"occurrence at the very end", {"xyz"}, "", "yz", {{0u, 1, 3}}},
      {"capital does not match small", {"aAa"}, "", "A", {{0u, 1, 2}}},
      {"full width does not match half width", {"AＡa"}, "", "Ａ", {{0u, 1, 4}}},
      {"half width does not match full width", {"Ａａ"}, "", "A", {}},
      {"no occurrence spans two plots", {"a", "b"}, "", "ab", {}},
      {"no occurrence spans a plot and the output", {"a"}, "b", "ab", {}},
      {"longer than every text", {"abc"}, "ab", "abcd", {}},
      {"empty search text", {"abc"}, "abc", "", {}},
      // The bytes 81 82 end the character あ (E3 81 82) but start none.
      {"never inside a character", {"あ"}, "", "\x81\x82", {}},
      {"line feeds are plain bytes",
       {"a\nb\n"},
       "\n",
       "\n",
       {{0u, 1, 2}, {0u, 3, 4}, {OUTPUT, 0, 1}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EditorApp app = document(c.plots, c.composed_text);
    app.search_text = c.search_text;
    run_search(app);
    // Whole vectors are compared, so the order of the matches counts as well.
    EXPECT_EQ(app.search_matches, c.matches);
  }
}

TEST(RunSearch, ReplacesTheEarlierResultAndTouchesNothingElse) {
  EditorApp app = document({"aaa"}, "a");
  app.search_text = "a";
  run_search(app);
  // That is three in the plot and one in the output.
  ASSERT_EQ(app.search_matches.size(), 4u);

  app.search_text = "aa";
  // A second run replaces the earlier result: two overlapping "aa" in "aaa" and none in the
  // output, not six in all.
  run_search(app);
  EXPECT_EQ(app.search_matches.size(), 2u);

  app.search_text.clear();
  run_search(app);
  EXPECT_TRUE(app.search_matches.empty());
  EXPECT_EQ(plot_texts(app), std::vector<std::string>{"aaa"});
  EXPECT_EQ(app.composed_text, "a");
  EXPECT_FALSE(app.is_modified);
  EXPECT_TRUE(app.undo_stack.empty());
}

// Zero matches give no line. The count is written in plain digits with no grouping, 1234 included.
TEST(SearchResultLine, IsTheCountInDigitsFollowedByTheCaptionAndNothingForZero) {
  EditorApp app;
  EXPECT_EQ(search_result_line(app), std::nullopt);
  const std::pair<std::size_t, const char*> cases[] = {
      {1, "1件見つかりました"}, {3, "3件見つかりました"}, {1234, "1234件見つかりました"}};
  for (const auto& [count, line] : cases) {
    // Only the number of matches reaches the line, so default matches are enough.
    app.search_matches.assign(count, SearchMatch{});
    EXPECT_EQ(search_result_line(app), line);
  }
}

struct ReplaceCase {
  const char* name;
  std::vector<std::string> plots;
  std::string composed_text;
  std::string search_text;
  std::string replace_text;
  std::vector<std::string> plots_after;
  std::string composed_after;
};

TEST(ReplaceAll, RewritesEachTextLeftToRightWithoutOverlapOrRescanning) {
  // Replacement runs once left to right and never rescans its own output. "aba" with a replaced by
  // aa gives "aabaa", and "abb" with ab replaced by a gives "ab", not "a".
  const ReplaceCase cases[] = {
      {"non-overlapping", {"aaaa"}, "", "aa", "b", {"bb"}, ""},
      {"odd run keeps its tail", {"aaaaa"}, "", "aa", "b", {"bba"}, ""},
      {"replacement holding the search text", {"aba"}, "", "a", "aa", {"aabaa"}, ""},
      {"shorter replacement between kept text", {"1ab2ab3"}, "", "ab", "x", {"1x2x3"}, ""},
      {"longer replacement between kept text", {"1ab2ab3"}, "", "ab", "xyz", {"1xyz2xyz3"}, ""},
      {"replacement forming a new occurrence", {"abb"}, "", "ab", "a", {"ab"}, ""},
      {"empty replacement deletes", {"春の海の"}, "の", "の", "", {"春海"}, ""},
      {"every plot and the output",
       {"春の雨", "晴れ", "春の風"},
       "春の海と春の空",
       "春の",
       "秋の",
       {"秋の雨", "晴れ", "秋の風"},
       "秋の海と秋の空"},
      {"case and width sensitive", {"aAＡ"}, "", "A", "x", {"axＡ"}, ""},
      {"no occurrence spans two texts", {"a", "b"}, "ab", "ab", "c", {"a", "b"}, "c"},
      {"miss", {"abc"}, "abc", "z", "y", {"abc"}, "abc"},
      {"never inside a character", {"あ"}, "", "\x81\x82", "x", {"あ"}, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EditorApp app = document(c.plots, c.composed_text);
    app.search_text = c.search_text;
    app.replace_text = c.replace_text;
    // Snapshot and undo leave one entry on the redo stack and the flag cleared, and two dummy
    // matches are set. The checks below can then show that replace_all clears redo and the matches
    // and marks the document modified.
    push_snapshot(app);
    undo(app);
    app.is_modified = false;
    ASSERT_EQ(app.redo_stack.size(), 1u);
    app.search_matches.assign(2, SearchMatch{});

    replace_all(app);
    EXPECT_EQ(plot_texts(app), c.plots_after);
    EXPECT_EQ(app.composed_text, c.composed_after);
    // One step even when nothing matched.
    EXPECT_EQ(app.undo_stack.size(), 1u);
    EXPECT_TRUE(app.redo_stack.empty());
    EXPECT_TRUE(app.is_modified);
    EXPECT_TRUE(app.search_matches.empty());
    EXPECT_EQ(app.search_text, c.search_text);
    EXPECT_EQ(app.replace_text, c.replace_text);
  }
}

// An empty search text differs from a miss: no undo step is added, the modified flag stays clear,
// and the earlier matches stay.
TEST(ReplaceAll, WithAnEmptySearchTextDoesNothingAtAll) {
  EditorApp app = document({"abc"}, "abc");
  app.replace_text = "x";
  app.search_matches.assign(2, SearchMatch{});
  replace_all(app);
  EXPECT_EQ(plot_texts(app), std::vector<std::string>{"abc"});
  EXPECT_EQ(app.composed_text, "abc");
  EXPECT_TRUE(app.undo_stack.empty());
  EXPECT_FALSE(app.is_modified);
  EXPECT_EQ(app.search_matches.size(), 2u);
}

TEST(ReplaceAll, OneUndoRestoresEveryText) {
  EditorApp app = document({"春の雨", "春", "の"}, "春の海");
  app.search_text = "春";
  app.replace_text = "秋";
  replace_all(app);
  ASSERT_EQ(plot_texts(app), (std::vector<std::string>{"秋の雨", "秋", "の"}));
  ASSERT_EQ(app.composed_text, "秋の海");

  // A single undo puts back every text, the untouched plot "の" included, and leaves the undo stack
  // empty.
  undo(app);
  EXPECT_EQ(plot_texts(app), (std::vector<std::string>{"春の雨", "春", "の"}));
  EXPECT_EQ(app.composed_text, "春の海");
  EXPECT_TRUE(app.undo_stack.empty());
  // Plot ids come back with their texts.
  EXPECT_EQ(app.plots[2].id, 2u);
}

}  // namespace
}  // namespace qm
