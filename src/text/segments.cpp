#include "text/segments.hpp"

#include <unicode/brkiter.h>
#include <unicode/uchar.h>
#include <unicode/utext.h>

#include <algorithm>
#include <climits>

namespace qm {
namespace {

using Iterator = std::unique_ptr<icu::BreakIterator>;
using Factory = icu::BreakIterator* (*)(const icu::Locale&, UErrorCode&);

// ICU's iterators are costly to make and cannot be shared between threads.
Iterator make_iterator(Factory factory, const icu::Locale& locale) {
  UErrorCode status = U_ZERO_ERROR;
  Iterator iterator(factory(locale, status));
  if (U_FAILURE(status)) iterator.reset();
  return iterator;
}

icu::BreakIterator* grapheme_iterator() {
  thread_local const Iterator iterator =
      make_iterator(&icu::BreakIterator::createCharacterInstance, icu::Locale::getRoot());
  return iterator.get();
}

icu::BreakIterator* word_iterator() {
  thread_local const Iterator iterator =
      make_iterator(&icu::BreakIterator::createWordInstance, icu::Locale::getJapanese());
  return iterator.get();
}

// A piece of the text around a position that ICU reads in place. Segmentation is local, so
// iterators look at no more than this many bytes on either side: a caret step in a long text
// costs what it costs in a short one, and the text may be longer than ICU's 32-bit offsets.
constexpr std::size_t REACH = 16 * 1024;

class Window {
 public:
  Window(std::string_view text, std::size_t pos, std::size_t reach) {
    pos = std::min(pos, text.size());
    begin_ = code_point_start(text, pos > reach ? pos - reach : 0);
    std::size_t end = std::min(text.size() - pos, reach) + pos;
    while (end < text.size() && continues_code_point(text[end])) ++end;
    bytes_ = text.substr(begin_, end - begin_);
  }
  Window(const Window&) = delete;
  Window& operator=(const Window&) = delete;
  ~Window() { utext_close(&utext_); }

  // Points `iterator` at the piece; false when ICU cannot read it.
  bool attach(icu::BreakIterator* iterator) {
    if (iterator == nullptr) return false;
    UErrorCode status = U_ZERO_ERROR;
    utext_openUTF8(&utext_, bytes_.data(), static_cast<int64_t>(bytes_.size()), &status);
    if (U_FAILURE(status)) return false;
    iterator->setText(&utext_, status);
    return U_SUCCESS(status);
  }

  int32_t local(std::size_t pos) const { return static_cast<int32_t>(pos - begin_); }
  std::size_t global(int32_t pos) const { return begin_ + static_cast<std::size_t>(pos); }
  std::size_t begin() const { return begin_; }
  std::size_t end() const { return begin_ + bytes_.size(); }

 private:
  std::size_t begin_ = 0;
  std::string_view bytes_;
  UText utext_ = UTEXT_INITIALIZER;
};

bool all_white_space(std::string_view text) {
  for (std::size_t i = 0; i < text.size();) {
    const DecodedChar d = decode_at(text, i);
    if (!u_isUWhiteSpace(static_cast<UChar32>(d.c))) return false;
    i += d.length;
  }
  return true;
}

}  // namespace

std::size_t next_grapheme(std::string_view text, std::size_t pos) {
  if (pos >= text.size()) return text.size();
  Window window(text, pos, REACH);
  icu::BreakIterator* iterator = grapheme_iterator();
  if (!window.attach(iterator)) return next_code_point(text, pos);
  const int32_t next = iterator->following(window.local(pos));
  return next == icu::BreakIterator::DONE ? window.end() : window.global(next);
}

std::size_t previous_grapheme(std::string_view text, std::size_t pos) {
  pos = std::min(pos, text.size());
  if (pos == 0) return 0;
  Window window(text, pos, REACH);
  icu::BreakIterator* iterator = grapheme_iterator();
  if (!window.attach(iterator)) return previous_code_point(text, pos);
  const int32_t previous = iterator->preceding(window.local(pos));
  return previous == icu::BreakIterator::DONE ? window.begin() : window.global(previous);
}

ByteRange word_at(std::string_view text, std::size_t pos) {
  pos = std::min(pos, text.size());
  if (text.empty()) return {0, 0};
  Window window(text, pos, REACH / 4);
  icu::BreakIterator* iterator = word_iterator();
  if (!window.attach(iterator)) return {pos, pos};
  if (pos == text.size()) {
    const int32_t start = iterator->preceding(window.local(pos));
    return {start == icu::BreakIterator::DONE ? window.begin() : window.global(start), pos};
  }
  const int32_t local = window.local(pos);
  const int32_t end = iterator->following(local);
  const int32_t start = iterator->isBoundary(local) ? local : iterator->preceding(local);
  return {start == icu::BreakIterator::DONE ? window.begin() : window.global(start),
          end == icu::BreakIterator::DONE ? window.end() : window.global(end)};
}

std::size_t previous_word_start(std::string_view text, std::size_t pos) {
  pos = std::min(pos, text.size());
  Window window(text, pos, REACH / 4);
  icu::BreakIterator* iterator = word_iterator();
  if (!window.attach(iterator)) return previous_code_point(text, pos);
  std::size_t at = pos;
  while (at > window.begin()) {
    const int32_t found = iterator->preceding(window.local(at));
    const std::size_t start =
        found == icu::BreakIterator::DONE ? window.begin() : window.global(found);
    if (!all_white_space(text.substr(start, at - start))) return start;
    at = start;
  }
  return at;
}

std::size_t next_word_end(std::string_view text, std::size_t pos) {
  pos = std::min(pos, text.size());
  Window window(text, pos, REACH / 4);
  icu::BreakIterator* iterator = word_iterator();
  if (!window.attach(iterator)) return next_code_point(text, pos);
  std::size_t at = pos;
  while (at < window.end()) {
    const int32_t found = iterator->following(window.local(at));
    const std::size_t end = found == icu::BreakIterator::DONE ? window.end() : window.global(found);
    if (!all_white_space(text.substr(at, end - at))) return end;
    at = end;
  }
  return at;
}

// ---------------------------------------------------------------------------------------------

namespace {

// A character's part in the line-break opportunities between kana and ideographs.
enum class KanaClass { Other, Ideograph, Nonstarter };

// The line-break class of a kana, an ideograph, or a full-width or iteration mark: ID, or NS,
// which the strict rules make of CJ (small kana, ー) too. Every other character, emoji
// included, is Other.
KanaClass kana_class(char32_t c) {
  const bool cjk = (c >= 0x3000 && c <= 0x9FFF) || (c >= 0xF900 && c <= 0xFAFF) ||
                   (c >= 0xFF00 && c <= 0xFFEF) || (c >= 0x20000 && c <= 0x3FFFD);
  if (!cjk) return KanaClass::Other;
  switch (u_getIntPropertyValue(static_cast<UChar32>(c), UCHAR_LINE_BREAK)) {
    case U_LB_IDEOGRAPHIC: return KanaClass::Ideograph;
    case U_LB_NONSTARTER:
    case U_LB_CONDITIONAL_JAPANESE_STARTER: return KanaClass::Nonstarter;
    default: return KanaClass::Other;
  }
}

// The class of the character [from, to) of `text`. Ill-formed bytes decode as U+FFFD, which is
// Other, and so is a character that does not end at `to`.
KanaClass kana_class_of(std::string_view text, std::size_t from, std::size_t to) {
  const DecodedChar d = decode_at(text, from);
  return from + d.length == to ? kana_class(d.c) : KanaClass::Other;
}

}  // namespace

struct LineBreaks::Iterators {
  Iterator line = make_iterator(&icu::BreakIterator::createLineInstance,
                                icu::Locale::createFromName("ja@lb=strict"));
  Iterator grapheme =
      make_iterator(&icu::BreakIterator::createCharacterInstance, icu::Locale::getRoot());
  UText utext = UTEXT_INITIALIZER;
  std::string_view text;
  bool attached = false;
  bool pending = false;  // a new text, not yet given to the iterators

  ~Iterators() { utext_close(&utext); }

  // Gives the text to the iterators when they are first needed: a paragraph that wraps only
  // between kana never needs them. False when ICU cannot read it.
  bool attach() {
    if (!pending) return attached;
    pending = false;
    if (!line || !grapheme || text.size() > INT32_MAX) return false;
    UErrorCode status = U_ZERO_ERROR;
    utext_openUTF8(&utext, text.data(), static_cast<int64_t>(text.size()), &status);
    line->setText(&utext, status);
    grapheme->setText(&utext, status);
    attached = U_SUCCESS(status);
    return attached;
  }
};

LineBreaks::LineBreaks(Lookup lookup)
    : iterators_(std::make_unique<Iterators>()), lookup_(lookup) {}
LineBreaks::~LineBreaks() = default;

void LineBreaks::set_text(std::string_view paragraph) {
  Iterators& it = *iterators_;
  it.text = paragraph;
  it.attached = false;
  it.pending = true;
}

std::size_t LineBreaks::last_break(std::size_t pos, std::size_t after) {
  Iterators& it = *iterators_;
  pos = std::min(pos, it.text.size());
  if (pos <= after) return after;
  if (lookup_ == Lookup::KanaPairs && pos < it.text.size()) {
    // Between two kana or ideographs the strict rules allow a break exactly before an ID and
    // never before an NS, whatever surrounds the pair: the rules that look further (marks,
    // spaces, brackets, quotes, numbers) never apply there. Walks back over such pairs; ICU
    // decides from the first boundary that is not one.
    KanaClass next = kana_class_of(it.text, pos, next_code_point(it.text, pos));
    while (next != KanaClass::Other) {
      const std::size_t before = previous_code_point(it.text, pos);
      const KanaClass previous = kana_class_of(it.text, before, pos);
      if (previous == KanaClass::Other) break;
      if (next == KanaClass::Ideograph) return pos;
      pos = before;
      if (pos <= after) return after;
      next = previous;
    }
  }
  if (!it.attach()) return pos;  // every character boundary is an opportunity
  const auto local = static_cast<int32_t>(pos);
  if (it.line->isBoundary(local)) return pos;
  const int32_t found = it.line->preceding(local);
  return found == icu::BreakIterator::DONE || static_cast<std::size_t>(found) <= after
             ? after
             : static_cast<std::size_t>(found);
}

std::size_t LineBreaks::last_grapheme(std::size_t pos, std::size_t after) {
  Iterators& it = *iterators_;
  pos = std::min(pos, it.text.size());
  if (!it.attach()) {
    const std::size_t start = code_point_start(it.text, pos);
    return start > after ? start : next_code_point(it.text, after);
  }
  const auto local = static_cast<int32_t>(pos);
  std::size_t found = pos;
  if (pos < it.text.size() && !it.grapheme->isBoundary(local)) {
    const int32_t previous = it.grapheme->preceding(local);
    found = previous == icu::BreakIterator::DONE ? 0 : static_cast<std::size_t>(previous);
  }
  if (found > after) return found;
  const int32_t next = it.grapheme->following(static_cast<int32_t>(after));
  return next == icu::BreakIterator::DONE ? it.text.size() : static_cast<std::size_t>(next);
}

}  // namespace qm
