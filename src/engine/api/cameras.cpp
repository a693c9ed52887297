/*
 * Fits a camera's calibration to a cropped input and keeps the table from camera ids to lens
 * slots. applyCrop changes the view angle by which orderByViewAngle sorts, so the order of these
 * two calls matters. It also works in place: a second run would crop the cropped values again.
 */
#include "engine/api/cameras.h"

#include <algorithm>
#include <cmath>

#include "runtime/math/arm_integer.h"
#include "runtime/math/raw_double.h"

namespace nadrel {

void nadrel_MovieStabilizer_PerCamera::applyCrop() {
  const double diagonalShare = std::hypot(crop.across, crop.aspect * crop.down) / std::hypot(1.0, crop.aspect);
  const std::array shareByAngleType = {crop.across, crop.down, diagonalShare};
  // The share applies to the tangent of half the angle, not to the angle: 90 degrees at a share of
  // 0.5 become about 53.1.
  const double halfTangent = nad_RawDouble_tan(viewAngle * kPi / 360) * shareByAngleType[viewAngleType];
  viewAngle = nad_RawDouble_atan(halfTangent) * 360 / kPi;

  // The rows cut off at the top are read out before the input's first one.
  const auto skew = static_cast<double>(rollingShutterSkew);
  // Assumes a centred crop. With `down` 0.8 and a skew of 20,000,000, the offset grows by
  // 2,000,000 and the skew becomes 16,000,000.
  imageTimestampOffset = wrappingAdd(imageTimestampOffset, saturatingCast<int64_t>((1 - crop.down) * skew * 0.5));
  rollingShutterSkew = saturatingCast<int64_t>(crop.down * skew);

  for (size_t power = 2; power < distortion.size(); power += 2) {
    distortion[power] *= std::pow(diagonalShare, static_cast<double>(power));
  }

  // Only a lens shift is measured in pixels.
  if (oisMode == NADREL_MOVIE_STABILIZER_OIS_LENS_SHIFT) {
    hallCoefficients.x *= crop.scale;
    hallCoefficients.y *= crop.scale;
  }
}

std::optional<int32_t> CameraSet::slotOf(int32_t cameraId) const {
  for (int32_t slot = 0; slot < count_; ++slot) {
    if (ids_[slot] == cameraId) return slot;
  }
  return std::nullopt;
}

std::optional<int32_t> CameraSet::add(int32_t cameraId) {
  if (count_ == kMaxLensSlots) return std::nullopt;
  ids_[count_] = cameraId;
  return count_++;
}

void CameraSet::orderByViewAngle() {
  const int32_t currentId = ids_[currentSlot()];
  for (int32_t slot = 0; slot + 1 < count_; ++slot) {
    int32_t widest = slot;
    for (int32_t other = slot + 1; other < count_; ++other) {
      if (cameras_[other].viewAngle > cameras_[widest].viewAngle) widest = other;
    }
    std::swap(cameras_[slot], cameras_[widest]);
    std::swap(ids_[slot], ids_[widest]);
  }
  // Sorting may have moved the current camera, so it is looked up again by its id.
  select(slotOf(currentId).value_or(0));
}

}  // namespace nadrel
