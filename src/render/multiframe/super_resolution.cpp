/*
 * Renders a frame at twice its size. Init sizes the interpolator and resets the displacement
 * field; process then sharpens the source, enlarges it into `doubled`, has refineDisplacements
 * fill in the offsets, blurs them and samples `doubled` along them into the output, which a last
 * unsharp mask finishes. The field, the motion and `doubled` stay in the stage between calls, so
 * init comes first and the motion is set before the frame it belongs to.
 */
#include "render/multiframe/super_resolution.h"

#include "image/convert/clear.h"
#include "image/descriptor/scoped_image.h"
#include "render/multiframe/displacement.h"
#include "render/multiframe/unsharp_mask.h"
#include "render/resample/samplers.h"
#include "runtime/object.h"

namespace nadrel {
namespace {

constexpr int32_t kUnfilteredBorder = 4;   ///< Of the enlargement.
constexpr int32_t kUndisplacedBorder = 8;  ///< Of the result.

/// A rectangle in 1/128 pixel reaches no further.
constexpr int32_t kMaxSide = INT32_MAX / kPhaseCount;

NAD_NODISCARD nad_Result allocateBlack(ScopedImage& image, const nad_Image& like) {
  NAD_TRY(image.allocate(like.width, like.height, kFormatUint8));
  return nad_ImageUint8_clear(image.get(), 0);
}

/// Pixel X of the enlargement samples the source at X / 2 - 1/4, which keeps the two centred on each other.
NAD_NODISCARD nad_Result enlarge(nad_FineRenderer_SR& stage, const nad_Image& src, const nad_Image& sharpened) {
  nad_Image& doubled = stage.doubled;
  // Covers the whole enlargement with repeated source pixels first; the interpolation below
  // replaces all but the outer 4.
  NAD_TRY(doublePixels(doubled, src));
  // At 8 pixels or fewer on a side nothing lies inside the border, and the sub-image would have no
  // size.
  if (std::min(doubled.width, doubled.height) <= 2 * kUnfilteredBorder) return NADREL_OK;

  ScopedImage inner;
  NAD_TRY(nad_Image_initSubImage(inner.get(), &doubled, kUnfilteredBorder, kUnfilteredBorder,
                                 doubled.width - 2 * kUnfilteredBorder, doubled.height - 2 * kUnfilteredBorder));
  // In 1/128 source pixels: position 4 gives 4 * 64 - 32 = 224, which is 1.75 pixels, or 4 / 2 -
  // 1/4.
  const auto toSource = [](int32_t position) { return position * (kPhaseCount / 2) - kPhaseCount / 4; };
  const nad_Rect rect = {toSource(kUnfilteredBorder), toSource(kUnfilteredBorder),
                         toSource(doubled.width - kUnfilteredBorder), toSource(doubled.height - kUnfilteredBorder)};
  return nad_FineRenderer_Interpolator_processWithRect(&stage.interpolator, inner.get(), &sharpened, &rect, 0, 0);
}

void resampleAlongOffsets(PlaneView<uint8_t> dst, PlaneView<const uint8_t> doubled, PlaneView<const uint8_t> offsetsX,
                          PlaneView<const uint8_t> offsetsY) {
  constexpr int32_t kFractionMask = (1 << kOffsetBits) - 1;
  const TentSampler<uint8_t, kOffsetBits> sample{doubled};
  for (int32_t y = kUndisplacedBorder; y < dst.height() - kUndisplacedBorder; ++y) {
    for (int32_t x = kUndisplacedBorder; x < dst.width() - kUndisplacedBorder; ++x) {
      const int32_t offsetX = offsetsX.at(x, y) - kOffsetBias;
      const int32_t offsetY = offsetsY.at(x, y) - kOffsetBias;
      // The shift rounds down and the mask keeps the rest, so the fraction is never negative: an
      // offset of -1 becomes the whole pixel -1 and the largest fraction, which add up to one step
      // back.
      dst.at(x, y) = sample(x + (offsetX >> kOffsetBits), y + (offsetY >> kOffsetBits), offsetX & kFractionMask,
                            offsetY & kFractionMask);
    }
  }
}

NAD_NODISCARD nad_Result renderDisplaced(nad_FineRenderer_SR& stage, nad_Image& dst, const nad_Image& src) {
  ScopedImage sharpened(stage.heap);
  NAD_TRY(allocateBlack(sharpened, src));
  NAD_TRY(nad_FineRenderer_SR_unsharpMask(&stage, sharpened.get(), &src));
  // The enlargement and the displacements both start from the sharpened copy, and `doubled` has to
  // be filled before the resampling at the end reads it.
  NAD_TRY(enlarge(stage, src, *sharpened));

  ScopedImage offsetsX(stage.heap);
  ScopedImage offsetsY(stage.heap);
  NAD_TRY(allocateBlack(offsetsX, dst));
  NAD_TRY(allocateBlack(offsetsY, dst));
  NAD_TRY(refineDisplacements(stage, *sharpened, *offsetsX, *offsetsY));
  NAD_TRY(nad_FineRenderer_SR_blur9(&stage, offsetsX.get(), offsetsX.get()));
  NAD_TRY(nad_FineRenderer_SR_blur9(&stage, offsetsY.get(), offsetsY.get()));

  using Bytes = PlaneView<uint8_t>;
  resampleAlongOffsets(Bytes(dst), Bytes(stage.doubled), Bytes(*offsetsX), Bytes(*offsetsY));
  return NADREL_OK;
}

}  // namespace

nad_Result doublePixels(nad_Image& dst, const nad_Image& src) {
  NAD_TRY(nad_Image_init(&dst, 2 * src.width, 2 * src.height, nullptr, kFormatUint8));
  const PlaneView<uint8_t> to(dst);
  const PlaneView<const uint8_t> from(src);
  for (int32_t y = 0; y < from.height(); ++y) {
    uint8_t* out = to.row(2 * y);
    for (const uint8_t sample : from.rowSpan(y)) {
      *out++ = sample;
      *out++ = sample;
    }
    // The second row repeats the first, so samples 2 and 5 become 2 2 5 5 in two rows.
    std::ranges::copy(to.rowSpan(2 * y), to.row(2 * y + 1));
  }
  return NADREL_OK;
}

nad_Result nad_construct_FineRenderer_SR(nad_FineRenderer_SR* stage, nad_Heap2* heap) {
  NAD_TRY(constructOnHeap(stage, heap));
  NAD_TRY(nad_construct_FineRenderer_Interpolator(&stage->interpolator, heap));
  NAD_TRY(nad_construct_Image(&stage->displacements, heap));
  return nad_construct_Image(&stage->doubled, heap);
}

nad_Result nad_destruct_FineRenderer_SR(nad_FineRenderer_SR* stage) {
  NAD_TRY(nad_destruct_FineRenderer_Interpolator(&stage->interpolator));
  NAD_TRY(nad_destruct_Image(&stage->displacements));
  return nad_destruct_Image(&stage->doubled);
}

nad_Result nad_FineRenderer_SR_setPel(nad_FineRenderer_SR* stage, nad_Pel* pool) {
  stage->pool = pool;
  return nad_FineRenderer_Interpolator_setPel(&stage->interpolator, pool);
}

nad_Result nad_FineRenderer_SR_init(nad_FineRenderer_SR* stage, int32_t width, int32_t height, int32_t sampleFormat) {
  if (sampleFormat != kFormatUint8) return NADREL_ERROR_UNSUPPORTED;
  // The limit is 16777215: twice that, times 64, is 2147483520, so the enlargement's far edge in
  // 1/128 pixels still fits an int32_t.
  if (std::min(width, height) < 0 || std::max(width, height) > kMaxSide) return NADREL_ERROR_PARAM;
  NAD_TRY(nad_FineRenderer_Interpolator_init(&stage->interpolator, width, height, 2 * width, 2 * height, sampleFormat,
                                             kInterpolationLanczos, 1, 1, 0, 0));
  NAD_TRY(nad_Image_init(&stage->displacements, 2 * width, height, nullptr, kFormatInt16));
  return nad_ImageInt16_clear(&stage->displacements, kNoEstimate);
}

// The motion stays in force until it is replaced, so a frame processed without a new call gets the
// previous one.
nad_Result nad_FineRenderer_SR_setMvec8Real(nad_FineRenderer_SR* stage, const nad_Mvec8Real* motion) {
  stage->motion = *motion;
  return NADREL_OK;
}

nad_Result nad_FineRenderer_SR_process(nad_FineRenderer_SR* stage, nad_Image* dst, const nad_Image* src) {
  // Init gives the field its pixels, so a null plane means that it has not run.
  if (!stage->displacements.planes[0]) return NADREL_ERROR_STATE;
  // The field has two columns for each source pixel, hence the halving. Smaller frames pass.
  if (src->width > stage->displacements.width / 2 || src->height > stage->displacements.height)
    return NADREL_ERROR_PARAM;
  if (dst->width != 2 * src->width || dst->height != 2 * src->height) return NADREL_ERROR_PARAM;
  NAD_TRY(renderDisplaced(*stage, *dst, *src));
  // Runs in place over the whole output, including the outer 8 pixels that renderDisplaced leaves
  // as the caller filled them.
  return nad_FineRenderer_SR_unsharpMask(stage, dst, dst);
}

nad_Result nad_FineRenderer_SR_getUnsharpMaskResult(nad_FineRenderer_SR* stage, nad_Image** image) {
  // Works in place on the stage's own image, which the next process call rebuilds from its source.
  NAD_TRY(nad_FineRenderer_SR_unsharpMask(stage, &stage->doubled, &stage->doubled));
  *image = &stage->doubled;
  return NADREL_OK;
}

}  // namespace nadrel
