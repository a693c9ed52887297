/*
 * Blurs images plane by plane, with a 7x7 filter for a small sigma and otherwise with a
 * fixed-point kernel applied along rows and then columns. The pyramid variant shrinks the image,
 * blurs the smaller one by recursion, enlarges it and finishes with the small filter, so that its
 * cost stays bounded for a large sigma. The size functions mirror these paths: needs that exclude
 * each other are compared, and needs held together are added. A change to what a path allocates
 * must be repeated there.
 */
#include "imageproc/gauss_blur.h"

#include <limits>

#include "image/descriptor/scoped_image.h"
#include "imageproc/gauss_kernel.h"
#include "imageproc/gaussian7x7.h"
#include "imageproc/heap_need.h"
#include "imageproc/resize.h"
#include "imageproc/sample_sum.h"
#include "imageproc/transposing_pass.h"
#include "runtime/math/raw_double.h"
#include "runtime/math/rounding.h"

namespace nadrel {
namespace {

constexpr double kMinSigma = 1e-16;
constexpr double kSmallKernelSigma = 1.8;  ///< The largest sigma for the 7x7 filter.
// The square of kSmallKernelSigma, so the two must change together.
constexpr double kSmallKernelVariance = 3.24;
// A smaller side of 33 is halved to 17, while one of 32 ends the pyramid and is blurred directly.
constexpr int32_t kMinSideToHalve = 33;

/// A row filter for filterSeparably, which drops `kShift` bits of the weighted sum.
template <typename InputSample, typename OutputSample, int kChannelCount, int kShift>
struct GaussRowFilter {
  using Input = InputSample;
  using Output = OutputSample;
  static constexpr int kChannels = kChannelCount;

  // Not owned: the kernel must outlive the filter.
  const GaussKernel* kernel;

  // Filters the pixels [columns.begin, columns.end) of a row; the buffers limit them to
  // kSegmentWidth. Only a segment with fewer than `radius` pixels on one side is copied, with the
  // edge pixel repeated. With radius 3 and a segment that starts at 0, positions -3 to -1 all read
  // pixel 0, and `centre` then points past these three copies. Other segments are read straight
  // from the row.
  void operator()(Output* out, const Input* row, int32_t width, Band columns) const {
    const int32_t radius = kernel->radius;
    std::array<Input, (kSegmentWidth + 2 * GaussKernel::kMaxRadius) * kChannels> padded;
    const Input* centre = row + ptrdiff_t{columns.begin} * kChannels;
    if (columns.begin < radius || width - columns.end < radius) {
      Input* next = padded.data();
      for (ptrdiff_t x = columns.begin - radius; x < columns.end + radius; ++x) {
        next = std::copy_n(row + std::clamp<ptrdiff_t>(x, 0, width - 1) * kChannels, kChannels, next);
      }
      centre = padded.data() + radius * kChannels;
    }
    convolve(out, centre, (columns.end - columns.begin) * kChannels);
  }

  void convolve(Output* __restrict out, const Input* centre, int32_t count) const {
    // The taps' total, and so a first pass's result, is less than 1% above full scale: the sums fit 32 unsigned bits.
    std::array<uint32_t, kSegmentWidth * kChannels> sums;
    for (int32_t i = 0; i < count; ++i) sums[i] = uint32_t{kernel->taps[0]} * centre[i];
    // The kernel is symmetric and stores one side, so each tap serves both neighbours at distance
    // k. With interleaved channels they lie k * kChannels samples away, which keeps the channels
    // apart.
    for (int32_t k = 1; k <= kernel->radius; ++k) {
      const uint32_t tap = kernel->taps[k];
      const Input* left = centre - k * kChannels;
      const Input* right = centre + k * kChannels;
      for (int32_t i = 0; i < count; ++i) sums[i] += tap * (left[i] + right[i]);
    }
    // Rounded taps can total slightly more than one, so a full-scale area could wrap to a dark
    // value without the limit.
    for (int32_t i = 0; i < count; ++i) {
      out[i] =
          static_cast<Output>(std::min<uint32_t>(shiftRounded<kShift>(sums[i]), std::numeric_limits<Output>::max()));
    }
  }
};

/// `kExtraBits` are the fraction bits kept between the two directions.
template <typename Sample, int kChannels, int kExtraBits>
NAD_NODISCARD nad_Result blurWithKernel(const nad_ImageProc2& proc, const PlanePair& planes,
                                        const GaussKernel& kernel) {
  using Between = SampleSum<Sample>;
  // The two shifts add up to twice kTapBits, which removes the scale of both sets of taps whatever
  // kExtraBits is. With 5 extra bits, a sample of 255 is about 8160 between the directions, and
  // the second pass drops these bits with its own. Changing one shift alone would change the
  // brightness.
  return filterSeparably(proc, planes,
                         GaussRowFilter<Sample, Between, kChannels, GaussKernel::kTapBits - kExtraBits>{&kernel},
                         GaussRowFilter<Between, Sample, kChannels, GaussKernel::kTapBits + kExtraBits>{&kernel});
}

/// How a one-plane format is blurred.
struct PlaneBlur {
  int32_t format;
  nad_Result (*withSmallKernel)(nad_ImageProc2*, nad_Image*, const nad_Image*, double sigma);
  nad_Result (*withLargeKernel)(const nad_ImageProc2&, const PlanePair&, const GaussKernel&);
};

// blur() uses the row found for a plane without a null check, so each plane format that passes the
// callers' checks needs a row here.
constexpr std::array<PlaneBlur, 4> kPlaneBlurs = {{
    {kFormatUint8, nad_ImageProc2_filterGaussianBlur7x7_uint8, blurWithKernel<uint8_t, 1, 5>},
    {kFormatUint16, nad_ImageProc2_filterGaussianBlur7x7_uint16, blurWithKernel<uint16_t, 1, 0>},
    {kFormatUint88, nad_ImageProc2_filterGaussianBlur7x7_uint88, blurWithKernel<uint8_t, 2, 0>},
    {kFormatUint1616, nad_ImageProc2_filterGaussianBlur7x7_uint1616, blurWithKernel<uint16_t, 2, 0>},
}};

const PlaneBlur* findPlaneBlur(int32_t format) {
  const auto* found = std::ranges::find(kPlaneBlurs, format, &PlaneBlur::format);
  return found == kPlaneBlurs.end() ? nullptr : found;
}

// The semi-planar formats have no row of their own, because forEachPlane splits them before the
// lookup.
bool isBlurrable(int32_t format) {
  return findPlaneBlur(format) || isOneOf(format, {kFormatYuv420Semiplanar, kFormatYvu420Semiplanar});
}

bool areValidArguments(const nad_ImageProc2* proc, const nad_Image* destination, const nad_Image* source,
                       double sigma) {
  // The pointers are tested before they are read. A sigma that is a NaN fails the last comparison
  // and is rejected too.
  return proc && destination && source && haveSameSize(*destination, *source) &&
         destination->format == source->format && sigma >= kMinSigma;
}

// Chroma planes have half the resolution, so a sigma of 3 luma pixels spans 1.5 chroma pixels.
double sigmaFor(const PlanePair& planes, double sigma) { return planes.isChroma ? sigma * 0.5 : sigma; }

NAD_NODISCARD nad_Result blur(nad_ImageProc2* proc, const nad_Image& destination, const nad_Image& source,
                              double sigma) {
  // The whole image's sigma decides for all its planes. At sigma 3 the chroma, with 1.5, still
  // takes the large-kernel path, which has a half-size kernel ready for it.
  if (sigma <= kSmallKernelSigma) {
    return forEachPlane(destination, source, [&](PlanePair planes) {
      return findPlaneBlur(planes.source.format)
          ->withSmallKernel(proc, &planes.destination, &planes.source, sigmaFor(planes, sigma));
    });
  }
  const GaussKernels kernels = makeGaussKernels(sigma, std::min(source.width, source.height) / 2);
  return forEachPlane(destination, source, [&](const PlanePair& planes) {
    return findPlaneBlur(planes.source.format)
        ->withLargeKernel(*proc, planes, planes.isChroma ? kernels.halfSize : kernels.fullSize);
  });
}

/// Variances add: the half-size image takes all but the share of the small kernel, which then also smooths away the
/// traces of enlarging.
NAD_NODISCARD nad_Result blurOnPyramid(nad_ImageProc2* proc, nad_Image destination, const nad_Image& source,
                                       double sigma) {
  // Ends the recursion. At sigma 5, a 640 x 480 plane goes on to 320 x 240 with sigma 2.33 and
  // then to 160 x 120 with 0.74, which the small filter handles.
  if (sigma <= kSmallKernelSigma || std::min(source.width, source.height) < kMinSideToHalve) {
    return blur(proc, destination, source, sigma);
  }
  ScopedImage half(proc->heap);
  // Odd sides round up, so 33 becomes 17. This level stays allocated while the smaller ones are
  // made, so their needs add up.
  NAD_TRY(half.allocate(source.width - source.width / 2, source.height - source.height / 2, source.format));
  NAD_TRY(nad_ImageProc2_resizeImageBilinear(proc, half.get(), &source));
  // The source is not read after the shrinking above, which is why one image can serve as both
  // source and destination here. The factor 0.5 converts the remaining sigma to pixels twice as
  // large.
  NAD_TRY(blurOnPyramid(proc, *half, *half, nad_RawDouble_sqrt(sigma * sigma - kSmallKernelVariance) * 0.5));
  NAD_TRY(nad_ImageProc2_resizeImageBilinear(proc, &destination, half.get()));
  // Exactly kSmallKernelSigma still passes the <= test in blur(), so this step takes the 7x7
  // filter.
  return blur(proc, destination, destination, kSmallKernelSigma);
}

/// The larger of the transposed plane, in `betweenFormat`, and the small kernel's workspace.
uint32_t planeNeed(int32_t width, int32_t height, int32_t format, int32_t betweenFormat) {
  // A given sigma takes only one of the two paths, so the larger need is enough.
  return largestNeed({imageNeed(height, width, betweenFormat),
                      nad_ImageProc2_getBufferSizeWithFormatForConvolution(width, height, format)});
}

}  // namespace

nad_Result nad_ImageProc2_gaussBlur(nad_ImageProc2* proc, nad_Image* destination, const nad_Image* source,
                                    double sigma) {
  if (!areValidArguments(proc, destination, source, sigma)) return NADREL_ERROR_PARAM;
  if (!isBlurrable(source->format)) return NADREL_ERROR_UNSUPPORTED;
  return blur(proc, *destination, *source, sigma);
}

nad_Result nad_ImageProc2_pgaussBlur(nad_ImageProc2* proc, nad_Image* destination, const nad_Image* source,
                                     double sigma) {
  if (!areValidArguments(proc, destination, source, sigma)) return NADREL_ERROR_PARAM;
  if (!isBlurrable(source->format) && !nad_Image_isYuv10b420Semiplanar(source->format)) return NADREL_ERROR_UNSUPPORTED;
  // Each plane gets a pyramid of its own, with sigma halved for chroma before the first level.
  return forEachPlane(*destination, *source, [&](const PlanePair& planes) {
    return blurOnPyramid(proc, planes.destination, planes.source, sigmaFor(planes, sigma));
  });
}

uint32_t nad_ImageProc2_getBufferSizeForGaussBlur(int32_t width, int32_t height) {
  // UINT1616 keeps two 32-bit sums a pixel between the directions, which no one-plane format holds.
  const uint32_t pairOfSumsNeed = timesNeed(2, imageNeed(height, width, kFormatInt32));
  return sumOfNeeds({largestNeed({largestImageNeed(height, width, {kFormatUint16, kFormatInt32}), pairOfSumsNeed,
                                  imageNeed(height / 2, width / 2, kFormatInt32),
                                  nad_ImageProc2_getBufferSizeForConvolution(width, height)}),
                     kHeapMargin});
}

uint32_t nad_ImageProc2_getBufferSizeWithFormatForGaussBlur(int32_t width, int32_t height, int32_t format) {
  if (width < 1 || height < 1) return kInvalidBufferSize;
  switch (format) {
    case kFormatUint8:
      return planeNeed(width, height, kFormatUint8, kFormatUint16);
    case kFormatUint16:
      return planeNeed(width, height, kFormatUint16, kFormatInt32);
    case kFormatYuv420Semiplanar:
    case kFormatYvu420Semiplanar:
      return largestNeed({planeNeed(width, height, kFormatUint8, kFormatUint16),
                          planeNeed(width / 2, height / 2, kFormatUint88, kFormatInt32)});
    default:
      return kInvalidBufferSize;
  }
}

uint32_t nad_ImageProc2_getBufferSizeForPgaussBlur(int32_t width, int32_t height) {
  // A step either resizes or blurs, so the larger need counts. The levels come on top because they
  // are held meanwhile; each has about a quarter of the previous one's area.
  return sumOfNeeds({largestNeed({nad_ImageProc2_getBufferSizeForResizeImage(width, height),
                                  nad_ImageProc2_getBufferSizeForGaussBlur(width, height)}),
                     timesNeed(2, largestImageNeed(width, height, {kFormatUint8, kFormatUint88, kFormatUint1616}))});
}

uint32_t nad_ImageProc2_getBufferSizeWithFormatForPgaussBlur(int32_t width, int32_t height, int32_t format) {
  const uint32_t stepNeed = largestNeed({nad_ImageProc2_getBufferSizeWithFormatForResizeImage(width, height, format),
                                         nad_ImageProc2_getBufferSizeWithFormatForGaussBlur(width, height, format)});
  // The levels and the current step use the heap at the same time, hence the sum.
  return sumOfNeeds({pyramidNeed(width, height, format), stepNeed});
}

}  // namespace nadrel
