// The File menu's commands and the text export. Errors go to Services::error_line behind
// "Save error: ", "Load error: " or "Export error: "; nothing shows in the window. A cancelled
// dialog, or a Documents folder that cannot be determined, ends a command with nothing changed.
// A command that runs out of memory changes nothing either and writes "Memory error: " with its
// name: "new", "save as", "save", "open" or "export" (New, which has no Services, to standard
// error). A file that cannot be read for want of memory is a load error like any other.
#pragma once

#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "core/app_state.hpp"
#include "core/system_services.hpp"
#include "document/document_file.hpp"

namespace qm {

// "story.txt" -> "story.qmdf", "story.QMDF" -> "story.qmdf", "story" -> "story.qmdf",
// ".qmdf" -> ".qmdf.qmdf"; "story.qmdf" stays. Only the file name is looked at.
std::filesystem::path with_document_extension(const std::filesystem::path& path);

// ".txt" added when the file name has no extension (a dot that is not its first character):
// "notes" -> "notes.txt", ".notes" -> ".notes.txt"; "notes.md" stays.
std::filesystem::path with_export_extension(const std::filesystem::path& path);

// The output text with every line feed written as CR LF; nothing else changes.
std::string export_bytes(std::string_view text);

// Replaces the document by `document`: its plots get keys of their own, every text a new
// revision, and next_id follows the loaded ids. The history and the file state are the caller's.
// Throws only std::bad_alloc, and then has changed nothing.
void install_document(EditorApp& app, SaveData document);

// The start-up document again, with no undo step left and no path; a clean point.
void new_document(EditorApp& app);

// The save dialog, then the document written under the chosen name with its extension fixed;
// on success that name becomes current_path.
void save_document_as(EditorApp& app, const Services& services);

// Writes to current_path as it is, or runs save_document_as when there is none.
void save_document(EditorApp& app, const Services& services);

// The open dialog, then the chosen file read; on success one snapshot of the document before
// it, the loaded plots and text, next_id from the loaded ids, current_path the chosen path (and
// current_file what it held), and the document left modified.
void open_document(EditorApp& app, const Services& services);

// The open of a recovery copy's document, with the steps of open_document after its read:
// `loaded` (or its error, written behind "Load error: ") in place of the document, with `path` as
// current_path (nothing: the document has none) and loaded.file as current_file. Returns whether
// the document was opened.
bool open_recovered_document(EditorApp& app, std::expected<LoadedDocument, std::string> loaded,
                             std::optional<std::filesystem::path> path, const Services& services);

// The save dialog, then composed_text written with CR LF line ends. Changes nothing in `app`.
void export_text(const EditorApp& app, const Services& services);

}  // namespace qm
