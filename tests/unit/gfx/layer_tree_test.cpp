// layer_tree_test.cpp: the layer tree and its composition: priority order, occlusion, the zero
// fill of uncovered areas, masks and error 100310, hard mask edges, shared records, change
// marks at the parent's edge, bands on the worker pool, window roots and deletion.
#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <vector>

#include "gfx/blend.h"
#include "gfx/layer_tree.h"
#include "gfx/image/pixel_buffer.h"
#include "gfx_test_util.h"
#include "layer_tree_fixture.h"
#include "core/engine_state.h"
#include "core/errors.h"
#include "platform/platform.h"
#include "core/worker_pool.h"

namespace {

// W0 has this size, 64 x 48, so its last column is 63 and its last row 47. The edge and clipping
// tests below place their layers against these numbers.
constexpr int kWidth = LayerTreeFixture::kGameWidth, kHeight = LayerTreeFixture::kGameHeight;

// The shared tree with W0 composed once and the change records cleared.
class LayerTreeTest : public LayerTreeFixture {
 protected:
  void SetUp() override {
    LayerTreeFixture::SetUp();
    if (HasFatalFailure()) return;
    w0_ = static_cast<ObjectNode*>(window_->rootLayer);
    ASSERT_NE(w0_, nullptr);
    // W0 is composed once and the records cleared, so that marks left from creating the tree don't
    // count in a test.
    ASSERT_EQ(ComposeWindow(0), 0);
    ResetChangeRecords();
  }
  // Puts back the compose handlers a test replaced (after the base has stopped the pool).
  void TearDown() override {
    LayerTreeFixture::TearDown();
    // Counts through the codes from the first to the last compose job, so it relies on them being
    // consecutive.
    for (uint32_t code = kJobComposeOpaque; code <= kJobComposeMaskAlpha; ++code)
      SetPixelJobHandler(code, ComposeRowsJob);
  }

  // A plain layer (or with `folder` a folder layer) filled with one pixel value, marked.
  ObjectNode* Add(const char* path, int64_t x, int64_t y, int w, int h, uint32_t value,
                  int64_t priority = 1, bool folder = false) {
    ObjectNode* node;
    if (folder) {
      Layer* layer = CreateFolderLayer(path, w, h, priority);
      EXPECT_NE(layer, nullptr);
      // Creating a folder returns its record and not its node, so the node is looked up by path.
      node = FindObjectQuiet(gLayers.root, path, 1);
    } else {
      node = CreateObjectNode(gLayers.root, path, false, priority);
      EXPECT_NE(node, nullptr);
      Layer* layer = NewLayerRecord(node);
      layer->width = w;
      layer->height = h;
      layer->pixels = AllocPixels(w, h);
    }
    Layer* layer = LayerOf(node);
    layer->x = x;
    layer->y = y;
    for (int i = 0; i < w * h; ++i) layer->pixels[i] = value;
    // The mark covers the area given by the position and size at this moment. Tests that move or
    // change the layer later must mark it again.
    MarkInParent(node);
    return node;
  }
  Layer* W0() { return LayerOf(w0_); }
  uint32_t At(int x, int y) { return W0()->pixels[y * kWidth + x]; }
  // Composes a frame and clears the marks, as the frame loop does.
  int Frame() {
    // The marks are cleared even when composing fails, so the result is kept first and returned
    // afterwards.
    int result = ComposeWindow(0);
    ResetChangeRecords();
    return result;
  }
  static void SetMask(Layer* layer, const char* name, int level, int softness) {
    // The record owns its mask name, so the old one is freed before it is replaced. The new name
    // must fit into kLayerNameSize bytes with its terminating zero.
    free(layer->maskName);
    layer->maskName = static_cast<char*>(calloc(1, kLayerNameSize));
    strcpy(layer->maskName, name);
    layer->maskLevel = int16_t(level);
    layer->maskSoftness = int16_t(softness);
  }

  ObjectNode* w0_ = nullptr;
};

constexpr uint32_t kRed = 0xFFFF0000u, kBlue = 0xFF0000FFu, kGreen = 0xFF00FF00u;

TEST_F(LayerTreeTest, StartUpGivesWindowZeroTheRootW0OfTheGameSize) {
  EXPECT_STREQ(w0_->name, "W0");
  EXPECT_EQ(w0_->isFolder, 1);
  EXPECT_EQ(w0_->priority, 1);
  EXPECT_EQ(w0_->parent, gLayers.root);
  EXPECT_EQ(W0()->width, kWidth);
  EXPECT_EQ(W0()->height, kHeight);
  EXPECT_EQ(W0()->isWindowRoot, 1);
  EXPECT_EQ(W0()->hasAlpha, 1) << "a window root is composed with alpha";
  EXPECT_EQ(window_->showsPicture, 1);
  for (int i = 0; i < kWidth * kHeight; ++i) ASSERT_EQ(W0()->pixels[i], 0u);
}

TEST_F(LayerTreeTest, EqualPrioritiesDrawTheLaterOnTopAndResettingAPriorityLiftsIt) {
  ObjectNode* a = Add("W0/a", 0, 0, kWidth, kHeight, kRed, 5);
  ObjectNode* b = Add("W0/b", 0, 0, kWidth, kHeight, kBlue, 5);
  ASSERT_EQ(Frame(), 0);
  EXPECT_EQ(At(10, 10), kBlue) << "inserted later, drawn on top";
  MoveToPriority(a, 5);
  MarkInParent(a);
  ASSERT_EQ(Frame(), 0);
  EXPECT_EQ(At(10, 10), kRed) << "setting the same priority again lifts the layer";
  // Children are kept in drawing order, so the last child is the one on top.
  EXPECT_EQ(w0_->lastChild, a);
  (void)b;
}

// Records which children the jobs drew, then draws them.
std::vector<const Layer*> gDrawn;
void RecordingJob(PixelJob* job) {
  ComposeJobParams params;
  memcpy(&params, job->params, sizeof params);
  // Only worker 0 writes the list. That keeps the vector to one thread and lists a child once even
  // though its rows are shared out between the workers.
  if (job->worker == 0) gDrawn.push_back(params.child);
  ComposeRowsJob(job);
}
int gZeroFills = 0;
void CountingZero(uint8_t* dst, size_t n) {
  ++gZeroFills;
  memset(dst, 0, n);
}

TEST_F(LayerTreeTest, AnOpaqueCoveringChildHidesEverythingBelowAndNothingIsCleared) {
  ASSERT_EQ(StartWorkerPool(2), 0);
  for (uint32_t code = kJobComposeOpaque; code <= kJobComposeMaskAlpha; ++code)
    SetPixelJobHandler(code, RecordingJob);
  // The whole set is copied so that the real clearing routine can be put back after the counted
  // frame.
  PrimitiveSet saved = gPrimitives.slots;
  gPrimitives.slots.zero_bytes = CountingZero;

  ObjectNode* under = Add("W0/under", 0, 0, kWidth, kHeight, kGreen, 1);
  ObjectNode* nested = Add("W0/nested", 0, 0, 8, 8, 0xABABABABu, 2, true);
  ObjectNode* cover = Add("W0/cover", 2, 3, 40, 30, kRed, 3);
  ObjectNode* above = Add("W0/above", 5, 5, 4, 4, kBlue, 4);
  // The layer covers the whole marked area, so without alpha it would itself be an opaque cover
  // and hide the red one.
  LayerOf(above)->hasAlpha = 1;
  // Mark only inside the cover.
  ResetChangeRecords();
  // The mark covers columns and rows 5 to 8, well inside the cover. Both "under" and "nested"
  // reach into that area, so they are left out only because the cover hides them.
  MarkInParent(above);
  gDrawn.clear();
  gZeroFills = 0;
  ASSERT_EQ(Frame(), 0);
  gPrimitives.slots = saved;

  EXPECT_EQ(gDrawn, (std::vector<const Layer*>{LayerOf(cover), LayerOf(above)}));
  EXPECT_EQ(gZeroFills, 0) << "the covered area is not cleared";
  EXPECT_EQ(LayerOf(nested)->pixels[0], 0xABABABABu) << "a folder below the cover is not rebuilt";
  EXPECT_NE(At(6, 6), kRed) << "the child above the cover is drawn";
  (void)under;
}

TEST_F(LayerTreeTest, AnEmptyFoldersDirtyAreaBecomesZero) {
  for (int i = 0; i < kWidth * kHeight; ++i) W0()->pixels[i] = 0x55555555u;
  Layer* w0 = W0();
  w0->needsCompose = 1;
  w0->dirtyValid = 1;
  w0->changeCount = 1;
  // The edges are inclusive: 10 to 19 is ten columns and 5 to 7 is three rows. The marks are set
  // by hand because an empty folder has no child to make them.
  w0->dirtyLeft = 10, w0->dirtyTop = 5, w0->dirtyRight = 19, w0->dirtyBottom = 7;
  ASSERT_EQ(Frame(), 0);
  for (int y = 0; y < kHeight; ++y)
    for (int x = 0; x < kWidth; ++x) {
      bool inside = x >= 10 && x <= 19 && y >= 5 && y <= 7;
      ASSERT_EQ(At(x, y), inside ? 0u : 0x55555555u) << x << "," << y;
    }
}

TEST_F(LayerTreeTest, AMissingMaskDrawsUnmaskedAndAMaskOfAnotherSizeStopsWith100310) {
  ObjectNode* child = Add("W0/child", 0, 0, 16, 16, kRed);
  SetMask(LayerOf(child), "nomask", 100, 0);
  ASSERT_EQ(Frame(), 0);
  EXPECT_EQ(At(3, 3), kRed) << "drawn as if it had no mask";
  EXPECT_EQ(GetErrorReports().count, 0);

  // The mask is 8 x 8 and the child 16 x 16. The name "small" carries no path and is found beside
  // the child, under W0.
  Add("W0/small", 40, 40, 8, 8, 0xFF808080u, 0);
  SetMask(LayerOf(child), "small", 100, 0);
  // Setting a mask marks nothing by itself, so the child is marked to have the next frame draw it.
  MarkInParent(child);
  EXPECT_EQ(Frame(), -1);
  EXPECT_EQ(GetErrorReports().lastCode, 100310);
}

TEST_F(LayerTreeTest, AHardMaskEdgeAtLevel128ShowsTheChildWhereTheMaskIs128OrMore) {
  for (PrimitiveLevel level : {kLevelBaseline, kLevelSse2}) {
    InstallPrimitiveLevel(level);
    Add("W0/back", 0, 0, kWidth, kHeight, kBlue, 1);
    ObjectNode* mask = Add("W0/mask", 0, 0, 32, 4, 0, 0);
    // The bytes run 4, 12, up to 252. Column 15 holds 124 and column 16 holds 132, so the edge at
    // 128 falls between them.
    for (int y = 0; y < 4; ++y)
      for (int x = 0; x < 32; ++x) LayerOf(mask)->pixels[y * 32 + x] = 0xFF000000u | uint32_t(x * 8 + 4);
    // Hidden so that it isn't drawn as a picture; it still serves as a mask.
    LayerOf(mask)->visible = 0;
    ObjectNode* child = Add("W0/child", 0, 0, 32, 4, kRed, 2);
    SetMask(LayerOf(child), "mask", 128, 256);
    ASSERT_EQ(Frame(), 0);
    for (int x = 0; x < 32; ++x) {
      int maskByte = x * 8 + 4;
      EXPECT_EQ(At(x, 2), maskByte >= 128 ? kRed : kBlue) << "level " << level << " mask byte " << maskByte;
    }
    // Empties W0 so that the second level starts from the same tree and can use the same names.
    DeleteFolderContents(w0_);
  }
}

TEST_F(LayerTreeTest, ASharedRecordSurvivesDeletingOneOfItsNodes) {
  ObjectNode* first = Add("W0/first", 0, 0, 8, 8, kGreen);
  ObjectNode* second = CreateObjectNode(gLayers.root, "W0/second", false, 2);
  ShareLayerRecord(second, LayerOf(first));
  EXPECT_EQ(LayerOf(first)->refCount, 2);
  MarkInParent(first);
  DeleteLayer(first);
  // Deleting a node drops one reference; the pixels live on while another node holds the record.
  ASSERT_EQ(LayerOf(second)->refCount, 1);
  for (int i = 0; i < 64; ++i) ASSERT_EQ(LayerOf(second)->pixels[i], kGreen);
  MarkInParent(second);
  ASSERT_EQ(Frame(), 0);
  // Position and size belong to the shared record, so the second node shows the picture where the
  // first one stood.
  EXPECT_EQ(At(4, 4), kGreen);
}

TEST_F(LayerTreeTest, AChildAtOrBeyondItsParentsEdgeMarksNothing) {
  struct Place {
    int64_t x, y;
    bool marks;
  };
  // The child is 8 x 8. At x = 64 it starts just past the last column, and at x = -8 it ends at
  // column -1, so neither touches W0. At (-7, -7) its last pixel lands on (0, 0), which is enough
  // for a mark.
  const Place kPlaces[] = {{kWidth, 0, false},  {0, kHeight, false}, {-8, 0, false},
                           {0, -8, false},       {kWidth - 1, 0, true}, {-7, -7, true}};
  ObjectNode* child = Add("W0/edge", 0, 0, 8, 8, kRed);
  for (const Place& p : kPlaces) {
    ResetChangeRecords();
    LayerOf(child)->x = p.x;
    LayerOf(child)->y = p.y;
    MarkInParent(child);
    EXPECT_EQ(W0()->needsCompose, p.marks ? 1 : 0) << p.x << "," << p.y;
    EXPECT_EQ(W0()->changeCount, p.marks ? 1 : 0) << p.x << "," << p.y;
  }
}

TEST_F(LayerTreeTest, MarksWidenTheDirtyRectangleAndTheFrameResetClearsThem) {
  ObjectNode* a = Add("W0/a", 2, 3, 4, 5, kRed);
  ObjectNode* b = Add("W0/b", 20, 1, 2, 2, kRed);
  (void)a, (void)b;
  Layer* w0 = W0();
  // Two children were marked since the last reset and the count is still 1.
  EXPECT_EQ(w0->changeCount, 1);
  EXPECT_EQ(w0->dirtyValid, 1);
  // The first child covers columns 2 to 5 and rows 3 to 7, the second columns 20 to 21 and rows 1
  // to 2. The smallest rectangle around both, with inclusive edges, is 2 to 21 by 1 to 7.
  EXPECT_EQ(w0->dirtyLeft, 2);
  EXPECT_EQ(w0->dirtyTop, 1);
  EXPECT_EQ(w0->dirtyRight, 21);
  EXPECT_EQ(w0->dirtyBottom, 7);
  EXPECT_EQ(LayerOf(gLayers.root)->needsCompose, 1) << "marks reach the tree root";
  ResetChangeRecords();
  EXPECT_EQ(w0->changeCount, 0);
  EXPECT_EQ(w0->dirtyValid, 0);
  EXPECT_EQ(w0->needsCompose, 0);
}

// A scene with every kind of job, nested folders and partial opacity, composed with the two
// workers and on the calling thread: the bands together give the same picture.
TEST_F(LayerTreeTest, BandsOnTheWorkerPoolGiveThePictureOfOneBand) {
  auto build = [&]() {
    // Seeded inside the lambda, so both calls fill the layers with the same pixels.
    std::mt19937 rng(44);
    auto fill = [&](ObjectNode* node) {
      Layer* l = LayerOf(node);
      for (int i = 0; i < l->width * l->height; ++i) l->pixels[i] = rng();
    };
    fill(Add("W0/bg", 0, 0, kWidth, kHeight, 0, 1));
    ObjectNode* sprite = Add("W0/sprite", 5, 7, 30, 21, 0, 2);
    fill(sprite);
    LayerOf(sprite)->hasAlpha = 1;
    // Sticks out of W0 on the left and at the bottom, so the bands have to handle clipped children
    // as well.
    ObjectNode* faded = Add("W0/faded", -3, 20, 40, 40, 0, 3);
    fill(faded);
    LayerOf(faded)->opacity = 140;
    LayerOf(faded)->blendMode = kBlendOverlay;
    // Has the same 25 x 17 size as both layers that use it, since another size would stop the
    // frame with an error.
    ObjectNode* mask = Add("W0/m", 0, 0, 25, 17, 0, 0);
    fill(mask);
    LayerOf(mask)->visible = 0;
    ObjectNode* wiped = Add("W0/wiped", 30, 2, 25, 17, 0, 4);
    fill(wiped);
    SetMask(LayerOf(wiped), "m", 90, 60);
    ObjectNode* wipedAlpha = Add("W0/wa", 33, 25, 25, 17, 0, 5);
    fill(wipedAlpha);
    LayerOf(wipedAlpha)->hasAlpha = 1;
    SetMask(LayerOf(wipedAlpha), "m", 200, 256);
    Add("W0/f", 10, 30, 20, 15, 0, 6, true);
    ObjectNode* inner = Add("W0/f/in", 2, 2, 10, 10, 0, 1);
    fill(inner);
    LayerOf(inner)->blendMode = kBlendScreen;
  };
  build();
  ASSERT_EQ(Frame(), 0);
  // No pool has been started yet, so this copy holds the picture composed on the calling thread.
  std::vector<uint32_t> inline_(W0()->pixels, W0()->pixels + kWidth * kHeight);
  DeleteFolderContents(w0_);
  // Wiped so that pixels left from the first run can't pass for the result of the second.
  for (int i = 0; i < kWidth * kHeight; ++i) W0()->pixels[i] = 0;

  ASSERT_EQ(StartWorkerPool(2), 0);
  build();
  ASSERT_EQ(Frame(), 0);
  EXPECT_TRUE(SameBytes("bands-vs-inline", reinterpret_cast<const uint8_t*>(inline_.data()),
                        reinterpret_cast<const uint8_t*>(W0()->pixels), inline_.size() * 4, kWidth));
  // Guards against two blank pictures comparing as equal.
  EXPECT_NE(inline_[10 * kWidth + 10], 0u);
}

TEST_F(LayerTreeTest, DeletingTheWindowRootDetachesItFromTheWindow) {
  Add("W0/x", 0, 0, 4, 4, kRed);
  Add("W0/sub", 0, 0, 4, 4, kRed, 1, true);
  Add("W0/sub/y", 0, 0, 4, 4, kRed);
  // Counts direct children only: "x" and "sub", but not "y" inside "sub".
  EXPECT_EQ(w0_->childCount, 2);
  DeleteFolderContents(w0_);
  EXPECT_EQ(w0_->childCount, 0);
  // Deleting the root must also clear the window's pointer to it, or the frame below would compose
  // a deleted node.
  DeleteLayer(w0_);
  EXPECT_EQ(window_->rootLayer, nullptr);
  EXPECT_EQ(gLayers.root->childCount, 0);
  EXPECT_EQ(Frame(), 0) << "a window without a root composes nothing";
}

}  // namespace
