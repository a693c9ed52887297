/*
 * Stretches the contrast of a luma plane in place, towards a mean of 128 and a standard deviation
 * of 48 on the 8-bit scale. One pass gathers sums, a second remaps every sample; flat and empty
 * images stay as they are.
 */
#include <algorithm>

#include "image/descriptor/plane_view.h"
#include "render/multiframe/stages.h"
#include "runtime/math/fixed_point.h"

namespace nadrel {
namespace {

constexpr int32_t kTargetMean = 128;
constexpr int32_t kTargetDeviation = 48;

/// The statistics are taken over the upper 8 bits of the samples.
template <typename Sample>
void normalize(PlaneView<Sample> luma) {
  constexpr int kExtraBits = 8 * (sizeof(Sample) - 1);
  int64_t sum = 0;
  int64_t squares = 0;
  for (int32_t y = 0; y < luma.height(); ++y) {
    for (const Sample sample : luma.rowSpan(y)) {
      const int32_t level = sample >> kExtraBits;
      sum += level;
      squares += level * level;
    }
  }

  const int64_t count = int64_t{luma.width()} * luma.height();
  const auto squareOf = [](int64_t value) { return static_cast<double>(value) * static_cast<double>(value); };
  // The mean of the squares less the square of the mean. Samples 100 and 200 give 25000 - 22500 =
  // 2500, a deviation of 50.
  const double variance = static_cast<double>(squares) / static_cast<double>(count) - squareOf(sum) / squareOf(count);
  // Told from the integers, because the variance of a large flat image can round to a little above zero.
  const bool isFlat = sum % count == 0 && squares == sum / count * sum;
  if (isFlat || variance <= 0) return;

  // Scaling the variance by the square of the sample step brings the root into sample units: times
  // 256 for 16 bits.
  const double deviation = nad_RawDouble_sqrt(variance * (1 << 2 * kExtraBits));
  const auto mean = static_cast<int32_t>(((2 * sum + count) << kExtraBits) / (2 * count));
  for (int32_t y = 0; y < luma.height(); ++y) {
    for (Sample& sample : luma.rowSpan(y)) {
      // With 8-bit samples 100 and 200 the mean is 150, and they become 80 and 176.
      const double level = (sample - mean) * (kTargetDeviation << kExtraBits) / deviation + (kTargetMean << kExtraBits);
      sample = static_cast<Sample>(std::clamp<int32_t>(roundToInt32(level), 0, std::numeric_limits<Sample>::max()));
    }
  }
}

}  // namespace

void nad_FineRenderer_normalizeContrast(const nad_FineRenderer* renderer, nad_Image* luma) {
  // An empty plane would make the pixel count, a divisor, zero.
  if (isEmpty(*luma)) return;
  if (renderer->layout.sampleFormat == kFormatUint8) return normalize(PlaneView<uint8_t>(*luma));
  normalize(PlaneView<uint16_t>(*luma));
}

}  // namespace nadrel
