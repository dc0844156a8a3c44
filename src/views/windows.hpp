// The floating windows: search, replace, the two confirmations and the offer of recovery copies.
#pragma once

#include "core/app_state.hpp"
#include "core/system_services.hpp"
#include "platform/frame_input.hpp"
#include "recovery/recovery_keeper.hpp"

namespace qm {

void draw_search_window(EditorApp& app);
void draw_replace_window(EditorApp& app);
void draw_delete_confirm(EditorApp& app);
void draw_unsaved_confirm(EditorApp& app, FrameOutput& output);
// "復元": one row per copy left by an earlier program (its time, its document's file name with a
// line under it when that file changed since, "開く" and "破棄") and "閉じる". Shown while the
// keeper offers copies.
void draw_recovery_offer(EditorApp& app, RecoveryKeeper& keeper, const Services& services);

}  // namespace qm
