#include "core/history.hpp"

#include <utility>

namespace qm {
namespace {

void append_capped(std::deque<HistorySnapshot>& history, HistorySnapshot snapshot) {
  history.push_back(std::move(snapshot));
  if (history.size() > HISTORY_LIMIT) history.pop_front();
}

// The current document is replaced right after it is saved away, so it can be moved, not copied.
void step(EditorApp& app, std::deque<HistorySnapshot>& from, std::deque<HistorySnapshot>& to) {
  if (from.empty()) return;
  HistorySnapshot target = std::move(from.back());
  from.pop_back();
  append_capped(to, HistorySnapshot{std::move(app.plots), std::move(app.composed_text),
                                    std::move(app.composed_version)});
  app.plots = std::move(target.plots);
  app.composed_text = std::move(target.composed_text);
  app.composed_version = std::move(target.composed_version);
}

}  // namespace

// Every command that changes the document's texts pushes a snapshot first.
void push_snapshot(EditorApp& app) {
  append_capped(app.undo_stack, HistorySnapshot{app.plots, app.composed_text, app.composed_version});
  app.redo_stack.clear();
  app.is_modified = true;
}

void undo(EditorApp& app) { step(app, app.undo_stack, app.redo_stack); }

void redo(EditorApp& app) { step(app, app.redo_stack, app.undo_stack); }

}  // namespace qm
