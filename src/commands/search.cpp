#include "commands/search.hpp"

#include <cstring>
#include <new>
#include <optional>
#include <string_view>
#include <utility>
#include <vector>

#include "base/utf8.hpp"
#include "core/history.hpp"

namespace qm {
namespace {

// Finds a non-empty pattern at character boundaries. The scan jumps with memchr to each copy of
// the pattern's last byte and compares backwards from there: in Japanese text the first bytes of
// a pattern (0xE3 and the 0x80-0x83 that follow it) are on nearly every character, while its last
// byte varies, so a search keyed on the first byte, as string_view::find is, stops at almost every
// character and runs several times slower.
class Finder {
 public:
  explicit Finder(std::string_view pattern) : pattern_(pattern), last_(pattern.back()) {}

  // The offset of the first occurrence that starts at or after `from`, or npos.
  std::size_t next(std::string_view text, std::size_t from) const {
    const std::size_t length = pattern_.size();
    const char* const data = text.data();
    for (std::size_t at = from + length - 1; at < text.size();) {
      const void* hit = std::memchr(data + at, last_, text.size() - at);
      if (hit == nullptr) break;
      const auto last = static_cast<std::size_t>(static_cast<const char*>(hit) - data);
      const std::size_t start = last + 1 - length;
      if (std::memcmp(data + start, pattern_.data(), length - 1) == 0 &&
          !continues_code_point(data[start]))
        return start;
      at = last + 1;
    }
    return std::string_view::npos;
  }

  std::size_t size() const { return pattern_.size(); }
  std::string_view pattern() const { return pattern_; }

 private:
  std::string_view pattern_;
  char last_;
};

void find_overlapping(std::string_view text, const Finder& finder, const MatchText& where,
                      std::vector<SearchMatch>& matches) {
  for (std::size_t start = finder.next(text, 0); start != std::string_view::npos;
       start = finder.next(text, next_code_point(text, start)))
    matches.push_back({where, start, start + finder.size()});
}

// Both rewrite a text without rescanning what they put in. A replacement no longer than the
// pattern is written over the text itself, since the writing never overtakes the scan; that needs
// no memory, so it can follow the snapshot. A longer one is counted first, so that the rewritten
// text is made at its final size in one allocation, before the snapshot. A document's texts run
// to megabytes, and there fresh memory costs more than a second scan.

// Rewrites `text` in place with a replacement no longer than the pattern. Returns whether the
// text changed.
bool overwrite(std::string& text, const Finder& finder, std::string_view replacement) {
  const std::size_t length = finder.size();
  std::size_t start = finder.next(text, 0);
  if (start == std::string_view::npos) return false;
  using Traits = std::string::traits_type;
  char* const data = text.data();
  std::size_t written = start;
  std::size_t copied = start;
  do {
    Traits::move(data + written, data + copied, start - copied);
    written += start - copied;
    Traits::copy(data + written, replacement.data(), replacement.size());
    written += replacement.size();
    copied = start + length;
    start = finder.next(text, copied);
  } while (start != std::string_view::npos);
  Traits::move(data + written, data + copied, text.size() - copied);
  text.resize(written + text.size() - copied);
  return replacement != finder.pattern();
}

// `text` rewritten with a replacement longer than the pattern; nothing when it holds none.
std::optional<std::string> grown(std::string_view text, const Finder& finder,
                                 std::string_view replacement) {
  const std::size_t length = finder.size();
  std::size_t start = finder.next(text, 0);
  if (start == std::string_view::npos) return std::nullopt;
  std::size_t count = 0;
  for (std::size_t at = start; at != std::string_view::npos; at = finder.next(text, at + length))
    ++count;
  std::string rewritten;
  rewritten.reserve(text.size() + count * (replacement.size() - length));
  std::size_t copied = 0;
  for (; start != std::string_view::npos; start = finder.next(text, copied)) {
    rewritten.append(text, copied, start - copied);
    rewritten += replacement;
    copied = start + length;
  }
  rewritten.append(text, copied);
  return rewritten;
}

}  // namespace

void run_search(EditorApp& app) {
  app.search_matches.clear();
  if (app.search_text.empty()) return;
  const Finder finder(app.search_text);
  for (std::size_t i = 0; i < app.plots.size(); ++i)
    find_overlapping(app.plots[i].text, finder, i, app.search_matches);
  find_overlapping(app.composed_text, finder, OutputText{}, app.search_matches);
}

void replace_all(EditorApp& app) try {
  if (app.search_text.empty()) return;
  const Finder finder(app.search_text);
  const std::string_view replacement = app.replace_text;
  const auto each_text = [&](auto rewrite) {
    for (PlotFragment& plot : app.plots) rewrite(plot.text, plot.version);
    rewrite(app.composed_text, app.composed_version);
  };
  if (replacement.size() <= finder.size()) {
    push_snapshot(app);
    each_text([&](std::string& text, TextVersion& version) {
      if (overwrite(text, finder, replacement)) mark_changed(app, version);
    });
  } else {
    std::vector<std::optional<std::string>> rewritten;
    rewritten.reserve(app.plots.size() + 1);
    each_text([&](const std::string& text, const TextVersion&) {
      rewritten.push_back(grown(text, finder, replacement));
    });
    push_snapshot(app);
    auto next = rewritten.begin();
    each_text([&](std::string& text, TextVersion& version) {
      if (auto& bytes = *next++) {
        text = std::move(*bytes);
        mark_changed(app, version);
      }
    });
  }
  app.search_matches.clear();
} catch (const std::bad_alloc&) {
  report_memory_error("replace all");
}

std::optional<std::string> search_result_line(const EditorApp& app) {
  if (app.search_matches.empty()) return std::nullopt;
  return std::to_string(app.search_matches.size()) + "件見つかりました";
}

}  // namespace qm
