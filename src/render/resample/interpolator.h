// The resampler behind the three-plane and the multi-frame renderer.
#pragma once

#include "image/descriptor/image.h"
#include "motion/mvec8_real.h"
#include "render/grid/node_grid.h"
#include "runtime/thread/pel.h"

namespace nadrel {

/// Positions are resolved to 1/128 pixel, and each such phase has its own taps.
inline constexpr int kPhaseBits = 7;
inline constexpr int32_t kPhaseCount = 1 << kPhaseBits;

/// Taps are Q14, and those of one phase sum to exactly kTapOne.
inline constexpr int kTapBits = 14;
inline constexpr int32_t kTapOne = 1 << kTapBits;

/// The bits below the level in which 8-bit rows are summed. Six leave 16 bits room for a filter's overshoot.
inline constexpr int kRowBits = 6;

enum nad_FineRenderer_Interpolator_Algorithm : uint32_t {
  kInterpolationBox = 0,
  kInterpolationTent = 1,
  kInterpolationCubic = 2,     ///< Cubic convolution with a = -0.5.
  kInterpolationLanczos = 3,   ///< Two lobes.
  kInterpolationBoxFast = 4,   ///< At 1/8 pixel; for 8-bit planes along a grid only.
  kInterpolationTentFast = 5,  ///< Likewise.
};

/// Resamples one plane of 8-bit or 16-bit samples.
///
/// The operations use plane 0 of the images, which must hold samples of the size given to init and must not overlap.
/// Their offsets are the position, in the coordinates of the rectangle or grid, of the source's top-left pixel. They
/// answer NADREL_ERROR_STATE before init, and their results do not depend on the pool.
struct nad_FineRenderer_Interpolator {
  nad_Heap2* heap;
  nad_Pel* pool;
  int32_t outputWidth;
  int32_t outputHeight;
  int32_t sampleFormat;
  int32_t radius;      ///< Half the filter's support, in source pixels.
  uint32_t algorithm;  ///< A nad_FineRenderer_Interpolator_Algorithm.
  int16_t* taps1d;     ///< 2 x radius per phase, from the sample radius - 1 before the position.
  int16_t* taps2d;     ///< (2 x radius)^2, row by row, at index vertical phase x 128 + horizontal phase.
  double scaleX;       ///< From the grid's pixels to the plane's.
  double scaleY;
  double sampleOffsetX;  ///< Where the plane's samples lie within their pixels.
  double sampleOffsetY;
  /// How far inside the source a cell must lie to be drawn. Init sets the radius; an owner may raise it so that
  /// interpolators of different filters skip the same cells.
  int32_t cellMargin;
};

/// The heap to reserve for one interpolator, whatever its format and algorithm.
NAD_EXPORT uint32_t nad_FineRenderer_Interpolator_getBufferSize(int32_t srcWidth, int32_t srcHeight, int32_t dstWidth,
                                                                int32_t dstHeight, int32_t format);
NAD_EXPORT NAD_NODISCARD nad_Result nad_construct_FineRenderer_Interpolator(nad_FineRenderer_Interpolator* interpolator,
                                                                            nad_Heap2* heap);
NAD_EXPORT NAD_NODISCARD nad_Result nad_destruct_FineRenderer_Interpolator(nad_FineRenderer_Interpolator* interpolator);
/// With null, the default, everything runs on the calling thread.
NAD_EXPORT NAD_NODISCARD nad_Result nad_FineRenderer_Interpolator_setPel(nad_FineRenderer_Interpolator* interpolator,
                                                                         nad_Pel* pool);

/// Builds the tap tables; may be called again. The operations take their sizes from their images, not from here.
/// NADREL_ERROR_PARAM for an unknown algorithm, NADREL_ERROR_UNSUPPORTED for a format other than UINT8 and UINT16.
NAD_EXPORT NAD_NODISCARD nad_Result nad_FineRenderer_Interpolator_init(nad_FineRenderer_Interpolator* interpolator,
                                                                       int32_t srcWidth, int32_t srcHeight,
                                                                       int32_t dstWidth, int32_t dstHeight,
                                                                       int32_t sampleFormat, uint32_t algorithm,
                                                                       double scaleX, double scaleY,
                                                                       double sampleOffsetX, double sampleOffsetY);

/// The weight that the interpolator's filter gives a sample `distance` pixels away, within its radius.
NAD_EXPORT double nad_FineRenderer_Interpolator_calcTap(const nad_FineRenderer_Interpolator* interpolator,
                                                        double distance);

/// Scales `rect`, in 1/128 pixel, onto all of `dst`. Beyond the source its edge samples repeat.
/// NADREL_ERROR_UNSUPPORTED for the 1/8-pixel algorithms, NADREL_ERROR_PARAM for an empty source.
NAD_EXPORT NAD_NODISCARD nad_Result nad_FineRenderer_Interpolator_processWithRect(
    const nad_FineRenderer_Interpolator* interpolator, nad_Image* dst, const nad_Image* src, const nad_Rect* rect,
    int32_t offsetX, int32_t offsetY);

/// Warps along `grid`. The pixels of a cell that comes within the cell margin of the source's border keep their
/// content. NADREL_ERROR_PARAM for a cell lower than 8 rows of the plane in any cell row but the last;
/// NADREL_ERROR_UNSUPPORTED for 16-bit samples with a 1/8-pixel algorithm.
NAD_EXPORT NAD_NODISCARD nad_Result nad_FineRenderer_Interpolator_processWithGrid(
    const nad_FineRenderer_Interpolator* interpolator, nad_Image* dst, const nad_Image* src,
    const nad_Renderer2_Grid* grid, int32_t offsetX, int32_t offsetY);

/// Fills `dst` with the nearest samples of `rect`, in 1/128 pixel, as `transform` maps it. Without a transform, and if
/// `rect` has the size of `dst`, `dst` becomes a view of the source instead. If a corner falls outside the source or on
/// its last row or column, nothing happens and `inRange`, which may be null, receives 0; otherwise 1.
NAD_EXPORT NAD_NODISCARD nad_Result nad_FineRenderer_Interpolator_processNNWithAffineMvec8Real(
    const nad_FineRenderer_Interpolator* interpolator, nad_Image* dst, const nad_Image* src, const nad_Rect* rect,
    const nad_Mvec8Real* transform, uint32_t* inRange);

/// Takes the separable rectangle path if `grid` is an upright rectangle, otherwise the grid path.
NAD_NODISCARD nad_Result resampleAlongGrid(const nad_FineRenderer_Interpolator& interpolator, nad_Image& dst,
                                           const nad_Image& src, const nad_Renderer2_Grid& grid, int32_t offsetX,
                                           int32_t offsetY);

/// What each size estimate of these renderers adds for small blocks and the heap's own headers.
inline constexpr uint32_t kResamplerHeapSlack = 16384;

}  // namespace nadrel
