#include "document/file_commands.hpp"

#include <filesystem>
#include <new>
#include <optional>
#include <system_error>

#include "core/history.hpp"
#include "core/plot_ids.hpp"
#include "document/document_file.hpp"
#include "files/files.hpp"

namespace qm {
namespace {

constexpr std::string_view DOCUMENT_EXTENSION = "qmdf";
constexpr std::string_view EXPORT_EXTENSION = "txt";

// The file name's extension without its dot; a name whose only dot is its first character has
// none.
std::optional<std::string> extension_of(const std::filesystem::path& path) {
  const std::string name = path_to_utf8(path.filename());
  const std::size_t dot = name.rfind('.');
  if (dot == std::string::npos || dot == 0) return std::nullopt;
  return name.substr(dot + 1);
}

// What with_extension does with a name that has another extension.
enum class OtherExtension { Replace, Keep };

std::filesystem::path with_extension(const std::filesystem::path& path, std::string_view extension,
                                     OtherExtension other) {
  const auto current = extension_of(path);
  if (current && (other == OtherExtension::Keep || *current == extension)) return path;
  std::string name = path_to_utf8(path.filename());
  if (current) name.resize(name.size() - current->size() - 1);
  name.append(".").append(extension);
  return path.parent_path() / path_from_utf8(name);
}

// The dialog of `request` opened in the Documents folder; nothing when either is missing or the
// user cancels.
std::optional<std::filesystem::path> ask_for_path(const Services& services,
                                                  FileDialogRequest request) {
  if (!services.documents_folder || !services.file_dialog) return std::nullopt;
  const auto folder = services.documents_folder();
  if (!folder) return std::nullopt;
  request.folder = *folder;
  return services.file_dialog(request);
}

void report(const Services& services, std::string_view prefix, std::string_view error) {
  if (services.error_line) services.error_line(std::string(prefix).append(error));
}

// Out of memory, the line is written as it stands, since making it could fail again.
void report_line(const Services& services, std::string_view line) {
  if (services.error_line) services.error_line(line);
}

// Replaces the document by `document`, whose ids give `next_id`. Cannot fail, so a command can
// push its snapshot first.
void put_document(EditorApp& app, SaveData&& document, std::uint64_t next_id) noexcept {
  app.plots = std::move(document.plots);
  for (PlotFragment& plot : app.plots) {
    plot.version.key = app.next_key++;
    mark_changed(app, plot.version);
  }
  app.composed_text = std::move(document.composed_text);
  mark_changed(app, app.composed_version);
  app.next_id = next_id;
}

// An open's last steps: one snapshot of the document before it (which may run out of memory
// before it changes anything), then the loaded one in its place, with the file it came from.
void put_opened(EditorApp& app, LoadedDocument&& loaded, std::optional<std::filesystem::path> path,
                std::uint64_t next_id) {
  push_snapshot(app);
  put_document(app, std::move(loaded.data), next_id);
  app.current_path = std::move(path);
  app.current_file = loaded.file;
}

// Takes its own copy of the path, so that taking it as current_path cannot fail after the save.
// Whether `written`, the name `chosen` with its extension fixed, may be written. The dialog asked
// about the name the user gave; a different one that exists was never shown to the user, so it is
// asked about here, and without an answer it is kept. A folder of that name is no file to
// replace: the write reports it.
bool may_write(const Services& services, const std::filesystem::path& chosen,
               const std::filesystem::path& written) {
  std::error_code error;
  const auto status = std::filesystem::status(written, error);
  if (written == chosen || !std::filesystem::exists(status) ||
      std::filesystem::is_directory(status))
    return true;
  return services.confirm_replace && services.confirm_replace(path_to_utf8(written.filename()));
}

// The open of a document read from a file or a recovery copy: the error written as a load error,
// or the document put in place. Throws only std::bad_alloc, with nothing changed.
bool open_loaded(EditorApp& app, std::expected<LoadedDocument, std::string>&& loaded,
                 std::optional<std::filesystem::path> path, const Services& services) {
  if (!loaded) {
    report(services, "Load error: ", loaded.error());
    return false;
  }
  const std::uint64_t next_id = next_id_after_load(loaded->data.plots);
  put_opened(app, std::move(*loaded), std::move(path), next_id);
  return true;
}

void save_to(EditorApp& app, const Services& services, std::filesystem::path path) {
  if (const auto saved = save_to_file(app, path); !saved) {
    report(services, "Save error: ", saved.error());
    return;
  }
  app.current_path = std::move(path);
}

}  // namespace

std::filesystem::path with_document_extension(const std::filesystem::path& path) {
  return with_extension(path, DOCUMENT_EXTENSION, OtherExtension::Replace);
}

std::filesystem::path with_export_extension(const std::filesystem::path& path) {
  return with_extension(path, EXPORT_EXTENSION, OtherExtension::Keep);
}

std::string export_bytes(std::string_view text) {
  std::string bytes;
  bytes.reserve(text.size() + text.size() / 16);
  for (const char c : text) {
    if (c == '\n') bytes += '\r';
    bytes += c;
  }
  return bytes;
}

void install_document(EditorApp& app, SaveData document) {
  const std::uint64_t next_id = next_id_after_load(document.plots);
  put_document(app, std::move(document), next_id);
}

void new_document(EditorApp& app) try {
  const EditorApp fresh;
  SaveData start{fresh.plots, fresh.composed_text};
  clear_history(app);
  put_document(app, std::move(start), fresh.next_id);
  app.current_path.reset();
  app.current_file.reset();
  app.is_modified = false;
  ++app.clean_points;
} catch (const std::bad_alloc&) {
  report_memory_error("new");
}

void save_document_as(EditorApp& app, const Services& services) try {
  const auto chosen = ask_for_path(services, {.kind = FileDialogRequest::Kind::Save,
                                              .filter_name = "QMDF",
                                              .filter_extension = std::string(DOCUMENT_EXTENSION),
                                              .folder = {},
                                              .offered_name = "untitled.qmdf"});
  if (!chosen) return;
  std::filesystem::path path = with_document_extension(*chosen);
  if (may_write(services, *chosen, path)) save_to(app, services, std::move(path));
} catch (const std::bad_alloc&) {
  report_line(services, "Memory error: save as");
}

void save_document(EditorApp& app, const Services& services) {
  if (!app.current_path) {
    save_document_as(app, services);
    return;
  }
  try {
    save_to(app, services, *app.current_path);
  } catch (const std::bad_alloc&) {
    report_line(services, "Memory error: save");
  }
}

void open_document(EditorApp& app, const Services& services) try {
  auto chosen = ask_for_path(services, {.kind = FileDialogRequest::Kind::Open,
                                        .filter_name = "QMDF",
                                        .filter_extension = std::string(DOCUMENT_EXTENSION),
                                        .folder = {},
                                        .offered_name = {}});
  if (!chosen) return;
  auto loaded = load_document(*chosen);
  open_loaded(app, std::move(loaded), std::move(chosen), services);
} catch (const std::bad_alloc&) {
  report_line(services, "Memory error: open");
}

bool open_recovered_document(EditorApp& app, std::expected<LoadedDocument, std::string> loaded,
                             std::optional<std::filesystem::path> path,
                             const Services& services) try {
  return open_loaded(app, std::move(loaded), std::move(path), services);
} catch (const std::bad_alloc&) {
  report_line(services, "Memory error: open");
  return false;
}

void export_text(const EditorApp& app, const Services& services) try {
  const auto chosen = ask_for_path(services, {.kind = FileDialogRequest::Kind::Save,
                                              .filter_name = "テキストファイル",
                                              .filter_extension = std::string(EXPORT_EXTENSION),
                                              .folder = {},
                                              .offered_name = "export.txt"});
  if (!chosen) return;
  const std::filesystem::path path = with_export_extension(*chosen);
  if (!may_write(services, *chosen, path)) return;
  if (const auto written = replace_file(path, export_bytes(app.composed_text)); !written) {
    report(services, "Export error: ", written.error());
  }
} catch (const std::bad_alloc&) {
  report_line(services, "Memory error: export");
}

}  // namespace qm
