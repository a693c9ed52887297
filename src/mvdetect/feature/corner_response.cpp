#include "mvdetect/feature/corner_response.h"

#include <hwy/highway.h>

#include <algorithm>
#include <limits>

#include "image/convert/clear.h"
#include "image/descriptor/plane_view.h"
#include "runtime/math/rounding.h"

namespace nadrel {
namespace {

namespace hn = hwy::HWY_NAMESPACE;

/// The gradients of an entry's window read this many pixels before its own and after it, both ways.
constexpr int32_t kReachBefore = 2;
constexpr int32_t kReachAfter = 3;

/// One row of the window, a column to a lane.
using WindowRow = hn::FixedTag<int32_t, 4>;

HWY_INLINE hn::Vec<WindowRow> loadRow(const uint8_t* pixels) {
  return hn::PromoteTo(WindowRow(), hn::LoadU(hn::Rebind<uint8_t, WindowRow>(), pixels));
}

/// The response of the window whose top left pixel is `corner`.
HWY_INLINE int32_t cornerResponse(const uint8_t* corner, ptrdiff_t pitch, int32_t window) {
  const WindowRow lanes;
  auto xx = hn::Zero(lanes);
  auto yy = xx;
  auto xy = xx;
  for (const uint8_t* row = corner; row != corner + window * pitch; row += pitch) {
    const auto gradientX = loadRow(row + 1) - loadRow(row - 1);
    const auto gradientY = loadRow(row + pitch) - loadRow(row - pitch);
    xx += gradientX * gradientX;
    yy += gradientY * gradientY;
    xy += gradientX * gradientY;
  }

  const auto quarterSum = [&](auto columns) -> int64_t {
    return hn::GetLane(hn::SumOfLanes(lanes, hn::IfThenElseZero(hn::FirstN(lanes, window), columns))) >> 2;
  };
  const int64_t sumXX = quarterSum(xx);
  const int64_t sumYY = quarterSum(yy);
  const int64_t sumXY = quarterSum(xy);
  const int64_t trace = sumXX + sumYY;
  const int64_t response = sumXX * sumYY - sumXY * sumXY - ((trace * trace) >> 4);
  return static_cast<int32_t>(std::clamp<int64_t>(response, 0, std::numeric_limits<int32_t>::max()));
}

}  // namespace

nad_Result initResponseImage(nad_Image& responses, const nad_Image& image, int32_t step) {
  NAD_TRY(
      nad_Image_init(&responses, (image.width - 1) / step + 1, (image.height - 1) / step + 1, nullptr, kFormatInt32));
  return nad_ImageInt32_clear(&responses, 0);
}

nad_Rect responseEntriesInside(const nad_Rect& rect, int32_t margin, int32_t step) {
  return {(rect.left + margin - 1) / step + 1, (rect.top + margin - 1) / step + 1, (rect.right - margin) / step,
          (rect.bottom - margin) / step};
}

void computeCornerResponses(nad_Image& responses, const nad_Image& image, const nad_Rect& entries, int32_t step,
                            int32_t window) {
  const int32_t first = ceilDiv(kReachBefore, step);
  const auto endWithin = [step](int32_t extent) { return ceilDiv(std::max(extent - kReachAfter, 0), step); };
  const nad_Rect area = intersectionOf(entries, {first, first, endWithin(image.width), endWithin(image.height)});

  const PlaneView<const uint8_t> luma(image);
  const PlaneView<int32_t> output(responses);
  for (int32_t row = area.top; row < area.bottom; ++row) {
    for (int32_t column = area.left; column < area.right; ++column) {
      output.at(column, row) = cornerResponse(&luma.at(column * step - 1, row * step - 1), luma.pitch(), window);
    }
  }
}

nad_Result nad_calcFeatImage(nad_Image* responses, const nad_Image* image, int32_t step, int32_t blockSize,
                             int32_t window) {
  if (!responses || !image || window != 4 || blockSize < 2 || step < 1 || image->format != kFormatUint8) {
    return NADREL_ERROR_PARAM;
  }
  NAD_TRY(initResponseImage(*responses, *image, step));
  computeCornerResponses(*responses, *image, responseEntriesInside(boundsOf(*image), blockSize / 2, step), step,
                         window);
  return NADREL_OK;
}

uint32_t nad_MvecDetectMulti2_getFeatImageSize(int32_t width, int32_t height, int32_t /*maxCount*/) {
  return nad_Image_getSize(width, height, kFormatInt32, NADREL_IMAGE_SIZE_ALL);
}

}  // namespace nadrel
