/*
 * Picks matching planes out of two images and tells whether images share memory. selectPlanePair
 * turns each plane into an image of its own, so that an operation written for one plane can serve
 * multi-plane formats. overlap works on address ranges instead and compares every plane with every
 * other.
 */
#include "imageproc/plane_walk.h"

namespace nadrel {
namespace {

/// The addresses from the lowest byte of a plane's rows to just past the highest, whichever way its pitch runs.
struct AddressRange {
  uintptr_t begin = 0;
  uintptr_t end = 0;
};

// A negative pitch puts the last row lowest: 3 rows of 60 bytes at address 1000 with pitch -64
// span 872 to 1060. Padding between rows counts as part of the range. A plane without memory or
// pixels gives 0 to 0, which overlaps nothing.
AddressRange addressesOf(const nad_Image& image, int plane) {
  const PlaneLayout& layout = formatInfo(image.format).layout.planes[plane];
  const int64_t rows = layout.rows(image.height);
  const int64_t rowBytes = layout.rowBytes(image.width);
  if (!image.planes[plane] || rows < 1 || rowBytes < 1) return {};
  const auto first = reinterpret_cast<uintptr_t>(image.planes[plane]);
  const uintptr_t last = first + static_cast<uintptr_t>((rows - 1) * image.pitches[plane]);
  return {std::min(first, last), std::max(first, last) + static_cast<uintptr_t>(rowBytes)};
}

NAD_NODISCARD nad_Result selectPlane(nad_Image& view, const nad_Image& image, int index, int planeCount) {
  if (planeCount == 1) {
    view = wrapPlane(image.planes[0], image.width, image.height, image.pitches[0], image.format);
  } else {
    const auto initChroma = planeCount == 2 ? nad_Image_initSubImageUV
                            : index == 1    ? nad_Image_initSubImageU
                                            : nad_Image_initSubImageV;
    NAD_TRY((index == 0 ? nad_Image_initSubImageY : initChroma)(&view, &image, 0, 0, image.width, image.height));
  }
  // Catches a null plane for each way of making the view.
  return view.planes[0] ? NADREL_OK : NADREL_ERROR_PARAM;
}

}  // namespace

nad_Result selectPlanePair(PlanePair& pair, const nad_Image& destination, const nad_Image& source, int index) {
  const int planeCount = formatInfo(destination.format).layout.planeCount();
  pair.isChroma = index > 0;
  NAD_TRY(selectPlane(pair.destination, destination, index, planeCount));
  return selectPlane(pair.source, source, index, planeCount);
}

// Compares first addresses only, so planes that overlap at an offset do not count.
bool sharePlane(const nad_Image& destination, const nad_Image& source) {
  for (int index = 0; index < formatInfo(destination.format).layout.planeCount(); ++index) {
    if (destination.planes[index] == source.planes[index]) return true;
  }
  return false;
}

bool overlap(const nad_Image& first, const nad_Image& second) {
  for (int i = 0; i < kMaxPlanes; ++i) {
    const AddressRange one = addressesOf(first, i);
    for (int j = 0; j < kMaxPlanes; ++j) {
      const AddressRange other = addressesOf(second, j);
      if (one.begin < other.end && other.begin < one.end) return true;
    }
  }
  return false;
}

}  // namespace nadrel
