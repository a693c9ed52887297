/*
 * Reduces frames, keeps the reduced images and sets up the block matchers that compare them. The
 * starting point is a ReducedSize, which reducedSizeOf derives from the frame size and an accuracy
 * level; the image rings and the matcher's byte count are based on it. A function that meets an
 * error returns at once and does not undo its earlier steps. The matcher functions supply profile,
 * view angle and tolerances, and nearestRotation turns a fitted motion into one that a pure camera
 * rotation can cause.
 */
#include "engine/detector/image_matching.h"

#include <algorithm>
#include <cmath>

#include "image/convert/clear.h"
#include "mvdetect/detector/matching_profile.h"
#include "runtime/object.h"

namespace nadrel {
namespace {

constexpr double kScaleTolerance = 1.0;
constexpr double kShearTolerance = 0.1;
constexpr double kTranslationDivisor = 32;

}  // namespace

// The longer side decides. A 1920x1080 frame at a level with a longer side of 160 asks for 1920 /
// 160 = 12; if the reducer recommends 12 too, the result is 160x90. The divisions round down, so a
// frame smaller than the table's size gives 0, which the clamp lifts to 1.
std::optional<ReducedSize> reducedSizeOf(int32_t width, int32_t height, const AccuracyTable& table, uint32_t accuracy) {
  if (accuracy >= table.size()) return std::nullopt;
  // A frame too large for the reducer's largest ratio is matched somewhat larger than the table wants.
  const int32_t wanted =
      std::clamp(std::max(width, height) / table[accuracy].longerSide, 1, nad_MvecDetectMulti2_Shrink::kMaxRatio);
  int32_t ratio = 0;
  if (nad_MvecDetectMulti2_Shrink_getRecommendedShrinkRatio(&ratio, wanted) != NADREL_OK) return std::nullopt;
  return ReducedSize{ratio, width / ratio, height / ratio};
}

nad_Result initReducer(nad_MvecDetectMulti2_Shrink& reducer, ReducedSize& size, int32_t width, int32_t height,
                       const AccuracyTable& table, uint32_t accuracy) {
  const std::optional<ReducedSize> reduced = reducedSizeOf(width, height, table, accuracy);
  if (!reduced) return NADREL_ERROR_PARAM;
  // Written before the reducer's own calls, so `size` may have changed even though this function
  // fails.
  size = *reduced;
  NAD_TRY(nad_MvecDetectMulti2_Shrink_setMultistageShrinkActivated(&reducer, 1));
  return nad_MvecDetectMulti2_Shrink_init(&reducer, width, height, size.ratio);
}

uint32_t lumaBytes(int32_t width, int32_t height) {
  return nad_Image_getSize(width, height, kFormatUint8, NADREL_IMAGE_SIZE_ALL);
}

nad_Result initLuma(nad_Image& image, int32_t width, int32_t height, uint8_t value) {
  NAD_TRY(nad_Image_init(&image, width, height, nullptr, kFormatUint8));
  return nad_ImageUint8_clear(&image, value);
}

nad_Result recycleImage(nad_Image& image) { return reconstruct(&image, nad_destruct_Image, nad_construct_Image); }

nad_Result checkLuma(const nad_Image* frame, const nad_Image& like) {
  // The reference is tested first: while it has no pixels, even a null frame gives
  // NADREL_ERROR_STATE.
  if (!like.planes[0]) return NADREL_ERROR_STATE;
  return frame && frame->format == kFormatUint8 && haveSameSize(*frame, like) ? NADREL_OK : NADREL_ERROR_PARAM;
}

nad_Result constructImages(std::span<nad_Image> images, nad_Heap2* heap) {
  for (nad_Image& image : images) NAD_TRY(nad_construct_Image(&image, heap));
  return NADREL_OK;
}

nad_Result destructImages(std::span<nad_Image> images) {
  for (nad_Image& image : images) NAD_TRY(nad_destruct_Image(&image));
  return NADREL_OK;
}

nad_Result initImageRing(Ring<nad_Image>& ring, nad_Heap2* heap, int32_t count, const ReducedSize& size) {
  NAD_TRY(recycleImageRing(ring, heap));
  NAD_TRY(ring.init(heap, count));
  NAD_TRY(constructImages(ring.storage(), heap));
  for (nad_Image& image : ring.storage()) NAD_TRY(initLuma(image, size.width, size.height));
  return NADREL_OK;
}

nad_Result recycleImageRing(Ring<nad_Image>& ring, nad_Heap2* heap) {
  // The images live in the ring's storage, so they must be destructed before the ring gives it up.
  NAD_TRY(destructImages(ring.storage()));
  ring.recycle(heap);
  return NADREL_OK;
}

uint32_t lumaRendererBytes(int32_t width, int32_t height) {
  return nad_RendererX_getBufferSize(width, height, width, height, kFormatUint8, kRendererVersionGrid);
}

nad_Result initLumaRenderer(nad_RendererX& renderer, int32_t width, int32_t height) {
  NAD_TRY(nad_RendererX_setVersion(&renderer, kRendererVersionGrid));
  return nad_RendererX_init(&renderer, width, height, width, height, kFormatUint8);
}

uint32_t matcherBytes(const ReducedSize& size) {
  return nad_MvecDetectMulti2_getBufferSize(size.width, size.height, kMatcherWindow, 1, kMatcherFeaturePoints);
}

nad_Result configureMatcher(nad_MvecDetectMulti2& matcher, const MatcherSettings& settings) {
  NAD_TRY(
      setAdjacentFrameProfile(&matcher, {settings.reliabilitySensitivity, settings.featureWindow, settings.simpleSad}));
  return nad_MvecDetectMulti2_setDof(&matcher, kDofProjective);
}

nad_Result setMatcherViewAngle(nad_MvecDetectMulti2& matcher, int32_t width, double focalLength) {
  // Half the width over the focal length is the tangent of half the angle: a width of 1920 and a
  // focal length of 960 give 2 * atan(1), or 90 degrees.
  const double viewAngle = radiansToDegrees(2 * std::atan2(width / 2.0, focalLength));
  return nad_MvecDetectMulti2_setViewAngle(&matcher, kViewAngleWidth, viewAngle);
}

nad_Result restrainMatcher(nad_MvecDetectMulti2& matcher, double width, double height, bool isFirstFrame) {
  // Without layers there is no fitter to restrain, which is not an error.
  if (matcher.allocatedLayers < 1) return NADREL_OK;
  void* fitter = nullptr;
  int32_t layers = 0;
  NAD_TRY(nad_MvecDetectMulti2_getLayerFitter(&matcher, 0, &fitter, &layers));

  const double reachX = width / kTranslationDivisor;
  const double reachY = height / kTranslationDivisor;
  // In the order of the homography's rows. For 320x160 the translation gets 10 and 5 pixels, and
  // the two perspective terms get the reciprocals, 0.1 and 0.2.
  const double tolerances[] = {kScaleTolerance, kShearTolerance, reachX,     kShearTolerance,
                               kScaleTolerance, reachY,          1 / reachX, 1 / reachY};
  // Image 0 is left out. With newestSlot at 2, the first frame restrains images 1 and 2, a later
  // one only image 2.
  for (int32_t image = isFirstFrame ? 1 : matcher.newestSlot; image <= matcher.newestSlot; ++image) {
    NAD_TRY(nad_MvecDetectMulti2_Lsm8_setRestraint(fitter, tolerances, image));
  }
  return NADREL_OK;
}

nad_Mvec8Real nearestRotation(const nad_Mvec8Real& motion, Point2d center, double focalLength) {
  // The conversion works with the optical axis at the origin, hence the move to `center` and back.
  // What a rotation cannot express is lost on the way.
  const nad_Quaternion rotation = quaternionFromHomography(withOrigin(motion, center), focalLength);
  return withOrigin(homographyOf(rotation, focalLength), -center);
}

nad_Result writeRotationAngles(const nad_Quaternion& rotation, double* x, double* y, double* z) {
  const Vector3 angles = quaternionLog(rotation);
  *x = angles.x;
  *y = angles.y;
  *z = angles.z;
  return NADREL_OK;
}

}  // namespace nadrel
