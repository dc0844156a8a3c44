/*
 * Builds the two status-bar strings, one from the optional file path and one from the undo and
 * redo depths, keeping no state.
 */
#include "core/status_text.hpp"

#include "files/files.hpp"

namespace qm {

std::string file_status_text(const std::optional<std::filesystem::path>& path) {
  if (!path) return "ファイル: 未保存";
  return "ファイル: " + path_to_utf8(*path);
}

std::string history_status_text(std::size_t undo_depth, std::size_t redo_depth) {
  return "Undo: " + std::to_string(undo_depth) + " | Redo: " + std::to_string(redo_depth);
}

}  // namespace qm
