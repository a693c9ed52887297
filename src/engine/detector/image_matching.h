// What the detectors that look at images share: reducing frames, keeping them and setting up a block matcher.
#pragma once

#include <optional>

#include "motion/camera_rotation.h"
#include "motion/quaternion.h"
#include "mvdetect/detector/detector.h"
#include "mvdetect/reduce/reducer.h"
#include "render/resample/renderer_switch.h"
#include "runtime/container/ring.h"

namespace nadrel {

inline constexpr int32_t kAccuracyLevels = 9;
inline constexpr int32_t kMatcherFeaturePoints = 128;
/// The frames that a block matcher fits at once, unless its detector wants more.
inline constexpr int32_t kMatcherWindow = 3;

/// What an accuracy level means to a detector.
struct MatchingAccuracy {
  int32_t longerSide;  ///< Frames are reduced to this many pixels or somewhat more (far more beyond 35 times it).
  double reliabilitySensitivity;
};

using AccuracyTable = std::array<MatchingAccuracy, kAccuracyLevels>;

inline constexpr AccuracyTable kGyroscopeAccuracies = {
    {{160, 0.2}, {160, 0.2}, {160, 0.2}, {320, 0.3}, {320, 0.3}, {320, 0.3}, {640, 0.6}, {640, 0.6}, {640, 0.6}}};
inline constexpr AccuracyTable kImageOnlyAccuracies = {
    {{80, 0.2}, {80, 0.2}, {80, 0.2}, {160, 0.2}, {160, 0.2}, {160, 0.2}, {320, 0.3}, {320, 0.3}, {640, 0.6}}};

/// The size at which frames are matched.
struct ReducedSize {
  int32_t ratio;
  int32_t width;
  int32_t height;

  Point2d center() const { return imageCenter(width, height); }
};

/// Nothing for an unknown accuracy. A frame too large for the reducer's ratios is reduced by the largest that it has.
std::optional<ReducedSize> reducedSizeOf(int32_t width, int32_t height, const AccuracyTable& table, uint32_t accuracy);

/// Prepares `reducer` for frames of the given size. NADREL_ERROR_PARAM where reducedSizeOf gives nothing.
NAD_NODISCARD nad_Result initReducer(nad_MvecDetectMulti2_Shrink& reducer, ReducedSize& size, int32_t width,
                                     int32_t height, const AccuracyTable& table, uint32_t accuracy);

/// The bytes of a UINT8 image.
uint32_t lumaBytes(int32_t width, int32_t height);

/// Gives a constructed image UINT8 pixels of its own, all `value`.
NAD_NODISCARD nad_Result initLuma(nad_Image& image, int32_t width, int32_t height, uint8_t value = 0);

/// Frees the pixels of an image, which stays constructed.
NAD_NODISCARD nad_Result recycleImage(nad_Image& image);

/// NADREL_ERROR_PARAM unless `frame` is a UINT8 image of the size of `like`; NADREL_ERROR_STATE if that has no pixels.
NAD_NODISCARD nad_Result checkLuma(const nad_Image* frame, const nad_Image& like);

/// For each of `images`; the first failure is returned.
///@{
NAD_NODISCARD nad_Result constructImages(std::span<nad_Image> images, nad_Heap2* heap);
NAD_NODISCARD nad_Result destructImages(std::span<nad_Image> images);
///@}

/// Replaces the ring by one of `count` black images.
NAD_NODISCARD nad_Result initImageRing(Ring<nad_Image>& ring, nad_Heap2* heap, int32_t count, const ReducedSize& size);
NAD_NODISCARD nad_Result recycleImageRing(Ring<nad_Image>& ring, nad_Heap2* heap);

/// The grid renderer for UINT8 images of one size: its heap bytes, and its init.
///@{
uint32_t lumaRendererBytes(int32_t width, int32_t height);
NAD_NODISCARD nad_Result initLumaRenderer(nad_RendererX& renderer, int32_t width, int32_t height);
///@}

/// The heap bytes of a matcher of kMatcherWindow frames.
uint32_t matcherBytes(const ReducedSize& size);

/// The settings in which the detectors' matchers differ.
struct MatcherSettings {
  double reliabilitySensitivity;
  int32_t featureWindow;
  bool simpleSad;  ///< Compare blocks without removing their difference in brightness.
};

/// Sets a matcher up to fit a homography between adjacent frames that are already reduced.
NAD_NODISCARD nad_Result configureMatcher(nad_MvecDetectMulti2& matcher, const MatcherSettings& settings);

/// Gives the matcher the view angle of a full frame of `width` pixels.
NAD_NODISCARD nad_Result setMatcherViewAngle(nad_MvecDetectMulti2& matcher, int32_t width, double focalLength);

/// Keeps the finest layer's fit of the next frame near its seed: within a 32nd of `width` and `height`, for the
/// translation. The first frame fills the whole window, so all its images are restrained.
NAD_NODISCARD nad_Result restrainMatcher(nad_MvecDetectMulti2& matcher, double width, double height, bool isFirstFrame);

/// The same motion in coordinates that are `factor` times as large.
inline nad_Mvec8Real inScaledPixels(const nad_Mvec8Real& motion, double factor) {
  return toMvec(toPixelSpace(motion.m, factor));
}

/// The inverse of inScaledPixels.
inline nad_Mvec8Real inReducedPixels(const nad_Mvec8Real& motion, double ratio) {
  return toMvec(toCameraSpace(motion.m, ratio));
}

/// The camera rotation nearest to `motion`, for a camera whose optical axis goes through `center`.
nad_Mvec8Real nearestRotation(const nad_Mvec8Real& motion, Point2d center, double focalLength);

/// Writes the rotation vector of `rotation`.
NAD_NODISCARD nad_Result writeRotationAngles(const nad_Quaternion& rotation, double* x, double* y, double* z);

}  // namespace nadrel
