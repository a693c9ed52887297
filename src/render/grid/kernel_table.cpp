/*
 * Maps an image format and a sampling mode to the three kernels that draw it. A lookup folds the
 * two chroma orders of a format into one, then takes the first table row with that format whose
 * mode is equal or open. The same folding decides whether two formats share kernels, so the two
 * answers agree.
 */
#include "render/grid/kernel_table.h"

// The names must stay in the field order of CellKernelSet, because the initialiser is positional.
#define NAD_KERNELS_OF(family)                                                    \
  {                                                                               \
    nad_Renderer2_##family##_drawRect, nad_Renderer2_##family##_drawRectParallel, \
        nad_Renderer2_##family##_drawRectNoRot                                    \
  }

namespace nadrel {
namespace {

constexpr uint32_t kAnyMode = 0xFFFFFFFF;

struct KernelTableRow {
  int32_t format;  ///< Of the two chroma orders, the one with U first.
  uint32_t mode;
  CellKernelSet kernels;
};

// Fills all three slots with one kernel, so the choice by shape makes no difference.
constexpr CellKernelSet forEveryShape(nad_Renderer2_DrawRectFunc kernel) { return {kernel, kernel, kernel}; }

constexpr KernelTableRow kKernelTable[] = {
    {kFormatUint8, kAnyMode, NAD_KERNELS_OF(Uint8)},
    {kFormatFloat, kAnyMode, NAD_KERNELS_OF(Float)},
    {NADREL_IMAGE_FORMAT_YUV422_YUYV, kAnyMode, NAD_KERNELS_OF(Yuv422Yuyv)},
    {NADREL_IMAGE_FORMAT_YUV422_UYVY, kAnyMode, NAD_KERNELS_OF(Yuv422Uyvy)},
    {kFormatYuv422Planar, kAnyMode, NAD_KERNELS_OF(Yuv422Planar)},
    {NADREL_IMAGE_FORMAT_YUV32F422_PLANAR, kAnyMode, NAD_KERNELS_OF(Yuv32f422Planar)},
    {kFormatYuv420Planar, kRendererModeBilinear, NAD_KERNELS_OF(Yuv420Planar)},
    {kFormatYuv420Planar, kRendererModeHighQuality, NAD_KERNELS_OF(Yuv420PlanarHQ)},
    {kFormatYuv420Planar, kRendererModeTranslation, forEveryShape(nad_Renderer2_Yuv420Planar_drawRectMemcpy)},
    {kFormatYuv420Semiplanar, kRendererModeBilinear, NAD_KERNELS_OF(Yuv420Semiplanar)},
    {kFormatYuv420Semiplanar, kRendererModeHighQuality, NAD_KERNELS_OF(Yuv420SemiplanarHQ)},
    {kFormatYuv420Semiplanar, kRendererModeNearest, NAD_KERNELS_OF(Yuv420SemiplanarNN)},
    {kFormatYuv420Semiplanar, kRendererModeTranslation, forEveryShape(nad_Renderer2_Yuv420Semiplanar_drawRectMemcpy)},
};

int32_t withUFirst(int32_t format) {
  switch (format) {
    case NADREL_IMAGE_FORMAT_YUV422_YVYU:
      return NADREL_IMAGE_FORMAT_YUV422_YUYV;
    case NADREL_IMAGE_FORMAT_YUV422_VYUY:
      return NADREL_IMAGE_FORMAT_YUV422_UYVY;
    case kFormatYvu420Semiplanar:
      return kFormatYuv420Semiplanar;
    default:
      return format;
  }
}

}  // namespace

const CellKernelSet* findCellKernels(int32_t format, uint32_t mode) {
  for (const KernelTableRow& row : kKernelTable) {
    // YVYU in mode 2 is looked up as YUYV, whose row is open to any mode; planar 4:2:0 in mode 2
    // matches no row and ends in null. The result points into the static table, so it stays valid
    // and is not the caller's to free.
    if (row.format == withUFirst(format) && (row.mode == kAnyMode || row.mode == mode)) return &row.kernels;
  }
  return nullptr;
}

// A format without kernels still shares with itself, so true does not prove that kernels exist.
bool shareCellKernels(int32_t format, int32_t otherFormat) { return withUFirst(format) == withUFirst(otherFormat); }

}  // namespace nadrel
