// The search window's count and the replace window's replace-all, over every plot text and the
// output text.
#pragma once

#include <optional>
#include <string>

#include "core/app_state.hpp"

namespace qm {

// Rebuilds search_matches: every occurrence of search_text in each plot text in list order, then
// in composed_text. An occurrence is a run of bytes equal to search_text that starts at a
// character boundary (a byte that does not continue a UTF-8 sequence); there is no folding of
// case, width or normal form. After each occurrence the scan resumes at the next character after
// its first one, so occurrences may overlap: "aa" occurs 3 times in "aaaa". An occurrence never
// spans two texts. An empty search_text leaves search_matches empty. Changes nothing else.
void run_search(EditorApp& app);

// With an empty search_text, does nothing at all. Otherwise pushes one snapshot, even when
// nothing matches, then rewrites each plot text and composed_text on its own: left to right, each
// leftmost occurrence (as run_search finds them) becomes replace_text and the scan goes on after
// it, so occurrences never overlap and the inserted text is never scanned again ("aa" -> "b"
// turns "aaaa" into "bb"; "a" -> "aa" turns "aba" into "aabaa"). Empties search_matches. Out of
// memory, changes nothing and writes "Memory error: replace all".
void replace_all(EditorApp& app);

// The search window's result line, the match count followed by "件見つかりました"
// ("3件見つかりました"); nothing while search_matches is empty, since a count of zero is never
// shown.
std::optional<std::string> search_result_line(const EditorApp& app);

}  // namespace qm
