/*
 * Sets up a coarse-to-fine motion detector, owns its pyramids and point lists, and drives each
 * detection. The sizing calls fix the working size and the levels, from which begin allocates
 * everything. A detection builds the current pyramid, refines one running motion from the coarsest
 * level to level 0, and converts it to input pixels. The base pyramid and its points persist
 * between frames until the current pyramid is swapped in as the new base.
 */
#include "mvdetect/pair/pair_detector.h"

#include <algorithm>

#include "mvdetect/feature/feature_selection.h"
#include "mvdetect/heap_use.h"
#include "mvdetect/pair/block_search.h"
#include "mvdetect/q15_position.h"
#include "mvdetect/reduce/luma_normalization.h"
#include "mvdetect/reduce/pyramid_filter.h"
#include "runtime/math/integer_math.h"
#include "runtime/math/wrapping_int.h"
#include "runtime/object.h"

namespace nadrel {
namespace {

// A change in the number of levels after begin also gives NADREL_ERROR_STATE, since the arrays
// still have the old length.
NAD_NODISCARD nad_Result requireBegun(const nad_MvecDetect* detector) {
  if (!detector) return NADREL_ERROR_PARAM;
  return detector->isBegun() ? NADREL_OK : NADREL_ERROR_STATE;
}

// `images` is the detector's own pointer, so an array whose entries fail to construct is already
// in place for nad_MvecDetect_end to release.
NAD_NODISCARD nad_Result buildImages(nad_MvecDetect& detector, nad_Image*& images) {
  NAD_TRY(reallocateZeroed(detector.heap, images, detector.levels));
  for (nad_Image& image : std::span(images, detector.levels)) NAD_TRY(nad_construct_Image(&image, detector.heap));
  return NADREL_OK;
}

/// The lists have room to spare, for cells that are subdivided.
NAD_NODISCARD nad_Result buildLists(nad_MvecDetect& detector, nad_FeatPntList*& lists) {
  NAD_TRY(reallocateZeroed(detector.heap, lists, detector.levels));
  for (int32_t level = 0; level < detector.levels; ++level) {
    NAD_TRY(nad_construct_FeatPntList(&lists[level], wrappingMul(detector.pointCounts[level], 2), detector.heap));
  }
  return NADREL_OK;
}

/// The mean, over all pairs of points, of their strengths times their squared distance relative to the image's area.
int32_t spreadOf(std::span<const FeaturePoint> points, const nad_Image& image) {
  // 2^25 over the area, which the shift by 10 below leaves as a Q15 ratio. In a 320 x 240 image
  // this is 436, and two points 100 pixels apart in a row give 10000 * 436 >> 10 = 4257, about
  // 0.13.
  const WrappingInt inverseArea = WrappingInt{1 << 25} / (WrappingInt{image.width} * image.height);
  WrappingInt sum = 0;
  WrappingInt pairs = 0;
  // Each point meets only those before it, so a pair counts once: 4 points make 6 pairs.
  for (size_t index = 0; index < points.size(); ++index) {
    const FeaturePoint& point = points[index];
    for (const FeaturePoint& other : points.first(index)) {
      const WrappingInt dx = point.x - other.x;
      const WrappingInt dy = point.y - other.y;
      sum += (point.strength * other.strength * (((dx * dx + dy * dy) * inverseArea) >> 10)) >> kQ15Shift;
      pairs += 1;
    }
  }
  return (sum / pairs).value;
}

// For a model that is not affine, affineResult keeps whatever it held.
void mirrorResult(nad_MvecDetect& detector) {
  if (detector.model->isAffine) detector.model->motion.copy(&detector.affineResult, detector.result);
}

}  // namespace

nad_Result nad_construct_MvecDetect(nad_MvecDetect* detector, nad_Heap2* heap) {
  NAD_TRY(constructOnHeap(detector, heap));
  detector->window = 4;
  detector->blockSize = 15;
  detector->dof = kPairDofAffine;
  detector->minPoints = 4;
  detector->normalise = 1;
  detector->adaptive = 1;
  detector->gain = kQ15One;
  detector->minRatio = 2;
  // Stands until createFeatPntList measures the points of a base.
  detector->spread = kUnknownSpread;
  return NADREL_OK;
}

int32_t nad_MvecDetect_setInputImageParam(nad_MvecDetect* detector, int32_t target, int32_t width, int32_t height) {
  if (!detector || target < 1 || width < 0 || height < 0) return 0;
  const int32_t longer = std::max(width, height);
  // Rounded down, so the crop can be smaller than the input. For 1920 x 1080 with a target of 500
  // and minRatio 2, the ratio is 3, the working size 500 x 281 and the crop 1500 x 843, with its
  // top left at (210, 118).
  const int32_t ratio = std::max({detector->minRatio, longer / target, 1});
  const int64_t reducedLonger = std::min(longer / ratio, target);
  detector->reducedWidth = static_cast<int32_t>(armDiv(reducedLonger * width, longer));
  detector->reducedHeight = static_cast<int32_t>(armDiv(reducedLonger * height, longer));

  const int32_t cropWidth = detector->reducedWidth * ratio;
  const int32_t cropHeight = detector->reducedHeight * ratio;
  const int32_t left = (width - cropWidth) / 2;
  const int32_t top = (height - cropHeight) / 2;
  detector->crop = {left, top, left + cropWidth, top + cropHeight};
  return ratio;
}

// Reads the working size, so setInputImageParam comes first. With `points` 100 and `minPoints` 30,
// the levels above the coarsest get 100, 50, 30, 30 and so on. An image already small enough gets
// a single level, which is then the coarsest.
int32_t nad_MvecDetect_setResoParam(nad_MvecDetect* detector, int32_t minSize, int32_t points, int32_t minPoints,
                                    int32_t range, int32_t coarsePercent) {
  if (!detector || detector->reducedWidth < 1 || detector->reducedHeight < 1) return -1;
  int32_t width = detector->reducedWidth;
  int32_t height = detector->reducedHeight;
  int32_t level = 0;
  // Stops one short of kMaxLevels, because the coarsest level still needs an entry after the loop.
  for (; std::min(width, height) > minSize && level < nad_MvecDetect::kMaxLevels - 1; ++level) {
    detector->pointCounts[level] = points;
    detector->searchRanges[level] = range;
    points = std::max(points >> 1, minPoints);
    width = coarserExtent(width);
    height = coarserExtent(height);
  }
  detector->pointCounts[level] = 0;
  // The side of a square of the same area, times the percentage: a 20 x 12 level at 50 percent
  // gives 15 * 50 / 100 = 7.
  detector->searchRanges[level] = wrappingMul(nad_isqrt(wrappingMul(width, height)), coarsePercent) / 100;
  detector->levels = level + 1;
  return 0;
}

nad_Result nad_MvecDetect_begin(nad_MvecDetect* detector) {
  if (!detector) return NADREL_ERROR_PARAM;
  const bool isSized = detector->reducedWidth >= 1 && detector->reducedHeight >= 1 && detector->levels >= 1 &&
                       detector->levels <= nad_MvecDetect::kMaxLevels;
  if (detector->currentImages || !isSized) return NADREL_ERROR_STATE;
  detector->model = pairModelOf(detector->dof);
  if (!detector->model) return NADREL_ERROR_MALLOC;

  // The failure that ends the set-up is the one to report.
  ScopeGuard undo([detector] { (void)nad_MvecDetect_end(detector); });
  // Set before anything is built, as is the model: the undo runs nad_MvecDetect_end, which needs
  // both to release a set-up that is only partly done.
  detector->allocatedLevels = detector->levels;
  for (void** motion : {&detector->result, &detector->running}) {
    *motion = detector->model->motion.create(detector->heap);
    if (!*motion) return NADREL_ERROR_MALLOC;
    detector->model->motion.setIdentity(*motion);
  }
  NAD_TRY(buildImages(*detector, detector->baseImages));
  NAD_TRY(buildImages(*detector, detector->priorImages));
  NAD_TRY(buildImages(*detector, detector->currentImages));
  NAD_TRY(buildLists(*detector, detector->baseLists));
  NAD_TRY(buildLists(*detector, detector->priorLists));
  undo.dismiss();
  return NADREL_OK;
}

// Copes with a set-up that stopped halfway: motions not yet made are null and skipped. The arrays
// are released by allocatedLevels, since `levels` may have been changed after begin.
nad_Result nad_MvecDetect_end(nad_MvecDetect* detector) {
  if (!detector) return NADREL_ERROR_PARAM;
  for (void** motion : {&detector->result, &detector->running}) {
    if (*motion) detector->model->motion.destroy(detector->heap, std::exchange(*motion, nullptr));
  }
  for (nad_Image** images : {&detector->baseImages, &detector->priorImages, &detector->currentImages}) {
    NAD_TRY(destructArray(detector->heap, *images, detector->allocatedLevels, nad_destruct_Image));
  }
  for (nad_FeatPntList** lists : {&detector->baseLists, &detector->priorLists}) {
    NAD_TRY(destructArray(detector->heap, *lists, detector->allocatedLevels, nad_destruct_FeatPntList));
  }
  return NADREL_OK;
}

nad_Result nad_MvecDetect_createMultiResoImages(nad_MvecDetect* detector, int32_t set) {
  if (set < kCurrentImages || set > kPriorImages) return NADREL_ERROR_PARAM;
  NAD_TRY(requireBegun(detector));
  // In the order of PairImageSet's values, which index it.
  nad_Image* images = std::array{detector->currentImages, detector->baseImages, detector->priorImages}[set];
  // Overwrites level 0, so a second call on the same picture would start from the normalised one.
  if (detector->normalise) NAD_TRY(nad_ImageUint8_normForMvecDetect(&images[0], &images[0]));
  for (int32_t level = 1; level < detector->levels; ++level) {
    NAD_TRY(nad_ImageUint8_shrink2ForMvecDetect(&images[level], &images[level - 1]));
  }
  // A loop of its own, after all the shrinking: calcLocalY works in place, and a coarser level
  // must not be made from its output.
  for (int32_t level = 0; level < detector->levels; ++level) {
    if (detector->pointCounts[level] == 0) NAD_TRY(nad_ImageUint8_calcLocalY(&images[level], &images[level]));
  }
  return NADREL_OK;
}

nad_Result nad_MvecDetect_createFeatPntList(nad_MvecDetect* detector, int32_t set) {
  if (set != kBaseImages && set != kPriorImages) return NADREL_ERROR_PARAM;
  NAD_TRY(requireBegun(detector));
  const nad_Image* images = set == kBaseImages ? detector->baseImages : detector->priorImages;
  nad_FeatPntList* lists = set == kBaseImages ? detector->baseLists : detector->priorLists;
  // Leaves out the coarsest level, which has no points.
  for (int32_t level = 0; level < detector->levels - 1; ++level) {
    // A gain below 1 is raised to 1 here, so it never weakens the points.
    NAD_TRY(nad_calcFeatPntList(&lists[level], &images[level], detector->pointCounts[level], detector->blockSize,
                                detector->adaptive, std::max(detector->gain, kQ15One), detector->window));
    for (FeaturePoint& point : lists[level].points()) {
      // Despite its name, blockSum holds the block's mean, the form that searchBlock takes as
      // `baseMean`. The point must lie far enough from the edges for the whole block to fit.
      point.blockSum = nad_MvecDetect_calcBlockMean(&images[level], point.x, point.y, detector->blockSize);
    }
  }
  if (set == kBaseImages) detector->spread = spreadOf(lists[0].points(), images[0]);
  return NADREL_OK;
}

nad_Result nad_MvecDetect_setBaseImage(nad_MvecDetect* detector) {
  NAD_TRY(requireBegun(detector));
  if (detector->currentImages[0].format == kFormatNone) return NADREL_ERROR_STATE;
  // Only the pointers change places. currentImages now holds the old base's pyramid, so a caller
  // must fetch currentImages[0] anew and fill it before the next detection; a pointer kept from
  // before would write into the base.
  std::swap(detector->currentImages, detector->baseImages);
  return nad_MvecDetect_createFeatPntList(detector, kBaseImages);
}

nad_Result nad_MvecDetect_detectMvec(nad_MvecDetect* detector, const void* previousMotion, const void* priorMotion) {
  NAD_TRY(requireBegun(detector));
  if (detector->currentImages[0].format != kFormatUint8) return NADREL_ERROR_STATE;
  NAD_TRY(nad_MvecDetect_createMultiResoImages(detector, kCurrentImages));
  if (priorMotion) {
    NAD_TRY(nad_MvecDetect_createMultiResoImages(detector, kPriorImages));
    NAD_TRY(nad_MvecDetect_createFeatPntList(detector, kPriorImages));
  }

  // Without a base there is nothing to search: the result is set to no motion directly, with no
  // scaling needed, and the pyramid just built becomes the base.
  if (detector->baseImages[0].format == kFormatNone) {
    detector->model->motion.setIdentity(detector->result);
    mirrorResult(*detector);
    return nad_MvecDetect_setBaseImage(detector);
  }
  for (int32_t level = detector->levels - 1; level >= 0; --level) {
    // The exchange passes `previousMotion` to the coarsest level alone and null to the finer ones,
    // which carry on from the running motion. `priorMotion` goes to every level.
    NAD_TRY(nad_MvecDetect_detectMvecAtEachResolution(detector, level, std::exchange(previousMotion, nullptr),
                                                      priorMotion));
  }
  return nad_MvecDetect_outputMvec(detector);
}

nad_Result nad_MvecDetect_outputMvec(nad_MvecDetect* detector) {
  NAD_TRY(requireBegun(detector));
  const PairMotionOps& ops = detector->model->motion;
  const nad_Rect& crop = detector->crop;
  // Works on a copy, so that `running` stays in level 0 pixels and a repeated call gives the same
  // result.
  ops.copy(detector->result, detector->running);
  // Scaling comes before the change of origin because the crop's corner is in input pixels. A crop
  // 1500 wide over a working width of 500 scales by 3 in Q15, 98304.
  ops.scale(detector->result, ratioInQ15(crop.width(), detector->reducedWidth),
            ratioInQ15(crop.height(), detector->reducedHeight));
  ops.changeOrigin(detector->result, -crop.left, -crop.top);
  mirrorResult(*detector);
  return NADREL_OK;
}

}  // namespace nadrel
