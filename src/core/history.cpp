#include "core/history.hpp"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <initializer_list>
#include <limits>
#include <new>
#include <optional>
#include <unordered_set>
#include <utility>
#include <vector>

#include "core/error_line.hpp"

namespace qm {
namespace {

// The memory a buffer holds for its text: its capacity, which a pooled buffer keeps from a larger
// text it held before; a short text kept inside the string itself counts its length.
std::size_t held_bytes(const std::string& text) noexcept {
  const std::size_t inline_capacity = std::string().capacity();
  return text.capacity() > inline_capacity ? text.capacity() : text.size();
}

// A text shared rather than copied must hold the bytes its revision stands for. A command that
// changed a text without marking it would otherwise leave an undo step that brings back other
// bytes than it took, unnoticed until someone undoes it; builds with tests stop right there.
#if !defined(NDEBUG) || defined(QM_HISTORY_CHECKS)
void check_unchanged(std::string_view live, std::string_view shared) {
  if (live == shared) return;
  std::fputs("History: a text changed without a new revision\n", stderr);
  std::abort();
}
#else
void check_unchanged(std::string_view, std::string_view) {}
#endif

// A live text at its current revision as the history keeps it: the buffer the text already
// points at, or a copy of its bytes.
FrozenText freeze(const std::string& text, const TextVersion& version) {
  if (version.frozen) {
    check_unchanged(text, *version.frozen);
    return {version.key, version.revision, version.frozen};
  }
  return {version.key, version.revision, std::make_shared<const std::string>(text)};
}

HistorySnapshot capture(const EditorApp& app) {
  HistorySnapshot snapshot;
  snapshot.plots.reserve(app.plots.size());
  for (const PlotFragment& plot : app.plots)
    snapshot.plots.push_back({plot.id, freeze(plot.text, plot.version)});
  snapshot.composed_text = freeze(app.composed_text, app.composed_version);
  return snapshot;
}

// The histories' own counts: which buffers they hold and how many of their entries hold each. An
// entry is counted in and out as it enters and leaves a history, so a push costs as many steps as
// the document has texts, however deep the histories are.

template <class Visit>
void for_each_buffer(const HistorySnapshot& entry, Visit visit) {
  for (const FrozenPlot& plot : entry.plots)
    if (plot.text.bytes) visit(plot.text.bytes.get());
  if (entry.composed_text.bytes) visit(entry.composed_text.bytes.get());
}

std::size_t text_count(const HistorySnapshot& entry) { return entry.plots.size() + 1; }

// Makes room for an entry's buffers, so that counting the entry in cannot fail. A buffer new to
// the count is held by 0 entries, which reads as "not held" just as no record would.
void make_room(HistoryHolders& holders, const HistorySnapshot& entry) {
  for_each_buffer(entry,
                  [&](const std::string* buffer) { holders.entries.try_emplace(buffer, 0); });
}

// Takes back the room made for an entry that was not stored after all.
void release_room(HistoryHolders& holders, const HistorySnapshot& entry) noexcept {
  for_each_buffer(entry, [&](const std::string* buffer) {
    const auto it = holders.entries.find(buffer);
    if (it != holders.entries.end() && it->second == 0) holders.entries.erase(it);
  });
}

void count_in(HistoryHolders& holders, const HistorySnapshot& entry) noexcept {
  for_each_buffer(entry, [&](const std::string* buffer) {
    const auto it = holders.entries.find(buffer);
    if (it == holders.entries.end()) return;  // no room was made: the count is off anyway
    if (it->second++ == 0) holders.bytes += held_bytes(*buffer);
  });
  holders.texts += text_count(entry);
}

void count_out(HistoryHolders& holders, const HistorySnapshot& entry) noexcept {
  for_each_buffer(entry, [&](const std::string* buffer) {
    const auto it = holders.entries.find(buffer);
    if (it == holders.entries.end()) return;
    if (--it->second > 0) return;
    holders.bytes -= held_bytes(*buffer);
    holders.entries.erase(it);
  });
  holders.texts -= text_count(entry);
}

// Histories changed without the counts (emptied or filled by hand) are counted afresh.
void recount_if_stale(EditorApp& app) {
  std::size_t texts = 0;
  for (const auto* history : {&app.undo_stack, &app.redo_stack})
    for (const HistorySnapshot& entry : *history) texts += text_count(entry);
  if (texts == app.history_holders.texts) return;
  HistoryHolders fresh;
  for (const auto* history : {&app.undo_stack, &app.redo_stack})
    for (const HistorySnapshot& entry : *history) {
      make_room(fresh, entry);
      count_in(fresh, entry);
    }
  app.history_holders = std::move(fresh);
}

// The bytes of held buffers that the live texts point at: those cost the history nothing, since
// the live document would keep them anyway.
std::size_t live_bytes(const EditorApp& app) noexcept {
  const auto& entries = app.history_holders.entries;
  const auto held = [&](const TextVersion& version) -> std::size_t {
    if (!version.frozen) return 0;
    const auto it = entries.find(version.frozen.get());
    return it != entries.end() && it->second > 0 ? held_bytes(*version.frozen) : 0;
  };
  std::size_t bytes = held(app.composed_version);
  for (const PlotFragment& plot : app.plots) bytes += held(plot.version);
  return bytes;
}

bool over_the_bound(const EditorApp& app) noexcept {
  const std::size_t held = app.history_holders.bytes;
  const std::size_t live = live_bytes(app);
  return held > live && held - live > app.history_byte_limit;
}

void drop_oldest(EditorApp& app, std::deque<HistorySnapshot>& history) noexcept {
  count_out(app.history_holders, history.front());
  history.pop_front();
}

void trim(EditorApp& app) noexcept {
  for (auto* history : {&app.undo_stack, &app.redo_stack})
    while (history->size() > HISTORY_LIMIT) drop_oldest(app, *history);
  for (auto* history : {&app.undo_stack, &app.redo_stack})
    while (history->size() > 1 && over_the_bound(app)) drop_oldest(app, *history);
}

// Stores `entry` at the back of `history` and makes room for it in the counts, or throws with
// neither changed.
void store(EditorApp& app, std::deque<HistorySnapshot>& history, HistorySnapshot&& entry) {
  try {
    make_room(app.history_holders, entry);
    history.push_back(std::move(entry));
  } catch (...) {
    release_room(app.history_holders, entry);
    throw;
  }
}

constexpr std::size_t COPIED = std::numeric_limits<std::size_t>::max();

// The document an entry brings back, made before anything changes. A live text that is at the
// entry's revision already is not copied: its bytes move over when the document is installed.
struct Installation {
  std::vector<PlotFragment> plots;
  std::vector<std::size_t> moved_from;  // per plot, the live plot whose bytes it takes, or COPIED
  std::string composed_text;
  bool composed_stays = false;
};

bool at_revision(const std::string& text, const TextVersion& version, const FrozenText& frozen) {
  if (frozen.key == NO_TEXT_KEY || version.key != frozen.key || version.revision != frozen.revision)
    return false;
  check_unchanged(text, frozen.view());
  return true;
}

TextVersion version_of(const FrozenText& frozen) {
  return {frozen.key, frozen.revision, frozen.bytes};
}

Installation prepare(const EditorApp& app, const HistorySnapshot& entry) {
  Installation next;
  next.plots.reserve(entry.plots.size());
  next.moved_from.assign(entry.plots.size(), COPIED);
  std::vector<bool> taken(app.plots.size(), false);
  // Asked only when a plot is not where it lies in the entry: moves, inserts and deletes.
  std::unordered_map<TextKey, std::size_t> positions;
  const auto live_position = [&](TextKey key, std::size_t hint) -> std::optional<std::size_t> {
    if (hint < app.plots.size() && app.plots[hint].version.key == key) return hint;
    if (positions.empty())
      for (std::size_t i = 0; i < app.plots.size(); ++i)
        positions.try_emplace(app.plots[i].version.key, i);
    const auto it = positions.find(key);
    if (it == positions.end()) return std::nullopt;
    return it->second;
  };

  for (std::size_t i = 0; i < entry.plots.size(); ++i) {
    const FrozenText& frozen = entry.plots[i].text;
    PlotFragment& plot = next.plots.emplace_back();
    plot.id = entry.plots[i].id;
    plot.version = version_of(frozen);
    const auto from = frozen.key == NO_TEXT_KEY ? std::nullopt : live_position(frozen.key, i);
    if (from && !taken[*from] &&
        at_revision(app.plots[*from].text, app.plots[*from].version, frozen)) {
      taken[*from] = true;
      next.moved_from[i] = *from;
    } else {
      plot.text = frozen.view();
    }
  }
  next.composed_stays = at_revision(app.composed_text, app.composed_version, entry.composed_text);
  if (!next.composed_stays) next.composed_text = entry.composed_text.view();
  return next;
}

void install(EditorApp& app, Installation& next, const HistorySnapshot& entry) noexcept {
  for (std::size_t i = 0; i < next.plots.size(); ++i)
    if (next.moved_from[i] != COPIED)
      next.plots[i].text = std::move(app.plots[next.moved_from[i]].text);
  app.plots = std::move(next.plots);
  if (!next.composed_stays) app.composed_text = std::move(next.composed_text);
  app.composed_version = version_of(entry.composed_text);
}

// Everything that can run out of memory happens before the first change.
void step(EditorApp& app, std::deque<HistorySnapshot>& from, std::deque<HistorySnapshot>& to) {
  if (from.empty()) return;
  recount_if_stale(app);
  Installation next = prepare(app, from.back());
  store(app, to, capture(app));

  count_in(app.history_holders, to.back());
  install(app, next, from.back());
  count_out(app.history_holders, from.back());
  from.pop_back();
  trim(app);
}

}  // namespace

void push_snapshot(EditorApp& app) {
  recount_if_stale(app);
  store(app, app.undo_stack, capture(app));

  const HistorySnapshot& stored = app.undo_stack.back();
  count_in(app.history_holders, stored);
  // From now on the live texts point at their revisions' buffers, so the next push shares them.
  for (std::size_t i = 0; i < app.plots.size(); ++i)
    app.plots[i].version.frozen = stored.plots[i].text.bytes;
  app.composed_version.frozen = stored.composed_text.bytes;
  for (const HistorySnapshot& entry : app.redo_stack) count_out(app.history_holders, entry);
  app.redo_stack.clear();
  app.is_modified = true;
  trim(app);
}

void undo(EditorApp& app) try {
  step(app, app.undo_stack, app.redo_stack);
} catch (const std::bad_alloc&) {
  report_memory_error("undo");
}

void redo(EditorApp& app) try {
  step(app, app.redo_stack, app.undo_stack);
} catch (const std::bad_alloc&) {
  report_memory_error("redo");
}

void clear_history(EditorApp& app) noexcept {
  app.undo_stack.clear();
  app.redo_stack.clear();
  app.history_holders.entries.clear();
  app.history_holders.bytes = 0;
  app.history_holders.texts = 0;
}

std::size_t history_text_bytes(const EditorApp& app) {
  std::unordered_set<const std::string*> live;
  for (const PlotFragment& plot : app.plots) live.insert(plot.version.frozen.get());
  live.insert(app.composed_version.frozen.get());
  std::unordered_set<const std::string*> counted;
  std::size_t bytes = 0;
  for (const auto* history : {&app.undo_stack, &app.redo_stack})
    for (const HistorySnapshot& entry : *history)
      for_each_buffer(entry, [&](const std::string* buffer) {
        if (!live.contains(buffer) && counted.insert(buffer).second) bytes += held_bytes(*buffer);
      });
  return bytes;
}

void report_memory_error(std::string_view command) {
  // Made without allocating: there may be no memory to make it with.
  char line[64];
  const int length = std::snprintf(line, sizeof line, "Memory error: %.*s",
                                   static_cast<int>(command.size()), command.data());
  write_error_line({line, static_cast<std::size_t>(std::clamp(length, 0, int{sizeof line} - 1))});
}

}  // namespace qm
