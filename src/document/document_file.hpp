// The document file: a UTF-8 JSON form of SaveData with a fixed layout, a strict reader for it,
// and saving that never leaves a half-written document behind.
#pragma once

#include <cstdint>
#include <expected>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "core/app_state.hpp"

namespace qm {

// The exact bytes of the file: two-space indentation, "plots" before "composed_text", "id" before
// "text", no line feed after the final brace. Text that is not valid UTF-8 is written with U+FFFD
// in place of each bad sequence (as to_valid_utf8 repairs it). Throws only std::bad_alloc.
std::string write_document(const SaveData& data);

// Reads file contents. Accepts an object or a two-element array at the top level and for each
// plot, ignores unknown keys, and rejects everything else that is not exactly a document: repeated
// keys, a byte-order mark, trailing text, non-standard JSON. The error is
// "stream did not contain valid UTF-8" for bytes that are not UTF-8, otherwise a description
// followed by " at line L column C" (1-based, columns in characters) where the reader stopped.
std::expected<SaveData, std::string> parse_document(std::string_view bytes);

// Reads and parses a whole file. Failing to open or read it gives the system's description.
std::expected<SaveData, std::string> read_document(const std::filesystem::path& path);

// Writes the document of `app` to `path` through a temporary file in the same folder that is
// renamed over the target, so a failed save leaves the previous file as it was. An existing file
// keeps its permission bits; a symbolic link keeps pointing at the file it names. On success only
// is_modified changes (it is cleared); on failure nothing changes and no temporary file remains.
std::expected<void, std::string> save_to_file(EditorApp& app, const std::filesystem::path& path);

// The id the next inserted plot takes after `plots` was loaded; see the definition for the rule
// when the largest id is the largest 64-bit value.
std::uint64_t next_id_after_load(const std::vector<PlotFragment>& plots);

}  // namespace qm
