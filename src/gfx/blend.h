// blend.h: the 19 blend modes, their lookup tables, the row operators that draw one row of a
// child layer onto its folder, and the body of the composition jobs 101..104 that the pixel
// workers run. Which layers are drawn where belongs to the layer tree (layer_tree.h).
#pragma once

#include <cstddef>
#include <cstdint>

struct Layer;
struct PixelJob;

enum BlendMode : uint8_t {
  kBlendNormal = 0, kBlendAdd = 1, kBlendSubtract = 2, kBlendMultiply = 3, kBlendDivide = 4,
  kBlendScreen = 5, kBlendLighten = 6, kBlendDarken = 7, kBlendDifference = 8,
  kBlendExclusion = 9, kBlendOverlay = 10, kBlendColorDodge = 11, kBlendColorBurn = 12,
  kBlendLinearBurn = 13, kBlendHardLight = 14, kBlendSoftLight = 15, kBlendVividLight = 16,
  kBlendLinearLight = 17, kBlendPinLight = 18,
};
constexpr int kBlendModeCount = 19;

// Operator groups (source kinds) and the job code that selects each.
enum BlendGroup : int {
  kGroupOpaque = 0,       // job 101: the alpha byte is blended like a colour byte
  kGroupAlpha = 1,        // job 103: the source alpha weights the source; dst alpha kept
  kGroupMask = 2,         // job 102: a mask picture weights the source; dst alpha kept
  kGroupMaskAlpha = 3,    // job 104: mask and source alpha together; dst alpha kept
};
enum : uint32_t { kJobComposeOpaque = 101, kJobComposeMask = 102, kJobComposeAlpha = 103,
                  kJobComposeMaskAlpha = 104 };

// One row: n bytes (4 x pixels). Groups 0 and 1 read `opacity`; groups 2 and 3 read the mask row
// and, for the full-opacity Normal operator of group 2, the mask level and softness.
typedef void (*RowOperator)(uint8_t* dst, const uint8_t* src, const uint8_t* mask, int opacity,
                            int maskLevel, int maskSoftness, size_t n);

struct BlendModule {
  // [mode][s][d] = F(s, d) for every mode (Normal, Add and Subtract included).
  uint8_t mode_table[kBlendModeCount][256][256];
  // [group][mode][variant]: variant 1 at full opacity; mode 19 stays empty.
  RowOperator operators[4][20][2];
};
extern BlendModule gBlend;

// F(s, d) of a mode, computed by its formula (the tables hold these values).
int BlendFunction(int mode, int s, int d);

// The one-time tables, in order: scale256 and scale255, the operator pointers, ratio256,
// sat_add and sat_sub, the mode tables; then binds job codes 101..104 to ComposeRowsJob.
void BuildBlendTables();

// The parameters of a composition job, in the job block after the worker index and code.
struct ComposeJobParams {
  int32_t firstRow, endRow;  // band of the area, relative to its first row
  int32_t width;             // area width in pixels
  int32_t srcX, srcY;        // area origin in the child
  int32_t dstX, dstY;        // area origin in the folder
  Layer* folder;
  Layer* child;
  Layer* mask;               // jobs 102 and 104
  const uint32_t* maskPixels;
};
static_assert(sizeof(ComposeJobParams) <= 92, "fits the job block");

// Worker side of jobs 101..104: one row operator per row of the band.
void ComposeRowsJob(PixelJob* job);
// The same on the calling thread, for a job block's parameters.
void ComposeRows(uint32_t code, const ComposeJobParams* params);
