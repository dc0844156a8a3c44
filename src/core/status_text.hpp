// The texts of the status bar.
#pragma once

#include <cstddef>
#include <filesystem>
#include <optional>
#include <string>

namespace qm {

// "ファイル: 未保存" without a path, otherwise "ファイル: " and the path as UTF-8 text.
std::string file_status_text(const std::optional<std::filesystem::path>& path);

// "Undo: N | Redo: M".
std::string history_status_text(std::size_t undo_depth, std::size_t redo_depth);

}  // namespace qm
