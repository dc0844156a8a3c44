#include "commands/edit_commands.hpp"

#include <algorithm>

namespace qm {

void record_context_selection(EditorApp& app, CharRange range) {
  app.context_selection = std::minmax(range.first, range.second);
}

}  // namespace qm
