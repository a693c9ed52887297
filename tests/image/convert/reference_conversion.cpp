/*
 * Computes what a conversion must give, one sample at a time and in double arithmetic, for
 * comparison with the real converters. referenceSample picks the route from the two format names:
 * a plain copy, demosaicing, YUV to RGB, RGB to YUV, or a change of depth. The order of its tests
 * matters, since later routes assume that the earlier ones did not apply. The formulas differ in
 * precision and rounding by format, and these differences are part of the expected result.
 * referenceConvert applies the route to a whole image.
 */
#include "image/convert/reference_conversion.h"

namespace nadrel {
namespace {

// An arithmetic right shift on doubles: it rounds towards minus infinity, so -3 shifted by 1 gives
// -2. A negative count multiplies, which changeDepth uses to widen samples.
double shifted(double value, int bits) { return std::floor(std::ldexp(value, -bits)); }

// Under the default rounding mode a tie goes to the even neighbour, so 2.5 becomes 2.
double rounded(float value, double limit) { return std::nearbyint(std::clamp<double>(value, 0, limit)); }

/// A source sample, with RGB565 widened to bytes.
double valueAt(const SampleModel& source, int channel, int x, int y) {
  const double value = source.get(channel, x, y);
  // The low bits stay zero, so full red gives 31 * 8 = 248 and full green 63 * 4 = 252, not 255.
  return source.is("RGB565") ? value * (channel == 1 ? 4 : 8) : value;
}

double changeDepth(const SampleModel& to, const SampleModel& from, int channel, double value) {
  // Float chroma is centred on 0 and integer chroma on 128, so only chroma channels are moved.
  const float offset = from.isYuv && channel > 0 ? 128 : 0;
  if (from.isFloat) return rounded(static_cast<float>(value) * 255 + offset, 255);
  if (to.isFloat) return (static_cast<float>(value) - offset) / 255;
  // The signed top byte is moved to 0..255: the lowest int32 gives -128 + 128 = 0. The next line
  // is the way back.
  if (from.is("INT32")) return shifted(value, 24) + 128;
  if (to.is("INT32")) return std::ldexp(value - 128, 24);
  if (to.is("RGB565")) return shifted(value, channel == 1 ? 2 : 3);

  const int lost = from.bits - to.bits;
  // Testing `lost <= 0` first also keeps the rounding term from shifting by a negative count. When
  // rounding from 10 to 8 bits, 1023 gives (1023 + 2) / 4 = 256 after the floor, hence the cap at
  // the maximum.
  const bool truncates = lost <= 0 || from.is("UINT16") || from.is("RGB161616") || from.is("YUV10B_PACKED");
  return std::min(shifted(value + (truncates ? 0 : 1 << (lost - 1)), lost), to.maximum(channel));
}

double yuvToRgb(const SampleModel& from, int channel, int x, int y) {
  const double luma = from.get(0, x, y);
  const double centre = from.isFloat ? 0 : 1 << (from.bits - 1);
  const double u = from.get(1, x, y) - centre;
  const double v = from.get(2, x, y) - centre;
  if (from.isFloat) {
    const float l = luma, cb = u, cr = v;
    return std::array{l + 1.402f * cr, l - 0.3441363f * cb - 0.7141363f * cr, l + 1.772f * cb}[channel];
  }
  if (from.bits == 16) {
    const double term = std::array{22970 * v, -11700 * v - 5638 * u, 29032 * u}[channel];
    // 16-bit input gives 10-bit output: 16384 is 1.0 in these coefficients, and the shift by 20
    // also drops 6 bits. 0x80000 is one half before the shift.
    return std::clamp(shifted(luma * 16384 + 0x80000 + term, 20), 0.0, 1023.0);
  }
  const std::array q7 = {shifted(179 * v + 64, 7), shifted(-44 * u - 91 * v + 64, 7), shifted(227 * u + 64, 7)};
  // The green term is negated after its floor, so it rounds the other way from red and blue: u =
  // 1, v = 0 gives 0, where the floor of the negative value would give -1.
  const std::array q15 = {shifted(45941 * v, 15), -shifted(23396 * v + 11272 * u, 15), shifted(58065 * u, 15)};
  return std::clamp(luma + (from.down == 2 ? q7 : q15)[channel], 0.0, 255.0);
}

double floatRgbToYuv(const SampleModel& to, const std::array<double, 3>& sum, int pixels, int channel) {
  const float r = sum[0], g = sum[1], b = sum[2];
  const float value = std::array{r * 0.299f + g * 0.587f + b * 0.114f, g * -0.3312641f + r * -0.16873589f + b * 0.5f,
                                 r * 0.5f + g * -0.41868758f + b * -0.08131241f}[channel] *
                      (pixels == 2 ? 0.5f : 1.0f);
  // Integer chroma is centred by adding 0.5 before scaling, so grey gives 511.5, which rounds to
  // 512.
  return to.isFloat ? value : rounded(std::clamp(value + (channel > 0 ? 0.5f : 0.0f), 0.0f, 1.0f) * 1023, 1023);
}

double rgbToYuv(const SampleModel& to, const SampleModel& from, int channel, int x, int y) {
  // Only three-channel sources average chroma over 2x2 blocks; others going to 4:2:0 use the
  // block's upper row. Blocks shrink at the right and bottom edges, so `pixels` can be 1, 2 or 4.
  const bool byBlocks = to.down == 2 && from.channels == 3;
  const int columns = channel == 0 ? 1 : std::min(to.across, from.width() - x);
  const int rows = channel == 0 || !byBlocks ? 1 : std::min(2, from.height() - y);
  const int pixels = columns * rows;
  std::array<double, 3> sum = {};
  // `i` runs over pixels times channels: with two columns, i = 7 is channel 1 of pixel 2, at (x, y
  // + 1).
  for (int i = 0; i < 3 * pixels; ++i) sum[i % 3] += valueAt(from, i % 3, x + i / 3 % columns, y + i / 3 / columns);
  if (from.isFloat) return floatRgbToYuv(to, sum, pixels, channel);

  using Matrix = std::array<std::array<int, 3>, 3>;
  const auto apply = [&](const Matrix& m) {
    return m[channel][0] * sum[0] + m[channel][1] * sum[1] + m[channel][2] * sum[2];
  };
  const double offset = channel == 0 ? 0 : 1 << (to.bits - 1);
  if (from.bits == 10) {
    // The luma row sums to 32768, so the shift by 9 leaves a 16-bit result: 1023 becomes 65472.
    // The 256 is the rounding half.
    const double product = apply({{{9798, 19235, 3735}, {-5529, -10855, 16384}, {16384, -13720, -2664}}});
    return shifted(product / pixels + 256, 9) + offset;
  }
  if (!byBlocks) {
    return shifted(apply({{{9798, 19235, 3735}, {-5538, -10846, 16384}, {16384, -13730, -2654}}}) / pixels, 15) +
           offset;
  }
  // Blocks round each channel's mean before the matrix. The cap below is needed: full blue gives
  // (128 * 255 + 128) >> 8 = 128, and the offset makes it 256.
  for (double& value : sum) value = std::floor(value / pixels + 0.5);
  return std::min(shifted(apply({{{77, 150, 29}, {-43, -85, 128}, {128, -107, -21}}}) + 128, 8) + offset, 255.0);
}

// Reflecting about the edge sample keeps the parity of the position, and with it the Bayer colour.
int mirrored(int position, int size) { return position < 0 ? 1 : position == size ? size - 2 : position; }

}  // namespace

int bayerChannelAt(const SampleModel& image, int x, int y) {
  // The name's last four letters are the 2x2 tile in row order. `& 1` also works for -1, which
  // referenceDemosaic passes at the edges.
  return std::string_view("RGB").find(image.name()[image.name().size() - 4 + 2 * (y & 1) + (x & 1)]);
}

int referenceDemosaic(const SampleModel& source, int channel, int x, int y) {
  const bool isOwn = bayerChannelAt(source, x, y) == channel;
  if (isOwn && source.bits == 8) return source.get(0, x, y);
  int sum = 0;
  int weights = 0;
  for (int row = y - 1; row <= y + 1; ++row) {
    for (int column = x - 1; column <= x + 1; ++column) {
      if (bayerChannelAt(source, column, row) != channel) continue;
      // This weight counts only above 8 bits. There a green blends with its four diagonal greens,
      // 4 parts of 8, while red and blue find no other sample of their colour and come out
      // unchanged.
      const int weight = row == y && column == x ? 4 : 1;
      sum += weight * source.get(0, mirrored(column, source.width()), mirrored(row, source.height()));
      weights += weight;
    }
  }
  return (sum + weights / 2) / weights;
}

double referenceSample(const SampleModel& to, const SampleModel& from, int channel, int x, int y) {
  if (to.name() == from.name()) return from.get(channel, x, y);
  if (channel == 3) return to.maximum(channel);
  if (from.is("BAYER")) return referenceDemosaic(from, channel, x, y) >> (from.bits - 8);
  if (from.isYuv && !to.isYuv) return yuvToRgb(from, channel, x, y);
  if (to.isYuv && !from.isYuv) {
    // On an odd width the last RGB565 pixel repeats the previous pair, for luma as well: at width
    // 75, x = 74 is computed from x = 72. The `x > 0` test spares images one pixel wide.
    const bool repeatsPair = from.is("RGB565") && x % 2 == 0 && x == from.width() - 1 && x > 0;
    return rgbToYuv(to, from, channel, repeatsPair ? x - 2 : x, y);
  }
  // Going from 4:2:2 to 4:2:0 averages two chroma rows, rounding halves up; a last row without a
  // partner is averaged with itself.
  if (from.is("YUV422_PLANAR") && to.down == 2 && channel > 0) {
    return shifted(from.get(channel, x, y) + from.get(channel, x, std::min(y + 1, from.height() - 1)) + 1, 1);
  }
  return changeDepth(to, from, channel, valueAt(from, channel, x, y));
}

void referenceConvert(const nad_Image& destination, const nad_Image& source) {
  const SampleModel to(destination), from(source);
  to.forEachSample([&](int channel, int x, int y) { to.set(channel, x, y, referenceSample(to, from, channel, x, y)); });
}

}  // namespace nadrel
