// The interpolator's nearest-neighbour path, with which earlier frames are laid over the current one.

#include <algorithm>

#include "render/resample/rect_grid.h"
#include "render/resample/row_bands.h"
#include "render/resample/samplers.h"
#include "runtime/math/fixed_point.h"

namespace nadrel {
namespace {

// Added before a right shift by kPhaseBits, this rounds to the nearest pixel: 191 units give pixel
// 1, 192 give pixel 2.
constexpr int32_t kHalfPixel = kPhaseCount / 2;

constexpr double toPixels(int64_t units) { return static_cast<double>(units) / kPhaseCount; }

// The far edges are exclusive, hence the - 1: a rectangle from 0 to 1280 units spans pixels 0 to 9
// and, if not moved, needs a source at least 11 wide. Four corners speak for the whole rectangle
// only as long as the transform is affine.
bool cornersLieInside(const nad_Rect& rect, const nad_Mvec8Real& transform, const nad_Image& src) {
  const double left = toPixels(rect.left);
  const double top = toPixels(rect.top);
  const double right = toPixels(rect.right) - 1;
  const double bottom = toPixels(rect.bottom) - 1;
  const Point2d corners[] = {{left, top}, {right, top}, {left, bottom}, {right, bottom}};
  return std::ranges::all_of(corners, [&](Point2d corner) {
    const auto [x, y] = mapPoint(transform, corner);
    return x >= 0 && y >= 0 && x < src.width - 1 && y < src.height - 1;
  });
}

/// A row's step is its first-to-last span over the width - 1 steps between them, so an identity warp is a copy.
/// Positions have `PositionBits` below the pixel, and the step comes from a reciprocal of `ReciprocalBits`.
template <typename Sample, int PositionBits, int ReciprocalBits>
void warpBand(const nad_Image& dst, const nad_Image& src, const nad_Rect& rect, const nad_Mvec8Real& transform,
              Band band) {
  constexpr int kExtraBits = PositionBits - kPhaseBits;
  // A single column has no step between columns; the maximum avoids a division by zero.
  const int64_t reciprocal = (1 << ReciprocalBits) / std::max(dst.width - 1, 1);
  const auto rampBetween = [&](double from, double to) -> Ramp {
    const int64_t start = roundToInt32(from * kPhaseCount);
    const int64_t span = roundToInt32(to * kPhaseCount) - start;
    // Example for 8-bit samples, 129 columns and no scaling: the reciprocal is 2^23 and the span
    // 2^14, and their product shifted right by 21 is 65536, one pixel in 16 bits. The product
    // needs 64 bits.
    return {(start + kHalfPixel) << kExtraBits, span * reciprocal >> (ReciprocalBits - kExtraBits)};
  };

  const double firstX = toPixels(rect.left);
  // The last column samples one output step before the right edge: 10 pixels drawn onto 20 columns
  // end at 9.5.
  const double lastX = toPixels(rect.right) - toPixels(int64_t{rect.right} - rect.left) / dst.width;
  for (int32_t row = band.begin; row < band.end; ++row) {
    // Derived from the row's own index and not accumulated, so the division into bands does not
    // change the position.
    const double y = toPixels(nearestAlong(rect.top, int64_t{rect.bottom} - rect.top, row, dst.height));
    const Point2d first = mapPoint(transform, {firstX, y});
    const Point2d last = mapPoint(transform, {lastX, y});
    sampleLine<PositionBits>(PlaneView<Sample>(dst).rowSpan(row), BoxSampler<Sample>{PlaneView<const Sample>(src)},
                             rampBetween(first.x, last.x), rampBetween(first.y, last.y));
  }
}

}  // namespace

nad_Result nad_FineRenderer_Interpolator_processNNWithAffineMvec8Real(const nad_FineRenderer_Interpolator* interpolator,
                                                                      nad_Image* dst, const nad_Image* src,
                                                                      const nad_Rect* rect,
                                                                      const nad_Mvec8Real* transform,
                                                                      uint32_t* inRange) {
  // This path reads no taps; the pointer only tells whether init has built its tables.
  if (!interpolator->taps1d) return NADREL_ERROR_STATE;
  const nad_Mvec8Real& map = transform ? *transform : kIdentityMvec;
  const bool isInside = cornersLieInside(*rect, map, *src);
  // Written before the early return, because that also answers NADREL_OK and only this flag tells
  // the two outcomes apart.
  if (inRange) *inRange = isInside;
  if (!isInside) return NADREL_OK;

  if (!transform && coversWholePixels(*rect, dst->width, dst->height)) {
    // The view shares the source's samples, so it is usable only while they exist.
    return nad_Image_initSubImage(dst, src, (rect->left + kHalfPixel) >> kPhaseBits,
                                  (rect->top + kHalfPixel) >> kPhaseBits, dst->width, dst->height);
  }
  if (isEmpty(*dst)) return NADREL_OK;
  const auto warp = interpolator->sampleFormat == kFormatUint8 ? warpBand<uint8_t, 16, 30> : warpBand<uint16_t, 30, 23>;
  return forEachRowBand(interpolator->pool, *dst, [&](Band band) { warp(*dst, *src, *rect, map, band); });
}

}  // namespace nadrel
