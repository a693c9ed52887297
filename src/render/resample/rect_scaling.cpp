#include "render/resample/rect_scaling.h"

#include "runtime/math/fixed_point.h"

namespace nadrel {
namespace {

/// One axis of the caller's rectangle in the plane's coordinates. The sample offset enters as a share of a destination
/// pixel, of which there are `pixels`, and leaves as a share of a source pixel.
SourceSpan toPlane(double begin, double end, int32_t pixels, double offset, double scale, double sampleOffset) {
  const auto convert = [&](double edge) -> int64_t {
    return roundToInt32(
        scale * (edge - kPhaseCount * offset + sampleOffset * (end - begin) / pixels - sampleOffset * kPhaseCount));
  };
  return {convert(begin), convert(end) - convert(begin)};
}

}  // namespace

nad_Result nad_FineRenderer_Interpolator_processWithRect(const nad_FineRenderer_Interpolator* interpolator,
                                                         nad_Image* dst, const nad_Image* src, const nad_Rect* rect,
                                                         int32_t offsetX, int32_t offsetY) {
  if (!interpolator->taps1d) return NADREL_ERROR_STATE;
  if (interpolator->algorithm > kInterpolationLanczos) return NADREL_ERROR_UNSUPPORTED;
  if (isEmpty(*dst)) return NADREL_OK;
  if (isEmpty(*src)) return NADREL_ERROR_PARAM;

  const RectScaling scaling = {
      *interpolator, *dst, *src,
      toPlane(rect->left, rect->right, dst->width, offsetX, interpolator->scaleX, interpolator->sampleOffsetX),
      toPlane(rect->top, rect->bottom, dst->height, offsetY, interpolator->scaleY, interpolator->sampleOffsetY)};
  return interpolator->sampleFormat == kFormatUint8 ? scaleRectUint8(scaling) : scaleRectUint16(scaling);
}

}  // namespace nadrel
