/*
 * Finds the whole-pixel shift between a key image and a warped one by comparing windows of pixels,
 * from the coarsest pyramid level down to the finest. Each level scores a square of shifts around
 * the one it inherits, in parallel, and hands on the shift with the lowest sum of squared
 * differences. The region functions at the end work from the detector's sizes and do not need the
 * search's result.
 */
#include "engine/detector/shift_search.h"

#include <algorithm>

#include "engine/detector/pixel_kernels.h"
#include "runtime/math/arm_integer.h"
#include "runtime/thread/parallel.h"

namespace nadrel::shift_search {
namespace {

using Detector = nad_RvShiftDetector;

constexpr int32_t kMaxSearchRadius = 4;
constexpr int32_t kMaxCandidates = (2 * kMaxSearchRadius + 1) * (2 * kMaxSearchRadius + 1);

// Halves the active rectangle once per level. Left and top round down, right and bottom round up,
// so partly covered pixels stay in: 5 to 11 becomes 2 to 6, then 1 to 3.
nad_Rect activeRectAt(const Detector& detector, int32_t level) {
  nad_Rect rect = detector.activeRect;
  for (int32_t coarser = 1; coarser <= level; ++coarser) {
    const nad_Image& image = detector.key[coarser];
    rect = {std::max(rect.left / 2, 0), std::max(rect.top / 2, 0),
            std::min(wrappingAdd(rect.right, 1) / 2, image.width),
            std::min(wrappingAdd(rect.bottom, 1) / 2, image.height)};
  }
  return rect;
}

NAD_NODISCARD nad_Result scoreShift(const Detector& detector, int32_t level, const nad_Rect& window, Offset shift,
                                    uint64_t& score) {
  ShiftCandidate candidate;
  NAD_TRY(viewOf(candidate.keyWindow, detector.key[level], window));
  NAD_TRY(viewOf(candidate.warpedWindow, detector.warped[level], window, shift));
  NAD_TRY(nad_RvShiftDetector_ssdItem(&candidate));
  score = candidate.squaredDifference;
  return NADREL_OK;
}

/// Moves `shift` to the best of its neighbours on one level; the first of equals wins.
NAD_NODISCARD nad_Result searchLevel(Detector& detector, int32_t level, Offset& shift) {
  const nad_Image& key = detector.key[level];
  const int32_t radius = std::min(detector.searchRadius, kMaxSearchRadius);
  const Offset margins = marginsOf(detector, key.width, key.height);
  const nad_Rect active = activeRectAt(detector, level);
  const nad_Rect window = {std::max(margins.x, active.left), std::max(margins.y, active.top),
                           std::min(key.width - margins.x, active.right),
                           std::min(key.height - margins.y, active.bottom)};
  // Candidates reach `radius` pixels to each side, so a level with narrower margins is skipped;
  // the shift and the stored mean stay as they are.
  if (radius > margins.x || radius > margins.y || window.isEmpty()) return NADREL_OK;

  const int32_t side = 2 * radius + 1;
  // Numbers the square row by row: with radius 2, index 7 is one pixel above the inherited shift
  // and index 12 is that shift itself.
  const auto shiftOf = [&](int32_t index) {
    return Offset{shift.x - radius + index % side, shift.y - radius + index / side};
  };
  std::array<uint64_t, kMaxCandidates> sums;
  NAD_TRY(parallelFor(detector.pool, side * side,
                      [&](int32_t index) { return scoreShift(detector, level, window, shiftOf(index), sums[index]); }));

  // Only the first side * side entries were written, so the minimum must not be sought beyond
  // them.
  const auto best = static_cast<int32_t>(std::min_element(sums.begin(), sums.begin() + side * side) - sums.begin());
  detector.meanSquaredDifference = static_cast<double>(sums[best]) / (window.width() * window.height());
  shift = shiftOf(best);
  return NADREL_OK;
}

}  // namespace

Offset marginsOf(const nad_RvShiftDetector& detector, int32_t width, int32_t height) {
  return {saturatingCast(detector.marginShareX * width) & ~1, saturatingCast(detector.marginShareY * height) & ~1};
}

nad_Result viewOf(nad_Image& view, const nad_Image& image, const nad_Rect& window, Offset offset) {
  view = {};
  return nad_Image_initSubImageY(&view, &image, window.left + offset.x, window.top + offset.y, window.width(),
                                 window.height());
}

nad_Result searchCoarseToFine(Detector& detector, Offset& shift) {
  if (detector.searchRadius < 1) return NADREL_OK;
  for (int32_t level = detector.levelCount - 1; level >= 0; --level) {
    NAD_TRY(searchLevel(detector, level, shift));
    // One pixel here is two on the next finer level. A skipped level is doubled as well, which
    // keeps the units right.
    if (level > 0) shift = {2 * shift.x, 2 * shift.y};
  }
  return NADREL_OK;
}

nad_Rect innerRect(const Detector& detector) {
  const Offset margins = marginsOf(detector, detector.width, detector.height);
  return {margins.x, margins.y, detector.width - margins.x, detector.height - margins.y};
}

// The margins come from the inner size here, not the full one: a share of 0.125 gives 100 on a
// width of 800, but 74 on the 600 left. The limits of 1 and size - 1 leave each pixel a neighbour
// on both sides.
nad_Rect gradientRegion(const Detector& detector) {
  const nad_Rect inner = innerRect(detector);
  const Offset margins = marginsOf(detector, inner.width(), inner.height());
  const nad_Rect& active = detector.activeRect;
  return {std::max(wrappingSub(active.left, margins.x), 1), std::max(wrappingSub(active.top, margins.y), 1),
          std::min(inner.width() - 1, wrappingSub(active.right, 2 * margins.x)),
          std::min(inner.height() - 1, wrappingSub(active.bottom, 2 * margins.y))};
}

}  // namespace nadrel::shift_search
