#include "mvdetect/feature/corner_response.h"

#include <hwy/highway.h>

#include <algorithm>
#include <array>
#include <limits>

#include "image/convert/clear.h"
#include "image/descriptor/plane_view.h"
#include "runtime/math/rounding.h"
#include "runtime/math/vector_loop.h"

namespace nadrel {
namespace {

namespace hn = hwy::HWY_NAMESPACE;

/// The gradients of an entry's window read this many pixels before its own and after it, both ways.
constexpr int32_t kReachBefore = 2;
constexpr int32_t kReachAfter = 3;

/// The pixels of a run of entries in one row whose gradient products are summed at once.
constexpr int32_t kStripPixels = 256;

/// Per pixel of a run, the sums of the gradient products over the rows of a window.
struct ColumnSums {
  std::array<int32_t, kStripPixels> xx;
  std::array<int32_t, kStripPixels> yy;
  std::array<int32_t, kStripPixels> xy;
};

/// Adds the products of the gradients at `count` pixels of a row from `pixels` on, into the sums from `index` on.
HWY_INLINE void addProducts(const uint8_t* pixels, ptrdiff_t pitch, int32_t count, ColumnSums& sums, int32_t index) {
  for (int32_t x = 0; x < count; ++x) {
    const int32_t gradientX = pixels[x + 1] - pixels[x - 1];
    const int32_t gradientY = pixels[x + pitch] - pixels[x - pitch];
    sums.xx[index + x] += gradientX * gradientX;
    sums.yy[index + x] += gradientY * gradientY;
    sums.xy[index + x] += gradientX * gradientY;
  }
}

/// addProducts for the whole run, as many pixels at a time as vectors of 32-bit lanes hold and the rest one by one.
void addRowProducts(const uint8_t* pixels, ptrdiff_t pitch, int32_t count, ColumnSums& sums) {
  const hn::ScalableTag<int32_t> lanes;
  const hn::Rebind<uint8_t, decltype(lanes)> bytes;
  const auto load = [&](const uint8_t* at) { return hn::PromoteTo(lanes, hn::LoadU(bytes, at)); };
  const int32_t rest = nadrel::lanes::forEachWholeVector(lanes, 0, count, [&](int32_t x) {
    const auto gradientX = hn::Sub(load(pixels + x + 1), load(pixels + x - 1));
    const auto gradientY = hn::Sub(load(pixels + x + pitch), load(pixels + x - pitch));
    hn::StoreU(hn::Add(hn::LoadU(lanes, &sums.xx[x]), hn::Mul(gradientX, gradientX)), lanes, &sums.xx[x]);
    hn::StoreU(hn::Add(hn::LoadU(lanes, &sums.yy[x]), hn::Mul(gradientY, gradientY)), lanes, &sums.yy[x]);
    hn::StoreU(hn::Add(hn::LoadU(lanes, &sums.xy[x]), hn::Mul(gradientX, gradientY)), lanes, &sums.xy[x]);
  });
  addProducts(pixels + rest, pitch, count - rest, sums, rest);
}

/// The response from the sums of the gradient products over the window, each taken as a quarter.
int32_t responseOf(int32_t sumXX, int32_t sumYY, int32_t sumXY) {
  const int64_t xx = int64_t{sumXX} >> 2;
  const int64_t yy = int64_t{sumYY} >> 2;
  const int64_t xy = int64_t{sumXY} >> 2;
  const int64_t trace = xx + yy;
  const int64_t response = xx * yy - xy * xy - ((trace * trace) >> 4);
  return static_cast<int32_t>(std::clamp<int64_t>(response, 0, std::numeric_limits<int32_t>::max()));
}

/// The entries from `left` to `right` of one row whose windows start on pixel row `top`. The window of an entry starts
/// a pixel before its own, and the sums run from the first entry's window to the last one's.
template <int32_t kWindow>
void computeRun(int32_t* output, const PlaneView<const uint8_t>& luma, int32_t top, int32_t left, int32_t right,
                int32_t step) {
  const int32_t begin = left * step - 1;
  const int32_t count = (right - 1 - left) * step + kWindow;
  ColumnSums sums;
  for (std::array<int32_t, kStripPixels>* column : {&sums.xx, &sums.yy, &sums.xy}) {
    std::fill_n(column->begin(), count, 0);
  }
  for (int32_t row = top; row < top + kWindow; ++row) addRowProducts(&luma.at(begin, row), luma.pitch(), count, sums);
  for (int32_t column = left; column < right; ++column) {
    const int32_t first = (column - left) * step;
    int32_t xx = 0;
    int32_t yy = 0;
    int32_t xy = 0;
    for (int32_t x = first; x < first + kWindow; ++x) {
      xx += sums.xx[x];
      yy += sums.yy[x];
      xy += sums.xy[x];
    }
    output[column] = responseOf(xx, yy, xy);
  }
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
  // Neighbouring windows overlap at small steps, so each pixel's gradients are formed once for a run of entries.
  const int32_t runLength = (kStripPixels - window) / step + 1;
  for (int32_t row = area.top; row < area.bottom; ++row) {
    for (int32_t left = area.left; left < area.right; left += runLength) {
      const int32_t right = std::min(left + runLength, area.right);
      if (window == 3) computeRun<3>(output.row(row), luma, row * step - 1, left, right, step);
      if (window == 4) computeRun<4>(output.row(row), luma, row * step - 1, left, right, step);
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
