// The file dialogs, the replace question and the Documents folder on Windows: the shell's common
// item dialogs, a task dialog, and the known folder for documents.
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>
// After windows.h, on which they build.
#include <commctrl.h>
#include <knownfolders.h>
#include <shlobj.h>
#include <shobjidl.h>

#include <memory>
#include <string>
#include <system_error>

#include "files/files.hpp"
#include "platform/native_dialogs.hpp"

namespace qm {
namespace {

namespace fs = std::filesystem;

// COM for the life of one dialog, apartment-threaded as the shell's dialogs require. On a thread
// that has it already in that model (SDL takes it for the input method) this counts it up and
// down again; on one that has the other model nothing is shown.
class ComScope {
 public:
  ComScope()
      : result_(CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED | COINIT_DISABLE_OLE1DDE)) {}
  ComScope(const ComScope&) = delete;
  ComScope& operator=(const ComScope&) = delete;
  ~ComScope() {
    if (SUCCEEDED(result_)) CoUninitialize();
  }
  bool ready() const { return SUCCEEDED(result_); }

 private:
  HRESULT result_;
};

// Holds one reference to a COM object.
template <class Interface>
class ComRef {
 public:
  ComRef() = default;
  ComRef(const ComRef&) = delete;
  ComRef& operator=(const ComRef&) = delete;
  ~ComRef() {
    if (object_ != nullptr) object_->Release();
  }
  // Where a call that hands out a reference puts it, typed or not.
  Interface** put() { return &object_; }
  void** out() { return reinterpret_cast<void**>(&object_); }
  Interface* get() const { return object_; }
  Interface* operator->() const { return object_; }

 private:
  Interface* object_ = nullptr;
};

struct CoTaskMemDeleter {
  void operator()(wchar_t* text) const { CoTaskMemFree(text); }
};

std::optional<fs::path> run_file_dialog(const FileDialogRequest& request) {
  const bool save = request.kind == FileDialogRequest::Kind::Save;
  ComRef<IFileDialog> dialog;
  if (FAILED(CoCreateInstance(save ? CLSID_FileSaveDialog : CLSID_FileOpenDialog, nullptr,
                              CLSCTX_INPROC_SERVER, IID_IFileDialog, dialog.out()))) {
    return std::nullopt;
  }
  // The one filter, the folder and the offered name; options, title and default extension stay
  // the system's, so a save dialog asks before replacing a file, and the name the user types is
  // the name returned.
  const std::wstring filter_name = utf16_from_utf8(request.filter_name);
  const std::wstring filter_pattern = L"*." + utf16_from_utf8(request.filter_extension);
  const COMDLG_FILTERSPEC filter{filter_name.c_str(), filter_pattern.c_str()};
  if (FAILED(dialog->SetFileTypes(1, &filter))) return std::nullopt;
  ComRef<IShellItem> folder;
  if (SUCCEEDED(SHCreateItemFromParsingName(request.folder.c_str(), nullptr, IID_IShellItem,
                                            folder.out()))) {
    dialog->SetFolder(folder.get());
  }
  if (!request.offered_name.empty()) {
    if (FAILED(dialog->SetFileName(utf16_from_utf8(request.offered_name).c_str()))) {
      return std::nullopt;
    }
  }
  // Cancelling gives HRESULT_FROM_WIN32(ERROR_CANCELLED); every failure counts as that.
  if (FAILED(dialog->Show(nullptr))) return std::nullopt;
  ComRef<IShellItem> chosen;
  if (FAILED(dialog->GetResult(chosen.put()))) {
    return std::nullopt;
  }
  // Only a file system path will do; a place that has none (a library, a phone) counts as
  // cancelled.
  wchar_t* path = nullptr;
  if (FAILED(chosen->GetDisplayName(SIGDN_FILESYSPATH, &path))) return std::nullopt;
  const std::unique_ptr<wchar_t, CoTaskMemDeleter> owned(path);
  return fs::path(path);
}

using TaskDialogIndirectFunction = HRESULT(WINAPI*)(const TASKDIALOGCONFIG*, int*, int*, BOOL*);

// TaskDialogIndirect lives only in version 6 of the common controls, which the program's manifest
// asks for; a process without that manifest gets version 5, which lacks it.
TaskDialogIndirectFunction task_dialog_function() {
  HMODULE controls = LoadLibraryW(L"comctl32.dll");
  if (controls == nullptr) return nullptr;
  // Through the generic function pointer type, which converts to any other without a warning.
  return reinterpret_cast<TaskDialogIndirectFunction>(
      reinterpret_cast<void (*)()>(GetProcAddress(controls, "TaskDialogIndirect")));
}

constexpr int REPLACE_BUTTON = 100;

}  // namespace

std::optional<fs::path> show_native_file_dialog(const FileDialogRequest& request) {
  const ComScope com;
  if (!com.ready()) return std::nullopt;
  try {
    return run_file_dialog(request);
  } catch (const std::bad_alloc&) {
    return std::nullopt;
  }
}

bool ask_to_replace(std::string_view file_name) {
  const std::wstring question =
      utf16_from_utf8("「" + std::string(file_name) + "」は既に存在します。置き換えますか？");
  const TaskDialogIndirectFunction task_dialog = task_dialog_function();
  if (task_dialog == nullptr) {
    // A message box cannot name its buttons: OK stands for 置き換える.
    return MessageBoxW(nullptr, question.c_str(), L"Quillmere",
                       MB_OKCANCEL | MB_ICONWARNING | MB_DEFBUTTON2 | MB_TASKMODAL) == IDOK;
  }
  const TASKDIALOG_BUTTON buttons[] = {
      {REPLACE_BUTTON, L"置き換える"},
      {IDCANCEL, L"キャンセル"},
  };
  TASKDIALOGCONFIG config{};
  config.cbSize = sizeof config;
  // Escape and the close box answer as キャンセル does.
  config.dwFlags = TDF_ALLOW_DIALOG_CANCELLATION;
  config.pszWindowTitle = L"Quillmere";
  config.pszMainIcon = TD_WARNING_ICON;
  config.pszContent = question.c_str();
  config.cButtons = static_cast<UINT>(std::size(buttons));
  config.pButtons = buttons;
  config.nDefaultButton = IDCANCEL;
  int pressed = IDCANCEL;
  if (FAILED(task_dialog(&config, &pressed, nullptr, nullptr))) return false;
  return pressed == REPLACE_BUTTON;
}

std::optional<fs::path> user_documents_folder() {
  wchar_t* path = nullptr;
  const HRESULT found = SHGetKnownFolderPath(FOLDERID_Documents, 0, nullptr, &path);
  // Freed whether or not the lookup succeeded, as the call asks.
  const std::unique_ptr<wchar_t, CoTaskMemDeleter> owned(path);
  if (FAILED(found) || path == nullptr) return std::nullopt;
  fs::path folder(path);
  std::error_code error;
  if (!fs::is_directory(folder, error)) return std::nullopt;
  return folder;
}

}  // namespace qm
