/*
 * Defines the cell kernels, each an instance of `cell::drawCell` with its sampling rules and cell
 * shape fixed at compile time. A general family has the general shape behind all three names, so
 * the dispatcher can choose by shape without regard to the format.
 */
#include "render/grid/cell_kernels.h"

#include "render/grid/kernels/draw_cell.h"

// `rules` and `shape` are looked up inside namespace `cell`, and `name` completes the function's
// name: Uint8_drawRect gives nad_Renderer2_Uint8_drawRect, which has to match the declaration in
// the header.
#define NAD_DEFINE_KERNEL(name, rules, shape)                                  \
  nad_Result nad_Renderer2_##name(const nad_Renderer2_DrawRectArg* argument) { \
    return cell::drawCell<cell::rules, cell::Shape::shape>(*argument);         \
  }

#define NAD_DEFINE_FAMILY(family, rules)                             \
  NAD_DEFINE_KERNEL(family##_drawRect, rules, General)               \
  NAD_DEFINE_KERNEL(family##_drawRectParallel, rules, Parallelogram) \
  NAD_DEFINE_KERNEL(family##_drawRectNoRot, rules, LevelRows)

#define NAD_DEFINE_GENERAL_FAMILY(family, rules)               \
  NAD_DEFINE_KERNEL(family##_drawRect, rules, General)         \
  NAD_DEFINE_KERNEL(family##_drawRectParallel, rules, General) \
  NAD_DEFINE_KERNEL(family##_drawRectNoRot, rules, General)

namespace nadrel {

NAD_DEFINE_FAMILY(Uint8, kGray)
NAD_DEFINE_FAMILY(Yuv420Semiplanar, kSemiplanar)
NAD_DEFINE_FAMILY(Yuv420SemiplanarHQ, kSemiplanarHighQuality)
NAD_DEFINE_FAMILY(Yuv420SemiplanarNN, kSemiplanarNearest)
NAD_DEFINE_FAMILY(Yuv420Planar, kPlanar420)
NAD_DEFINE_FAMILY(Yuv420PlanarHQ, kPlanar420HighQuality)
NAD_DEFINE_FAMILY(Yuv422Yuyv, kYuyv)
NAD_DEFINE_FAMILY(Yuv422Uyvy, kUyvy)

NAD_DEFINE_GENERAL_FAMILY(Float, kGrayFloat)
NAD_DEFINE_GENERAL_FAMILY(Yuv422Planar, kPlanar422)
NAD_DEFINE_GENERAL_FAMILY(Yuv32f422Planar, kPlanar422Float)

NAD_DEFINE_KERNEL(Yuv420Semiplanar_drawRectMemcpy, kSemiplanarCopy, LevelRows)
NAD_DEFINE_KERNEL(Yuv420Planar_drawRectMemcpy, kPlanar420Copy, LevelRows)

}  // namespace nadrel
