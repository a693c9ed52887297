#include "imageproc/plane_walk.h"

namespace nadrel {
namespace {

NAD_NODISCARD nad_Result selectPlane(nad_Image& view, const nad_Image& image, int index, int planeCount) {
  if (planeCount == 1) {
    view = wrapPlane(image.planes[0], image.width, image.height, image.pitches[0], image.format);
  } else {
    const auto initChroma = planeCount == 2 ? nad_Image_initSubImageUV
                            : index == 1    ? nad_Image_initSubImageU
                                            : nad_Image_initSubImageV;
    NAD_TRY((index == 0 ? nad_Image_initSubImageY : initChroma)(&view, &image, 0, 0, image.width, image.height));
  }
  return view.planes[0] ? NADREL_OK : NADREL_ERROR_PARAM;
}

}  // namespace

nad_Result selectPlanePair(PlanePair& pair, const nad_Image& destination, const nad_Image& source, int index) {
  const int planeCount = formatInfo(destination.format).layout.planeCount();
  pair.isChroma = index > 0;
  NAD_TRY(selectPlane(pair.destination, destination, index, planeCount));
  return selectPlane(pair.source, source, index, planeCount);
}

bool sharePlane(const nad_Image& destination, const nad_Image& source) {
  for (int index = 0; index < formatInfo(destination.format).layout.planeCount(); ++index) {
    if (destination.planes[index] == source.planes[index]) return true;
  }
  return false;
}

}  // namespace nadrel
