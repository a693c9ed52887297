/*
 * Checks the Gaussian blur, its kernels and the pyramid blur built on it. Up to sigma 1.8 the
 * expected image comes from a model with five taps, above that from one that uses the taps of
 * makeGaussKernels, whose values are pinned by a test of their own. The pyramid blur is held
 * against the analytic shape of a blurred edge and against the same steps done by hand with the
 * public resize and blur calls. Flat images and bad arguments complete the set.
 */
#include "imageproc/gauss_blur.h"

#include <cmath>

#include "imageproc/gauss_kernel.h"
#include "imageproc/gaussian7x7.h"
#include "imageproc/reference_image.h"
#include "imageproc/resize.h"

namespace nadrel {
namespace {

constexpr int32_t kFormats[] = {kFormatUint8, kFormatUint16, kFormatUint88, kFormatUint1616, kFormatYvu420Semiplanar};

Operation withSigma(decltype(nad_ImageProc2_gaussBlur)* blur, double sigma) {
  return [=](auto* proc, auto* destination, auto* source) { return blur(proc, destination, source, sigma); };
}

Channel blurredWithSmallKernel(const Channel& in, double sigma) {
  const double near = std::exp(-0.5 / (sigma * sigma));
  const double far = std::exp(-2 / (sigma * sigma));
  // Taps are fractions of 32768, and the centre takes what the four others leave, so the sum is
  // exact. Sigma 1 gives w1 = 8002 and w2 = 1785, hence a centre of 32768 - 2 * 9787 = 13194.
  const int64_t w1 = std::lround(32768 * near / (1 + 2 * (near + far)));
  const int64_t w2 = std::lround(32768 * far / (1 + 2 * (near + far)));
  // Shifts the centre, the near pair and the far pair separately, so with truncatedBits above 0 up
  // to three fractions are lost, not one.
  const auto weighted = [&](auto at, int truncatedBits) {
    return ((32768 - 2 * (w1 + w2)) * at(0) >> truncatedBits) + (w1 * (at(-1) + at(1)) >> truncatedBits) +
           (w2 * (at(-2) + at(2)) >> truncatedBits);
  };
  const Channel across = in.generate([&](int64_t x, int64_t y) {
    const auto at = [&](int k) { return in(x + k, y); };
    // Leaves five fraction bits for the second pass. One-byte samples lose each term's fraction in
    // the interior, but the four columns at either edge are summed in full and rounded once, so
    // the two regions can differ by one unit for equal input.
    return in.sampleBytes == 1 && x >= 4 && x < in.width - 4 ? weighted(at, 10) : (weighted(at, 0) + 512) >> 10;
  });
  return in.generate([&](int64_t x, int64_t y) {
    const auto at = [&](int k) { return across(x, y + k); };
    // Both branches drop 20 bits in total, the 15 of the taps and the 5 kept by the first pass; 16
    // and 524288 are the halves that round.
    return in.sampleBytes == 1 ? (weighted(at, 15) + 16) >> 5 : (weighted(at, 0) + 524288) >> 20;
  });
}

Channel blurredWithKernel(const Channel& in, const GaussKernel& kernel) {
  const auto pass = [&](const Channel& rows, int shift, int64_t largest) {
    const Channel filtered = rows.generate([&](int64_t x, int64_t y) {
      int64_t sum = int64_t{1} << (shift - 1);
      for (int k = -kernel.radius; k <= kernel.radius; ++k) sum += kernel.taps[std::abs(k)] * rows(x + k, y);
      return std::min(sum >> shift, largest);
    });
    return filtered.transposed();
  };
  // Single-channel planes of one-byte samples keep five fraction bits between the passes, shifting
  // by 10 and then 20; others shift by 15 twice. The two shifts must add up to 30, as each pass
  // multiplies by taps of 15 bits. The second pass alone is limited to the sample's range.
  const int extraBits = in.sampleBytes == 1 && in.planeChannels == 1 ? 5 : 0;
  return pass(pass(in, 15 - extraBits, INT64_MAX), 15 + extraBits, (1 << 8 * in.sampleBytes) - 1);
}

TEST(GaussBlur, EqualsTheReferenceOnBothSidesOfTheKernelSwitch) {
  TestProcs procs;
  for (const int32_t format : kFormats) {
    for (const Size size : {Size{75, 43}, {1, 1}, {7, 2}, {2, 9}, {560, 5}}) {
      const TestImage source = TestImage::random(size.width, size.height, format);
      for (const double sigma : {0.1, 1.0, 1.8, 1.81, 6.0}) {
        SCOPED_TRACE(sigma);
        // The radius limit is half the shorter side, which is 0 for a single pixel and then does
        // not limit anything, as the kernel test shows.
        const GaussKernels kernels = makeGaussKernels(sigma, std::min(size.width, size.height) / 2);
        const TestImage expected = mapChannels(source, size, [&](const Channel& in, Size) {
          // The full sigma decides for chroma too: at 1.81 chroma takes the large kernel although
          // its own sigma is about 0.9.
          if (sigma <= 1.8) return blurredWithSmallKernel(in, in.isChroma ? sigma / 2 : sigma);
          return blurredWithKernel(in, in.isChroma ? kernels.halfSize : kernels.fullSize);
        });
        expectResultAlsoInPlace(procs, withSigma(nad_ImageProc2_gaussBlur, sigma), source, expected);
      }
    }
  }
}

TEST(GaussKernel, GivesWorkedTapsAndRadii) {
  const auto [full, half] = makeGaussKernels(2, 100);
  ASSERT_EQ(full.radius, 7);
  EXPECT_EQ((std::array{full.taps[0], full.taps[1], full.taps[2], full.taps[3], full.taps[7]}),
            (std::array<uint16_t, 5>{6537, 5769, 3965, 2122, 14}));
  // exp(-j^2 / 2) over its sum for j = -3 .. 3, truncated.
  ASSERT_EQ(half.radius, 3);
  EXPECT_EQ((std::array{half.taps[0], half.taps[1], half.taps[2], half.taps[3]}),
            (std::array<uint16_t, 4>{13076, 7931, 1769, 145}));

  EXPECT_EQ(makeGaussKernels(1.8000001, 100).fullSize.radius, 6);
  EXPECT_EQ(makeGaussKernels(3, 100).fullSize.radius, 10);
  EXPECT_EQ(makeGaussKernels(20, 5).fullSize.radius, 5);
  // A limit of 0 leaves the radius at 31, while the limit of 5 above cuts it. The next line shows
  // that a huge sigma stops at 100 even under a limit of 500.
  EXPECT_EQ(makeGaussKernels(10, 0).fullSize.radius, 31);
  EXPECT_EQ(makeGaussKernels(1e9, 500).fullSize.radius, 100);
}

TEST(GaussBlur, KeepsFullScaleImagesFlat) {
  TestProc proc;
  for (const int32_t format : kFormats) {
    for (const auto blur : {nad_ImageProc2_gaussBlur, nad_ImageProc2_pgaussBlur}) {
      for (const double sigma : {1e-16, 1.0, 3.0, 25.0, 1e9, HUGE_VAL}) {
        TestImage image(90, 80, format);
        image.fill(0xFF);
        ASSERT_EQ(blur(proc, image.get(), image.get(), sigma), NADREL_OK);
        for (const Channel& channel : channelsOf(*image)) {
          const auto [darkest, brightest] = std::ranges::minmax(channel.samples);
          EXPECT_EQ(darkest, brightest) << describe(*image) << ", sigma " << sigma;
          // The large kernel's taps may add up to a little less than one.
          EXPECT_GE(darkest, ((1 << 8 * channel.sampleBytes) - 1) * 0.996) << describe(*image) << ", sigma " << sigma;
        }
      }
    }
  }
}

TEST(PyramidBlur, SpreadsAnEdgeAsAGaussianDoesInEveryPlane) {
  constexpr Size kSize = {192, 136};
  constexpr double kSigma = 9;
  TestProcs procs;
  for (const int32_t format : {kFormatUint8, kFormatYuv420Semiplanar, kFormatYuv10b420Semiplanar}) {
    const TestImage edge = mapChannels({kSize.width, kSize.height, format}, kSize, [](const Channel& in, Size) {
      return in.generate([&](int64_t x, int64_t) { return x < in.width / 2 ? 0 : 250; });
    });
    const Operation blur = withSigma(nad_ImageProc2_pgaussBlur, kSigma);
    TestImage blurred = edge;
    ASSERT_EQ(blur(procs.serial, blurred.get(), edge.get()), NADREL_OK);
    for (const Channel& channel : channelsOf(*blurred)) {
      const double sigma = channel.isChroma ? kSigma / 2 : kSigma;
      for (int x = 0; x < channel.width; ++x) {
        // A step from 0 to 250 blurred by a Gaussian, with the edge between two pixels and each
        // pixel taken at its centre. In a channel 192 wide, columns 95 and 96 lie half a pixel on
        // either side of it, just below and just above 125.
        const double expected = 125 * std::erfc((channel.width / 2.0 - x - 0.5) / (sigma * std::sqrt(2)));
        // The five taps that stand for sigma 1.8 spread less than it would, so the edge stays slightly steeper.
        ASSERT_NEAR(channel(x, 20), expected, 16) << describe(*edge) << ", column " << x;
      }
    }
    expectResultAlsoInPlace(procs, blur, edge, blurred);
  }
}

TEST(PyramidBlur, HalvesWhileBothSidesHave33Pixels) {
  constexpr double kSigma = 8;
  TestProcs procs;
  for (const int32_t format : {kFormatUint8, kFormatUint1616}) {
    const TestImage source = TestImage::random(33, 71, format);
    TestImage half(17, 36, format);
    TestImage expected = source;
    ASSERT_EQ(nad_ImageProc2_resizeImageBilinear(procs.serial, half.get(), source.get()), NADREL_OK);
    // Variances add up, so the closing blur's 1.8 * 1.8 = 3.24 is taken off beforehand, and the
    // rest is halved for the half-size image: sqrt(64 - 3.24) / 2 is about 3.9. One halving is
    // enough, as 17 columns are fewer than 33.
    ASSERT_EQ(nad_ImageProc2_gaussBlur(procs.serial, half.get(), half.get(), std::sqrt(kSigma * kSigma - 3.24) / 2),
              NADREL_OK);
    ASSERT_EQ(nad_ImageProc2_resizeImageBilinear(procs.serial, expected.get(), half.get()), NADREL_OK);
    ASSERT_EQ(nad_ImageProc2_gaussBlur(procs.serial, expected.get(), expected.get(), 1.8), NADREL_OK);
    expectResult(procs, withSigma(nad_ImageProc2_pgaussBlur, kSigma), source, expected);
  }
}

TEST(GaussBlur, ChecksItsArguments) {
  for (const auto blur :
       {nad_ImageProc2_gaussBlur, nad_ImageProc2_pgaussBlur, nad_ImageProc2_filterGaussianBlur7x7_uint8}) {
    expectNullsAreRefused(withSigma(blur, 1));
    for (const double sigma : {0.0, std::nan("")}) {
      EXPECT_EQ(resultFor(withSigma(blur, sigma), {4, 4}, kFormatUint8, {4, 4}, kFormatUint8), NADREL_ERROR_PARAM);
    }
    // A tiny sigma is still positive and therefore accepted, unlike 0 and NaN.
    EXPECT_EQ(resultFor(withSigma(blur, 1e-16), {4, 4}, kFormatUint8, {4, 4}, kFormatUint8), NADREL_OK);
    EXPECT_EQ(resultFor(withSigma(blur, 1), {5, 4}, kFormatUint8, {4, 4}, kFormatUint8), NADREL_ERROR_PARAM);
    EXPECT_EQ(resultFor(withSigma(blur, 1), {0, 4}, kFormatUint8, {0, 4}, kFormatUint8), NADREL_OK);
  }
  const Operation blur = withSigma(nad_ImageProc2_gaussBlur, 3);
  EXPECT_EQ(resultFor(blur, {4, 4}, kFormatUint8, {4, 4}, kFormatUint16), NADREL_ERROR_PARAM);
  // The plain blur refuses this 10-bit format, although the pyramid blur takes it in the edge test
  // above.
  EXPECT_EQ(resultFor(blur, {4, 4}, kFormatYuv10b420Semiplanar, {4, 4}, kFormatYuv10b420Semiplanar),
            NADREL_ERROR_UNSUPPORTED);
  EXPECT_EQ(resultFor(withSigma(nad_ImageProc2_pgaussBlur, 3), {4, 4}, kFormatInt32, {4, 4}, kFormatInt32),
            NADREL_ERROR_UNSUPPORTED);
}

}  // namespace
}  // namespace nadrel
