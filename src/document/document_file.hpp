// The document file: a UTF-8 JSON form of SaveData with a fixed layout, a strict reader for it,
// and saving that leaves no half-written document behind wherever the folder allows it.
#pragma once

#include <cstdint>
#include <expected>
#include <filesystem>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "core/app_state.hpp"

namespace qm {

// One plot as the writer reads it, from wherever its text is kept.
struct PlotText {
  std::uint64_t id = 0;
  std::string_view text;
};

// The exact bytes of the file: two-space indentation, "plots" before "composed_text", "id" before
// "text", no line feed after the final brace, the texts' characters as they are but for JSON's
// escapes (nlohmann-json's dump(2) writes the same bytes). Text that is not valid UTF-8 is
// written with U+FFFD in place of each bad sequence (as to_valid_utf8 repairs it). The result is
// the only large allocation: the texts are not copied first. A file that holds the document after
// a header of its own gets `header(size of the document's bytes)` first, in the same string.
// Throws only std::bad_alloc.
std::string write_document(std::span<const PlotText> plots, std::string_view composed_text,
                           const std::function<std::string(std::size_t)>& header = {});
std::string write_document(const SaveData& data);

// Reads file contents. Accepts an object or a two-element array at the top level and for each
// plot, ignores unknown keys, and rejects everything else that is not exactly a document: repeated
// keys, a byte-order mark, trailing text, non-standard JSON. The error is
// "stream did not contain valid UTF-8" for bytes that are not UTF-8, otherwise a description
// followed by " at line L column C" (1-based, columns in characters) where the reader stopped.
std::expected<SaveData, std::string> parse_document(std::string_view bytes);

// The largest document file read_document reads. The editor's largest documents are some tens of
// MiB; the limit only keeps a wrongly chosen huge file from taking the memory and the time.
inline constexpr std::uint64_t MAX_DOCUMENT_BYTES = std::uint64_t{1} << 30;

// Reads and parses a whole file, as read_whole_file reads it with the limit MAX_DOCUMENT_BYTES:
// failing to open or read it gives the system's description, a folder the one for EISDIR, and
// other files that are not regular files or that are too large are refused with a text of their
// own, before anything is read.
std::expected<SaveData, std::string> read_document(const std::filesystem::path& path);

// A document read from its file, with what the file was then.
struct LoadedDocument {
  SaveData data;
  std::optional<FileIdentity> file;
};

// read_document, and the identity of the file it read.
std::expected<LoadedDocument, std::string> load_document(const std::filesystem::path& path);

// Writes the document of `app` to `path` as replace_file does: through a temporary file in the
// same folder that is renamed over the target, so a failed save leaves the previous file as it
// was, or in place where renaming would lose the file's identity or the folder forbids it. A file
// this user may not write is refused. An existing file keeps its permission bits and, where the
// process may, its owner and group; symbolic links keep pointing at the file they name, which a
// dangling link creates. On success only is_modified (cleared), clean_points (counted up) and
// current_file (what `path` holds now) change; on failure nothing changes and no temporary file
// remains, except after a failure part-way through writing in place.
std::expected<void, std::string> save_to_file(EditorApp& app, const std::filesystem::path& path);

}  // namespace qm
