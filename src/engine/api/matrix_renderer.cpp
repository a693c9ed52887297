/*
 * Warps an image on the CPU by walking the destination and asking for each pixel where it comes
 * from in the source. The matrix therefore maps destination to source, and no destination pixel is
 * left unwritten. Luma is blended from four neighbours, while each 2 x 2 block takes one chroma
 * sample found through its top left pixel.
 */
#include "engine/api/matrix_renderer.h"

#include <algorithm>
#include <cmath>

#include "image/descriptor/plane_view.h"
#include "runtime/math/arm_integer.h"

namespace nadrel {
namespace {

/// The two samples around a position on one axis, and the weight of the second.
struct Taps {
  int32_t first;
  int32_t second;
  double weight;

  Taps(double position, int32_t extent) {
    // Position 2.25 gives samples 2 and 3 with weight 0.25, so values 100 and 200 blend to 125.
    // With an extent of 4, position 5.5 clamps both samples to 3 and the weight no longer matters.
    const double whole = std::trunc(position);
    first = std::clamp(saturatingCast(whole), 0, extent - 1);
    second = std::clamp(saturatingCast(whole + 1), 0, extent - 1);
    weight = position - whole;
  }

  double blend(double atFirst, double atSecond) const { return atFirst + (atSecond - atFirst) * weight; }
  double sample(const uint8_t* row) const { return blend(row[first], row[second]); }
};

/// Positions are those of chroma samples.
void copyChroma(const nad_Image& destination, int32_t x, int32_t y, const nad_Image& source, int32_t fromX,
                int32_t fromY) {
  // A semiplanar pair is copied as two bytes at once, so its order stays that of the source.
  const auto copy = [&](int plane, int32_t bytes) {
    const uint8_t* from = &PlaneView<const uint8_t>(source, plane).at(fromX * bytes, fromY);
    std::copy_n(from, bytes, &PlaneView<uint8_t>(destination, plane).at(x * bytes, y));
  };
  if (source.format == kFormatYuv420Planar) {
    copy(1, 1);
    copy(2, 1);
  } else {
    copy(1, 2);
  }
}

}  // namespace

nad_Result renderByMatrix(const nad_Image& destination, const nad_Image& source, const nad_Mvec8Real& warp) {
  if (isEmpty(source)) return NADREL_ERROR_PARAM;
  const int32_t format = source.format;
  if (format != kFormatYuv420Planar && format != kFormatYuv420Semiplanar && format != kFormatYvu420Semiplanar) {
    return NADREL_ERROR_UNSUPPORTED;
  }

  const PlaneView<const uint8_t> from(source);
  const PlaneView<uint8_t> to(destination);
  for (int32_t y = 0; y < to.height(); ++y) {
    for (int32_t x = 0; x < to.width(); ++x) {
      const Point2d position = mapPoint(warp, {static_cast<double>(x), static_cast<double>(y)});
      const Taps across(position.x, from.width());
      const Taps down(position.y, from.height());
      const double luma = down.blend(across.sample(from.row(down.first)), across.sample(from.row(down.second)));
      to.at(x, y) = saturatingCast<uint8_t>(luma);
      // An output pixel (4, 2) that maps to (7.8, 3.2) has first taps 7 and 3, so chroma sample
      // (3, 1) goes to (2, 1).
      if (x % 2 == 0 && y % 2 == 0) copyChroma(destination, x / 2, y / 2, source, across.first / 2, down.first / 2);
    }
  }
  return NADREL_OK;
}

}  // namespace nadrel
