/*
 * Scales images plane by plane, either by averaging 2 x 2 blocks or by bilinear interpolation.
 * resize checks the images, chooses one method for the whole image, and has forEachPlane look up
 * each plane's format in kResizers, which holds both methods for each one-plane format. The size
 * queries read the same table, so a format's buffer allowance and its code are kept in one entry.
 */
#include "imageproc/resize.h"

#include <array>
#include <cstdlib>

#include "imageproc/bilinear.h"
#include "imageproc/halve.h"
#include "imageproc/heap_need.h"
#include "imageproc/plane_walk.h"

namespace nadrel {
namespace {

// More bands than workers, so that a worker that finishes early finds more to do.
constexpr int32_t kHalvingBandsPerWorker = 5;

template <typename Sample, int kChannels>
NAD_NODISCARD nad_Result resizeToHalf(const nad_ImageProc2& proc, const PlanePair& planes) {
  const int32_t height = planes.destination.height;
  // Capped at the height so that no band is empty: 3 rows with 4 workers make 3 bands, not 20.
  const int32_t bandCount = std::min(kHalvingBandsPerWorker * nad_Pel_getNumberOfWorkers(proc.pel), height);
  return forEachBand(proc.pel, height, bandCount, [&](Band rows, int32_t) {
    halveBothSides<Sample, kChannels>(PlaneView<Sample>(planes.destination), PlaneView<const Sample>(planes.source),
                                      rows);
  });
}

/// How a one-plane format is resized.
struct PlaneResizer {
  int32_t format;
  uint32_t bufferBytesPerColumn;  ///< What the size queries allow for the two rows of one bilinear band.
  nad_Result (*halve)(const nad_ImageProc2&, const PlanePair&);
  nad_Result (*interpolate)(const nad_ImageProc2&, const PlanePair&);
};

template <typename Sample, int kChannels>
constexpr PlaneResizer resizerFor(int32_t format, uint32_t bufferBytesPerColumn) {
  return {format, bufferBytesPerColumn, resizeToHalf<Sample, kChannels>, resizeBilinear<Sample, kChannels>};
}

constexpr std::array kResizers = {
    resizerFor<uint8_t, 1>(kFormatUint8, 2),      resizerFor<uint16_t, 1>(kFormatUint16, 4),
    resizerFor<int32_t, 1>(kFormatInt32, 16),     resizerFor<uint8_t, 2>(kFormatUint88, 8),
    resizerFor<uint16_t, 2>(kFormatUint1616, 16), resizerFor<uint8_t, 3>(kFormatRgb888, 6),
};

const PlaneResizer* findResizer(int32_t format) {
  const auto* found = std::ranges::find(kResizers, format, &PlaneResizer::format);
  return found == kResizers.end() ? nullptr : found;
}

// Each plane of a family listed here needs its one-plane format in kResizers, because resize uses
// the entry without a null check.
bool isResizable(int32_t format) {
  using enum FormatFamily;
  return findResizer(format) ||
         isInFamily(format, kYuv420Planar, kYuv420Semiplanar, kYvu420Semiplanar, kYuv10b420Semiplanar);
}

// Widened to 64 bits so that the subtraction cannot overflow. A source width of 101 accepts 49 to
// 51.
bool isAboutHalf(const nad_Image& destination, const nad_Image& source) {
  return std::abs(int64_t{destination.width} - source.width / 2) <= 1 &&
         std::abs(int64_t{destination.height} - source.height / 2) <= 1;
}

enum class Halving { kNever, kWherePossible };

NAD_NODISCARD nad_Result resize(const nad_ImageProc2* proc, nad_Image* destination, const nad_Image* source,
                                Halving halving) {
  if (!proc || !destination || !source) return NADREL_ERROR_PARAM;
  if (destination->format != source->format) return NADREL_ERROR_UNSUPPORTED;
  // Has to precede the isResizable test, which would refuse formats that can still be copied.
  if (haveSameSize(*destination, *source)) return nad_Image_copy(destination, source);
  if (!isResizable(source->format)) return NADREL_ERROR_UNSUPPORTED;
  // Rows written early would be read again later.
  if (overlap(*destination, *source)) return NADREL_ERROR_PARAM;

  // Decided once from the full image, so luma and chroma use the same method. Chroma may then be a
  // pixel off half: widths 102 to 52 give chroma 51 to 26, which is 25 blocks and one column made
  // from the source's last.
  const bool halves = halving == Halving::kWherePossible && isAboutHalf(*destination, *source);
  return forEachPlane(*destination, *source, [&](const PlanePair& planes) {
    const PlaneResizer& resizer = *findResizer(planes.source.format);
    return (halves ? resizer.halve : resizer.interpolate)(*proc, planes);
  });
}

// `format` must have an entry in kResizers. Each band is allowed two rows, so 1000 columns of
// UINT8 count 2000 bytes per band.
uint32_t planeNeed(int32_t width, int32_t format) {
  const uint32_t bandCount = kBilinearBandsPerWorker * nad_Syscall_getNumberOfProcessors(nullptr);
  return sumOfNeeds({toNeed(int64_t{findResizer(format)->bufferBytesPerColumn} * width * bandCount), kHeapMargin});
}

}  // namespace

nad_Result nad_ImageProc2_resizeImage(nad_ImageProc2* proc, nad_Image* destination, const nad_Image* source) {
  return resize(proc, destination, source, Halving::kWherePossible);
}

nad_Result nad_ImageProc2_resizeImageBilinear(nad_ImageProc2* proc, nad_Image* destination, const nad_Image* source) {
  return resize(proc, destination, source, Halving::kNever);
}

// Multi-plane formats need no case here: their planes have formats from the table, at this width
// or half of it.
uint32_t nad_ImageProc2_getBufferSizeForResizeImage(int32_t width, int32_t /*height*/) {
  uint32_t need = 0;
  for (const PlaneResizer& resizer : kResizers) need = largestNeed({need, planeNeed(width, resizer.format)});
  return sumOfNeeds({need, kHeapMargin});
}

uint32_t nad_ImageProc2_getBufferSizeWithFormatForResizeImage(int32_t width, int32_t /*height*/, int32_t format) {
  switch (format) {
    case kFormatYuv420Planar:
      return planeNeed(width, kFormatUint8);
    case kFormatYuv420Semiplanar:
    case kFormatYvu420Semiplanar:
      // The larger need and not the sum, because planes are resized one after another. Chroma
      // decides: at width 1920 luma takes 2 x 1920 = 3840 bytes per band and chroma 8 x 960 =
      // 7680.
      return largestNeed({planeNeed(width, kFormatUint8), planeNeed(width / 2, kFormatUint88)});
    case kFormatYuv10b420Semiplanar:
    case kFormatYvu10b420Semiplanar:
      return largestNeed({planeNeed(width, kFormatUint16), planeNeed(width / 2, kFormatUint1616)});
    default:
      // The lookup comes first because planeNeed dereferences its result.
      return findResizer(format) ? planeNeed(width, format) : kInvalidBufferSize;
  }
}

}  // namespace nadrel
