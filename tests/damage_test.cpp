// What the damage tracker reports for small hand-made frames. The pixels themselves are compared
// with a real renderer in kept_picture_test.cpp; these are the cases a session of the program
// rarely shows.
#include "platform/damage.hpp"

#include <gtest/gtest.h>

#include <functional>
#include <vector>

namespace qm {
namespace {

constexpr ImU32 WHITE = 0xFFFFFFFF;
constexpr ImU32 GREY = 0xFF808080;

struct Quad {
  ImVec4 rect;  // x0, y0, x1, y1
  ImU32 colour = WHITE;
  ImVec4 clip = ImVec4(0, 0, 200, 100);
  ImVec2 uv = ImVec2(0, 0);  // one texel, as the toolkit's solid fills sample
  ImDrawCallback callback = nullptr;
};

// A frame of solid quads, one command each, on a 200 × 100 display.
class Frame {
 public:
  explicit Frame(std::vector<Quad> quads, ImVec2 size = ImVec2(200, 100)) : list_(nullptr) {
    for (const Quad& q : quads) {
      ImDrawCmd command;
      command.ClipRect = q.clip;
      command.TexRef._TexData = q.callback ? nullptr : &texture_;
      command.IdxOffset = static_cast<unsigned>(list_.IdxBuffer.Size);
      command.UserCallback = q.callback;
      const auto base = static_cast<ImDrawIdx>(list_.VtxBuffer.Size);
      for (const ImVec2 corner : {ImVec2(q.rect.x, q.rect.y), ImVec2(q.rect.z, q.rect.y),
                                  ImVec2(q.rect.z, q.rect.w), ImVec2(q.rect.x, q.rect.w)})
        list_.VtxBuffer.push_back(ImDrawVert{corner, q.uv, q.colour});
      for (const int i : {0, 1, 2, 0, 2, 3})
        list_.IdxBuffer.push_back(static_cast<ImDrawIdx>(base + i));
      command.ElemCount = q.callback ? 0 : 6;
      list_.CmdBuffer.push_back(command);
    }
    texture_.Status = ImTextureStatus_OK;
    texture_.SetTexID(static_cast<ImTextureID>(7));
    texture_.Width = 64;
    texture_.Height = 64;
    textures_.push_back(&texture_);
    data_.CmdLists.push_back(&list_);
    data_.CmdListsCount = 1;
    data_.DisplaySize = size;
    data_.FramebufferScale = ImVec2(1, 1);
    data_.Textures = &textures_;
  }
  ~Frame() { textures_.clear(); }
  Frame(const Frame&) = delete;
  Frame& operator=(const Frame&) = delete;

  ImDrawData& data() { return data_; }
  ImTextureData& texture() { return texture_; }

 private:
  ImDrawList list_;
  ImTextureData texture_;
  ImVector<ImTextureData*> textures_;
  ImDrawData data_;
};

const Quad BACKDROP{ImVec4(0, 0, 200, 100), GREY};
const Quad BUTTON{ImVec4(40, 40, 60, 50)};

// The tiles (16 px) a frame's change reaches, as the tracker reports them.
TEST(DamageTracker, ReportsTheTilesWhoseDrawingChanged) {
  struct Case {
    const char* name;
    std::vector<Quad> before;
    std::vector<Quad> after;
    std::vector<PixelRect> expected;
    std::function<void(Frame&)> touch = nullptr;  // on the second frame, before the tracker
  };
  Quad grey_button = BUTTON;
  grey_button.colour = GREY;
  Quad clipped_button = BUTTON;
  clipped_button.clip = ImVec4(0, 0, 57, 100);  // the same triangles, fewer pixels
  Quad moved_button = BUTTON;
  moved_button.rect = ImVec4(140, 40, 160, 50);
  Quad far_button = BUTTON;
  far_button.rect = ImVec4(150, 80, 170, 90);
  Quad sampling = BUTTON;
  sampling.uv = ImVec2(0.5f, 0.5f);  // texel 32, 32

  const std::vector<Quad> scene{BACKDROP, BUTTON};
  const Case cases[] = {
      {"the same frame again", scene, scene, {}},
      {"a colour: the tiles under the button",
       scene,
       {BACKDROP, grey_button},
       {{32, 32, 32, 32}}},
      {"a scissor box cut within a tile",
       scene,
       {BACKDROP, clipped_button},
       {{32, 32, 32, 32}}},
      {"the same quads drawn in another order: blending differs",
       scene,
       {BUTTON, BACKDROP},
       {{32, 32, 32, 32}}},
      {"a move: where it was and where it is, apart",
       scene,
       {BACKDROP, moved_button},
       {{32, 32, 32, 32}, {128, 32, 48, 32}}},
      {"a quad added: its tiles and nothing else",
       scene,
       {BACKDROP, BUTTON, far_button},
       {{144, 64, 32, 32}}},
      {"a texture update under a triangle's texels",
       {BACKDROP, sampling},
       {BACKDROP, sampling},
       {{32, 32, 32, 32}},
       [](Frame& f) {
         f.texture().Status = ImTextureStatus_WantUpdates;
         f.texture().UpdateRect = {30, 30, 4, 4};
       }},
      {"a texture update elsewhere in the atlas",
       {BACKDROP, sampling},
       {BACKDROP, sampling},
       {},
       [](Frame& f) {
         f.texture().Status = ImTextureStatus_WantUpdates;
         f.texture().UpdateRect = {2, 40, 8, 8};
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    DamageTracker tracker;
    Frame first(c.before);
    const Damage start = tracker.changed_regions(first.data());
    EXPECT_TRUE(start.whole);
    EXPECT_EQ(start.regions, std::vector<PixelRect>({{0, 0, 200, 100}}));
    Frame second(c.after);
    if (c.touch) c.touch(second);
    const Damage damage = tracker.changed_regions(second.data());
    EXPECT_FALSE(damage.whole);
    EXPECT_EQ(damage.regions, c.expected);
  }
}

// Frames the tracker cannot follow tile by tile, or whose picture it no longer holds, are drawn
// whole; a frame with nothing to show draws nothing.
TEST(DamageTracker, DrawsWholeWhatItCannotFollow) {
  struct Case {
    const char* name;
    std::function<void(Frame&)> change;
    bool whole;
  };
  const Case cases[] = {
      {"a scale of 2", [](Frame& f) { f.data().FramebufferScale = ImVec2(2, 2); }, true},
      {"a display position between pixels",
       [](Frame& f) { f.data().DisplayPos = ImVec2(0.5f, 0); }, true},
      {"a texture created", [](Frame& f) { f.texture().Status = ImTextureStatus_WantCreate; },
       true},
      {"a texture destroyed", [](Frame& f) { f.texture().Status = ImTextureStatus_WantDestroy; },
       true},
      {"a new size", [](Frame& f) { f.data().DisplaySize = ImVec2(201, 100); }, true},
      {"nothing", [](Frame&) {}, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    DamageTracker tracker;
    Frame first({BACKDROP, BUTTON});
    tracker.changed_regions(first.data());
    Frame second({BACKDROP, BUTTON});
    c.change(second);
    EXPECT_EQ(tracker.changed_regions(second.data()).whole, c.whole);
  }

  DamageTracker tracker;
  Frame frame({BACKDROP, BUTTON});
  tracker.changed_regions(frame.data());
  Quad callback = BUTTON;
  callback.callback = [](const ImDrawList*, const ImDrawCmd*) {};
  Frame with_callback({BACKDROP, callback});
  EXPECT_TRUE(tracker.changed_regions(with_callback.data()).whole);
  tracker.changed_regions(frame.data());
  tracker.forget();
  EXPECT_TRUE(tracker.changed_regions(frame.data()).whole);

  Frame minimised({BACKDROP}, ImVec2(0, 0));
  EXPECT_TRUE(tracker.changed_regions(minimised.data()).regions.empty());
  EXPECT_TRUE(tracker.changed_regions(frame.data()).whole) << "after a frame with no pixels";
}

// Many scattered changes are drawn as their bounding box, so that a frame makes few passes.
TEST(DamageTracker, ManyChangesBecomeOneBox) {
  // A dot in every other tile of every other row: 36 apart.
  const ImVec4 everywhere(0, 0, 200, 200);
  std::vector<Quad> dots{BACKDROP};
  std::vector<Quad> lit{BACKDROP};
  for (int i = 0; i < 36; ++i) {
    const auto x = static_cast<float>((i % 6) * 32 + 4);
    const auto y = static_cast<float>((i / 6) * 32 + 4);
    dots.push_back(Quad{ImVec4(x, y, x + 2, y + 2), WHITE, everywhere});
    lit.push_back(Quad{ImVec4(x, y, x + 2, y + 2), GREY, everywhere});
  }
  DamageTracker tracker;
  Frame first(dots, ImVec2(200, 200));
  tracker.changed_regions(first.data());
  Frame second(lit, ImVec2(200, 200));
  const Damage damage = tracker.changed_regions(second.data());
  ASSERT_EQ(damage.regions.size(), 1u);
  EXPECT_EQ(damage.regions.front(), (PixelRect{0, 0, 176, 176}));
}

// Restricted to regions, each command draws only inside them, with the triangles that reach them,
// and the frame gets its commands back afterwards.
TEST(RegionDrawing, CutsCommandsToTheRegionsAndGivesThemBack) {
  Frame frame({BACKDROP, BUTTON});
  ImDrawList& list = *frame.data().CmdLists[0];
  const ImVector<ImDrawCmd> commands = list.CmdBuffer;
  const ImVector<ImDrawIdx> indices = list.IdxBuffer;
  RegionDrawing::Scratch scratch;
  {
    const PixelRect regions[] = {{0, 0, 16, 16}, {48, 32, 16, 16}};
    const RegionDrawing only(frame.data(), regions, scratch);
    // The backdrop in both regions, the button in the second only.
    ASSERT_EQ(list.CmdBuffer.Size, 3);
    const ImDrawCmd& button = list.CmdBuffer[2];
    EXPECT_EQ(scissor_box(button, frame.data()), (PixelRect{48, 32, 16, 16}));
    EXPECT_EQ(button.ElemCount, 6u);
    EXPECT_EQ(list.IdxBuffer[static_cast<int>(button.IdxOffset)], 4);
    EXPECT_EQ(scissor_box(list.CmdBuffer[0], frame.data()), (PixelRect{0, 0, 16, 16}));
  }
  ASSERT_EQ(list.CmdBuffer.Size, commands.Size);
  EXPECT_EQ(list.CmdBuffer[1].ClipRect.z, commands[1].ClipRect.z);
  EXPECT_EQ(list.IdxBuffer.Size, indices.Size);
}

}  // namespace
}  // namespace qm
