// From the detector's measurements to the transforms that lay the earlier frames over the current one.

#include <algorithm>

#include "image/descriptor/plane_view.h"
#include "render/multiframe/stages.h"

namespace nadrel {
namespace {

void copyUpperBytes(PlaneView<uint8_t> dst, PlaneView<const uint16_t> src) {
  for (int32_t y = 0; y < src.height(); ++y)
    std::ranges::transform(src.rowSpan(y), dst.row(y),
                           [](uint16_t sample) { return static_cast<uint8_t>(sample >> 8); });
}

NAD_NODISCARD nad_Result detect(nad_FineRenderer& renderer, const nad_Image& src) {
  const bool isWide = renderer.layout.sampleFormat == kFormatUint16;
  if (isWide) copyUpperBytes(PlaneView<uint8_t>(renderer.detectorLuma), PlaneView<const uint16_t>(src));
  NAD_TRY(nad_MvecDetectMulti2_setFeatPntRect(&renderer.detector, &renderer.workRect));
  NAD_TRY(nad_MvecDetectMulti2_addImage(&renderer.detector, isWide ? &renderer.detectorLuma : &src));
  return nad_MvecDetectMulti2_getReliability(&renderer.detector, &renderer.reliability);
}

/// The detector refits its whole window with every frame, so its entries replace those measured before.
NAD_NODISCARD nad_Result advanceHistory(nad_FineRenderer& renderer) {
  auto& history = renderer.motionHistory;
  std::shift_right(history.begin(), history.end(), 1);
  history.front() = kIdentityMvec;
  if (!hasReliableMotion(renderer)) return NADREL_OK;
  for (int32_t age = 0; age < renderer.detectorImageCount - 1; ++age)
    NAD_TRY(nad_MvecDetectMulti2_outputPreviousMvec8RealBetweenAdjacentFrames(&renderer.detector, &history[age], age));
  return NADREL_OK;
}

NAD_NODISCARD nad_Result setChannelTransforms(nad_FineRenderer& renderer) {
  nad_Mvec8Real toEarlier = kIdentityMvec;
  for (int32_t age = 1; age < renderer.frameCount; ++age) {
    if (hasReliableMotion(renderer)) {
      nad_Mvec8Real stepBack = {};
      NAD_TRY(nad_Mvec8Real_inv(&stepBack, &renderer.motionHistory[age - 1]));
      toEarlier = stepBack * toEarlier;
    }
    for (auto& channel : renderer.channels) NAD_TRY(nad_FineRenderer_Channel_setMvec8Real(&channel, &toEarlier, age));
  }
  return NADREL_OK;
}

Point2d originOf(const nad_Rect& rect) { return {static_cast<double>(rect.left), static_cast<double>(rect.top)}; }

/// The stage remembers the last frame by the pixels of its work image, which need not start where this one does.
NAD_NODISCARD nad_Result setSuperResolutionMotion(nad_FineRenderer& renderer) {
  const nad_Mvec8Real fromPreviousWorkImage =
      translationMvec(-originOf(renderer.workRect)) *
      (renderer.motionHistory.front() * translationMvec(originOf(renderer.previousWorkRect)));
  nad_Mvec8Real motion = fromPreviousWorkImage;
  NAD_TRY(nad_Mvec8Real_inv(&motion, &motion));
  return nad_FineRenderer_SR_setMvec8Real(&renderer.superResolution, &motion);
}

}  // namespace

nad_Result nad_FineRenderer_estimateMotionItem(nad_FineRenderer* renderer, const nad_Image* src) {
  NAD_TRY(detect(*renderer, *src));
  NAD_TRY(advanceHistory(*renderer));
  NAD_TRY(setChannelTransforms(*renderer));
  return setSuperResolutionMotion(*renderer);
}

}  // namespace nadrel
