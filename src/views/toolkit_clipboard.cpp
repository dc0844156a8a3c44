#include "views/toolkit_clipboard.hpp"

#include <optional>
#include <string>
#include <string_view>

#include "imgui.h"

namespace qm {

Clipboard toolkit_clipboard() {
  return Clipboard{
      .set_text = [](std::string_view text) { ImGui::SetClipboardText(std::string(text).c_str()); },
      .get_text = []() -> std::optional<std::string> {
        // The window's platform side frees the text at the next read: copy it now.
        const char* text = ImGui::GetClipboardText();
        if (text == nullptr) return std::nullopt;
        return std::string(text);
      },
  };
}

}  // namespace qm
