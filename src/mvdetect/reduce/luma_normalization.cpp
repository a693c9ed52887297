/*
 * Evens out the brightness of 8-bit images in two independent ways, both centred on mid-grey. One
 * subtracts from each pixel the mean of its neighbourhood, using sliding sums so that the cost per
 * pixel does not grow with the window. The other maps all pixels through a single curve made from
 * the image's mean and deviation. Both entry points check formats and return early for empty
 * images, which the helpers rely on when they divide.
 */
#include "mvdetect/reduce/luma_normalization.h"

#include <algorithm>
#include <array>

#include "image/descriptor/plane_view.h"
#include "image/descriptor/scoped_image.h"
#include "runtime/math/fixed_point.h"
#include "runtime/math/integer_math.h"

namespace nadrel {
namespace {

constexpr int32_t kMidGrey = 128;

uint8_t aroundMidGrey(int32_t difference) { return static_cast<uint8_t>(std::clamp(kMidGrey + difference, 0, 255)); }

/// The mean of the count pixels of a window whose sum is `sum`.
int32_t windowMean(int32_t sum, int32_t count) {
  // Full windows, the common case, avoid a division. The reciprocal is rounded down from 2621.44,
  // so exact multiples come out one lower: a sum of 5000 gives 199, where the division used at the
  // borders would give 200.
  constexpr int32_t kFullCount = 25;
  constexpr int32_t kFullCountReciprocal = 2621;  // Q16.
  return count == kFullCount ? (sum * kFullCountReciprocal) >> 16 : sum / count;
}

/// Each pixel less the mean of the 5 x 5 pixels around it, as far as they lie in the image. The window's sums slide:
/// over the rows, one per column of a strip, and then along the strip.
void removeLocalMean(const PlaneView<uint8_t> destination, const PlaneView<const uint8_t> source) {
  constexpr int32_t kRadius = 2;
  constexpr int32_t kStripColumns = 256;
  const int32_t width = source.width();
  const int32_t height = source.height();
  for (int32_t left = 0; left < width; left += kStripColumns) {
    const int32_t right = std::min(left + kStripColumns, width);
    const int32_t begin = std::max(left - kRadius, 0);
    const int32_t end = std::min(right + kRadius, width);
    // Holds the strip and the two columns on either side that its windows reach into, so its size
    // is fixed whatever the image's width. Index 0 stands for column begin.
    std::array<int32_t, kStripColumns + 2 * kRadius> columnSums{};
    const auto addRow = [&](int32_t y, int32_t sign) {
      const uint8_t* pixels = source.row(y);
      for (int32_t x = begin; x < end; ++x) columnSums[x - begin] += sign * pixels[x];
    };
    // Loads only rows 0 and 1, because the loop below adds row y + 2 itself on reaching each y.
    for (int32_t y = 0; y < std::min(kRadius, height); ++y) addRow(y, 1);

    for (int32_t y = 0; y < height; ++y) {
      // At y = 5 row 7 enters and row 2 leaves, so the sums cover rows 3 to 7. Near the top and
      // bottom one of the two steps is skipped and the window shrinks.
      if (y + kRadius < height) addRow(y + kRadius, 1);
      if (y - kRadius - 1 >= 0) addRow(y - kRadius - 1, -1);
      const int32_t rows = std::min(y + kRadius + 1, height) - std::max(y - kRadius, 0);
      const uint8_t* pixels = source.row(y);
      uint8_t* output = destination.row(y);
      int32_t sum = 0;
      // The first window of a strip is summed afresh; the later ones add the column that enters
      // and drop the one that leaves.
      for (int32_t x = std::max(left - kRadius, 0); x < std::min(left + kRadius + 1, width); ++x) {
        sum += columnSums[x - begin];
      }
      for (int32_t x = left; x < right; ++x) {
        if (x > left) {
          if (x + kRadius < width) sum += columnSums[x + kRadius - begin];
          if (x - kRadius - 1 >= 0) sum -= columnSums[x - kRadius - 1 - begin];
        }
        // The window is cut off at the borders, so the divisor is too: a corner pixel of a large
        // enough image has 3 x 3 = 9 pixels.
        const int32_t columns = std::min(x + kRadius + 1, width) - std::max(x - kRadius, 0);
        output[x] = aroundMidGrey(pixels[x] - windowMean(sum, rows * columns));
      }
    }
  }
}

/// The mean over the rows of each row's mean of valueOf(pixel), both truncated.
template <typename ValueOf>
int32_t meanOfRowMeans(const PlaneView<const uint8_t>& image, ValueOf valueOf) {
  // The image must not be empty, since both extents are divisors.
  int64_t total = 0;
  for (int32_t y = 0; y < image.height(); ++y) {
    int64_t sum = 0;
    for (const uint8_t pixel : image.rowSpan(y)) sum += valueOf(pixel);
    total += sum / image.width();
  }
  return static_cast<int32_t>(total / image.height());
}

std::array<uint8_t, 256> contrastCurveOf(const PlaneView<const uint8_t>& image) {
  const int32_t mean = meanOfRowMeans(image, [](int32_t pixel) { return pixel; });
  const int32_t variance = meanOfRowMeans(image, [mean](int32_t pixel) { return (pixel - mean) * (pixel - mean); });
  // The lower bound of 1 keeps a flat image from dividing by zero, and holds the gain low enough
  // for the products below to fit in 32 bits.
  const int32_t twoDeviations = 2 * std::max(nad_isqrt(variance), 1);
  // Stretches two deviations either side of the mean over the full range. With a deviation of 20
  // the gain is 32768 / 40 * 128 = 104832, so a level 40 above the mean maps to 128 + 127 = 255
  // and one 40 below to 0.
  const int32_t gain = kQ15One / twoDeviations * kMidGrey;

  std::array<uint8_t, 256> curve;
  for (int32_t level = 0; level < 256; ++level) curve[level] = aroundMidGrey((gain * (level - mean)) >> kQ15Shift);
  return curve;
}

}  // namespace

nad_Result nad_ImageUint8_calcLocalY(nad_Image* destination, const nad_Image* source) {
  if (!destination || !source || destination->format != kFormatUint8 || source->format != kFormatUint8 ||
      !haveSameSize(*destination, *source)) {
    return NADREL_ERROR_PARAM;
  }
  if (isEmpty(*source)) return NADREL_OK;

  // The sliding window rereads source rows after their output has been written, so filtering in
  // place needs a copy. Comparing the planes also catches two descriptors that share their pixels.
  ScopedImage copy(source->heap);
  if (destination->planes[0] == source->planes[0]) {
    NAD_TRY(nad_Image_copy(copy.get(), source));
    source = copy.get();
  }
  removeLocalMean(PlaneView<uint8_t>(*destination), PlaneView<const uint8_t>(*source));
  return NADREL_OK;
}

nad_Result nad_ImageUint8_normForMvecDetect(nad_Image* destination, const nad_Image* source) {
  if (!destination || !source || source->format != kFormatUint8) return NADREL_ERROR_PARAM;
  if (destination != source) NAD_TRY(nad_Image_init(destination, source->width, source->height, nullptr, kFormatUint8));
  if (isEmpty(*source)) return NADREL_OK;

  const PlaneView<const uint8_t> input(*source);
  const PlaneView<uint8_t> output(*destination);
  // The curve is complete before the first pixel is written, and each output depends on its own
  // input pixel alone, so destination and source may be the same image.
  const std::array<uint8_t, 256> curve = contrastCurveOf(input);
  for (int32_t y = 0; y < input.height(); ++y) {
    std::ranges::transform(input.rowSpan(y), output.row(y), [&curve](uint8_t pixel) { return curve[pixel]; });
  }
  return NADREL_OK;
}

}  // namespace nadrel
