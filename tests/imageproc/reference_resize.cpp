/*
 * Computes resized channels with 15-bit fixed-point positions, repeating each rounding step of the
 * kernels so that results can be compared for equality and not within a tolerance.
 */
#include "imageproc/reference_resize.h"

namespace nadrel {
namespace {

Channel interpolatedAcross(const Channel& in, int64_t width) {
  const int64_t step = (int64_t{in.width} << 15) / width;
  // Sample centres are aligned: going from 2 to 4 columns starts at -8192, a quarter sample before
  // the first, with a step of 16384.
  const int64_t start = (in.width - width) * 32768 / (2 * width);
  const bool isPair = in.planeChannels == 2;
  const bool hasGroups = !isPair && in.sampleBytes < 4 && in.width <= width;
  int64_t firstInside = 0;
  while (firstInside < width && start + firstInside * step < 0) ++firstInside;

  return in.generate(width, in.height, [&](int64_t x, int64_t y) {
    const int64_t lane = (x - firstInside) % 8;
    // Whole groups of eight stop short of the end by the columns that cover eight source samples
    // (262144 is 8 * 32768), which is 16 columns at a step of 16384.
    if (hasGroups && x >= firstInside && x - lane < width - 262144 / step) {
      const int64_t base = start + (x - lane) * step;
      // Only the group's base and the lane's offset are cut to 7 bits, not their sum. For base
      // 8192, step 16384 and lane 3, t is 32 + 192 = 224: one sample on, with weight 96 of 128.
      const int64_t t = (base >> 8 & 127) + ((lane * step + 128) >> 8);
      const int64_t j = (base >> 15) + (t >> 7);
      return (in(j + 1, y) * (t & 127) + in(j, y) * (128 - (t & 127)) + 64) >> 7;
    }
    const int64_t position = start + x * step;
    const int64_t f = position & 32767;
    const int64_t sum = f * in((position >> 15) + 1, y) + (32768 - f) * in(position >> 15, y);
    // Pairs keep five extra fraction bits here, which the pass down removes with its shifts by 15
    // and 4.
    return isPair ? (sum + 512) >> 10 : (sum + 16384) >> 15;
  });
}

}  // namespace

Channel halved(const Channel& in, Size size) {
  return in.generate(size.width, size.height, [&](int64_t x, int64_t y) {
    if (x >= in.width / 2) return (in(in.width - 1, 2 * y) + in(in.width - 1, 2 * y + 1) + 1) >> 1;
    return (in(2 * x, 2 * y) + in(2 * x + 1, 2 * y) + in(2 * x, 2 * y + 1) + in(2 * x + 1, 2 * y + 1) + 2) >> 2;
  });
}

Channel interpolated(const Channel& in, Size size) {
  const Channel across = interpolatedAcross(in, size.width);
  return in.generate(size.width, size.height, [&](int64_t x, int64_t y) {
    const int64_t position = (in.height - size.height + 2 * in.height * y) * 32768 / (2 * size.height);
    const int64_t a = across(x, position >> 15);
    const int64_t b = across(x, (position >> 15) + 1);
    const int64_t f = position & 32767;
    if (in.planeChannels == 2) return ((a * (16384 - (f + 1) / 2) >> 15) + (b * ((f + 1) / 2) >> 15) + 8) >> 4;
    const int64_t w = (f + 128) >> 8;
    // With 21 columns, 0 to 15 use the 7-bit weight and 16 to 20 the 15-bit one.
    if (in.sampleBytes == 1 && x < (size.width & ~7)) return (b * w + a * (128 - w) + 64) >> 7;
    return (f * b + (32768 - f) * a + 16384) >> 15;
  });
}

}  // namespace nadrel
