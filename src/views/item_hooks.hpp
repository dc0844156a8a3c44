// The toolkit's item hooks, through which a test driver learns where each labelled widget was
// laid out. Nothing is recorded unless a registry is attached to the context.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "imgui.h"
#include "imgui_internal.h"

namespace qm {

struct ItemRecord {
  ImGuiID id = 0;
  std::string label;  // as passed to the widget, "###" ids included
  ImRect rect;
  ImGuiItemStatusFlags status = 0;
};

class ItemRegistry {
 public:
  // Forgets the items of the previous frame.
  void begin_frame() { items_.clear(); }
  void record(ImGuiID id, std::string_view label, const ImRect& rect, ImGuiItemStatusFlags status);

  // The last item of this frame whose label, or whose visible part before "##", equals `label`.
  std::optional<ItemRecord> find(std::string_view label) const;
  const std::vector<ItemRecord>& items() const { return items_; }

 private:
  std::vector<ItemRecord> items_;
};

// Routes the hooks of `ctx` to `registry`; nullptr detaches.
void attach_item_registry(ImGuiContext& ctx, ItemRegistry* registry);

// Reports an item the toolkit lays out without telling its hooks (its combo boxes), as its other
// widgets report themselves.
void report_item(ImGuiID id, std::string_view label, const ImRect& rect);

}  // namespace qm
