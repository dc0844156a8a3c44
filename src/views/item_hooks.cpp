/*
 * Lets a test driver find laid-out widgets by label: attach_item_registry stores an ItemRegistry
 * in the context's TestEngine slot, the toolkit's ItemInfo hook and report_item append a record
 * for each item, and find searches those records. Records build up until begin_frame clears them.
 */
#include "views/item_hooks.hpp"

#include <ranges>

namespace qm {

void ItemRegistry::record(ImGuiID id, std::string_view label, const ImRect& rect,
                          ImGuiItemStatusFlags status) {
  items_.push_back(ItemRecord{id, std::string(label), rect, status});
}

std::optional<ItemRecord> ItemRegistry::find(std::string_view label) const {
  // Searched newest first, so when several items of this frame share a label, the one laid out
  // last wins.
  for (const ItemRecord& item : items_ | std::views::reverse) {
    const std::string_view full = item.label;
    // "caption##name" is found by its caption too, and "name###id" by its name.
    if (full == label || full.substr(0, full.find("##")) == label ||
        full.substr(0, full.find("###")) == label)
      return item;
  }
  return std::nullopt;
}

void attach_item_registry(ImGuiContext& ctx, ItemRegistry* registry) {
  ctx.TestEngine = registry;
  // The hooks are switched on only while a registry is attached, so detaching also stops the
  // toolkit calling them.
  ctx.TestEngineHookItems = registry != nullptr;
}

void report_item(ImGuiID id, std::string_view label, const ImRect& rect) {
  const ImGuiContext& g = *ImGui::GetCurrentContext();
  if (auto* registry = static_cast<ItemRegistry*>(g.TestEngine); registry && g.TestEngineHookItems)
    registry->record(id, label, rect, 0);
}

}  // namespace qm

// The toolkit calls these only while TestEngineHookItems is set.
void ImGuiTestEngineHook_ItemAdd(ImGuiContext*, ImGuiID, const ImRect&, const ImGuiLastItemData*) {}

void ImGuiTestEngineHook_ItemInfo(ImGuiContext* ctx, ImGuiID id, const char* label,
                                  ImGuiItemStatusFlags flags) {
  // The rect comes from the toolkit's last item data, which at this point describes the item being
  // reported.
  if (auto* registry = static_cast<qm::ItemRegistry*>(ctx->TestEngine); registry && label)
    registry->record(id, label, ctx->LastItemData.Rect, flags);
}

void ImGuiTestEngineHook_Log(ImGuiContext*, const char*, ...) {}

const char* ImGuiTestEngine_FindItemDebugLabel(ImGuiContext*, ImGuiID) { return nullptr; }
