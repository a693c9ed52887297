/*
 * Measures how well the running motion lays the base image over the current one, and how evenly
 * the base's detail is spread over directions. Alignment holds a copy of that motion and compares
 * small blocks of the base with the places they map to; one measure keeps the largest difference,
 * another averages them. The remaining measures read the detector's points and spread, or the base
 * image alone. The detector is not modified, so the results describe whatever motion and weights
 * the last detection left in it.
 */
#include "mvdetect/pair/pair_quality.h"

#include <algorithm>
#include <array>
#include <cstdlib>

#include "image/descriptor/plane_view.h"
#include "runtime/math/integer_math.h"
#include "runtime/math/rounding.h"

namespace nadrel {
namespace {

using Luma = PlaneView<const uint8_t>;

bool isBegun(const nad_MvecDetect* detector) { return detector && detector->isBegun(); }

// isBegun comes first because it also rejects a null detector, which the later conditions
// dereference.
bool hasComparableImages(const nad_MvecDetect* detector) {
  return isBegun(detector) && !isEmpty(detector->baseImages[0]) &&
         haveSameSize(detector->baseImages[0], detector->currentImages[0]);
}

/// The base and the current image at the working size, and a motion between them.
class Alignment {
 public:
  /// `bias`, in Q15 pixels, is added to the translation of an affine motion.
  Alignment(const nad_MvecDetect& detector, int32_t bias)
      : ops_(detector.model->motion),
        isRolling_(!detector.model->isAffine),
        base_(detector.baseImages[0]),
        current_(detector.currentImages[0]) {
    // The motion is copied so that the bias below stays out of the detector's own running motion.
    ops_.copy(&motion_, detector.running);
    if (!detector.model->isAffine) return;
    motion_.affine.c = wrappingAdd(motion_.affine.c, bias);
    motion_.affine.f = wrappingAdd(motion_.affine.f, bias);
  }

  /// Compares the 4 x 4 blocks around a point of the base and its image, by the sums of their quadrants.
  int32_t quadrantDifference(int32_t x, int32_t y) const {
    const auto [toX, toY] = map(x, y);
    const auto isInside = [](const Luma& image, int32_t column, int32_t row) {
      return column >= 2 && row >= 2 && column < image.width() - 2 && row < image.height() - 2;
    };
    // A block that leaves either image counts as no difference, so it can't raise the maximum that
    // calcDiff looks for. The block reaches from two pixels before the point to one after it,
    // hence the margin of 2.
    if (!isInside(base_, x, y) || !isInside(current_, toX, toY)) return 0;

    int32_t sum = 0;
    // The signed differences of a quadrant are added before the absolute value is taken, so noise
    // of opposite signs cancels within 2 x 2 pixels while a real change of brightness remains.
    for (const Shift corner : {Shift{-2, -2}, Shift{0, -2}, Shift{-2, 0}, Shift{0, 0}}) {
      const std::array<int32_t, 4> quad = differences(x + corner.dx, y + corner.dy, toX + corner.dx, toY + corner.dy);
      sum += std::abs(quad[0] + quad[1] + quad[2] + quad[3]);
    }
    // Sixteen pixels went into the sum, so this is a mean per pixel: a uniform difference of 10
    // gives four quadrants of 40, and 160 >> 4 is 10. The result is at most 255.
    return sum >> 4;
  }

  /// The sum over `cells`, of 2 x 2 pixels each, of half the cell's mean absolute difference.
  int64_t cellDifferences(const nad_Rect& cells) const {
    int64_t sum = 0;
    for (int32_t y = 2 * cells.top; y < 2 * cells.bottom; y += 2) {
      for (int32_t x = 2 * cells.left; x < 2 * cells.right; x += 2) {
        const auto [toX, toY] = map(x, y);
        // The cell also reads the pixel to the right and the one below, hence the - 1. A skipped
        // cell adds nothing, yet calcYDiff still counts it in its divisors.
        if (toX < 0 || toY < 0 || toX >= current_.width() - 1 || toY >= current_.height() - 1) continue;
        const std::array<int32_t, 4> quad = differences(x, y, toX, toY);
        // Dividing by 8 rather than 4 gives half the mean, truncated for each cell: differences of
        // 3, 3, 3 and 3 add 1, and four differences of 1 add 0.
        sum += (std::abs(quad[0]) + std::abs(quad[1]) + std::abs(quad[2]) + std::abs(quad[3])) >> 3;
      }
    }
    return sum;
  }

 private:
  /// To the nearest pixel: the rolling form's own map truncates, which would take the slightest error for a pixel.
  std::array<int32_t, 2> map(int32_t x, int32_t y) const {
    if (isRolling_) return nearestPixelOf(motion_.rolling, x, y);
    std::array<int32_t, 2> mapped{};
    ops_.trans(&motion_, &mapped[0], &mapped[1], x, y);
    return mapped;
  }

  /// Of the 2 x 2 pixels from (x, y) in the base and from (toX, toY) in the current image.
  std::array<int32_t, 4> differences(int32_t x, int32_t y, int32_t toX, int32_t toY) const {
    const auto at = [&](int32_t dx, int32_t dy) { return base_.at(x + dx, y + dy) - current_.at(toX + dx, toY + dy); };
    return {at(0, 0), at(1, 0), at(0, 1), at(1, 1)};
  }

  const PairMotionOps& ops_;
  bool isRolling_;
  AnyPairMotion motion_;
  Luma base_;
  Luma current_;
};

/// For each of the four lines through (x, y), how much its three pixels stand out from the other six around.
std::array<int32_t, 4> lineContrasts(const Luma& image, int32_t x, int32_t y) {
  // A contrast is the other six pixels less twice the line, so flat areas give 0. For a horizontal
  // line of 200 on a ground of 100 the total is 1200: the horizontal sum of 600 gives 600, while
  // the other three directions sum to 400 and give 0.
  constexpr std::array<Shift, 4> kDirections = {{{1, 0}, {0, 1}, {1, 1}, {1, -1}}};
  int32_t total = image.at(x, y);
  forEachOnRing(1, [&](Shift step) { total += image.at(x + step.dx, y + step.dy); });

  std::array<int32_t, 4> contrasts{};
  std::ranges::transform(kDirections, contrasts.begin(), [&](Shift step) {
    const int32_t line = image.at(x - step.dx, y - step.dy) + image.at(x, y) + image.at(x + step.dx, y + step.dy);
    return std::abs(total - 3 * line);
  });
  return contrasts;
}

}  // namespace

uint32_t nad_MvecDetect_calcFeatSum(const nad_MvecDetect* detector) {
  return hasComparableImages(detector) ? detector->spread : kUnknownSpread;
}

// The weights are those of the last pass that set them, so points rejected there count as 0.
uint32_t nad_MvecDetect_calcFeatRelSum(const nad_MvecDetect* detector) {
  if (!isBegun(detector)) return kUnknownSpread;
  uint32_t sum = 0;
  for (const FeaturePoint& point : detector->baseLists[0].points()) sum += point.weight;
  return sum;
}

uint32_t nad_MvecDetect_calcDiff(const nad_MvecDetect* detector, const nad_Rect* rect) {
  constexpr int32_t kStep = 4;
  if (!isBegun(detector) || !rect) return 0;
  const Alignment alignment(*detector, 0);
  const int32_t right = std::min(rect->right, detector->baseImages[0].width);
  const int32_t bottom = std::min(rect->bottom, detector->baseImages[0].height);
  // Moves a negative start to the first coordinate in the image on the same grid of four: -6
  // becomes 2, as if the loop had stepped through -6 and -2.
  const auto firstInImage = [](int32_t begin) { return begin < 0 ? floorMod(begin, kStep) : begin; };
  int32_t largest = 0;
  for (int32_t y = firstInImage(rect->top); y < bottom; y += kStep) {
    for (int32_t x = firstInImage(rect->left); x < right; x += kStep) {
      largest = std::max(largest, alignment.quadrantDifference(x, y));
    }
  }
  // The two shifts make 15 bits together, so a gain of 32768 returns the largest difference
  // unchanged. Seven of them are taken before the product to leave it more room.
  return wrappingMul(detector->gain >> 7, largest) >> 8;
}

uint32_t nad_MvecDetect_calcHighFreq(const nad_MvecDetect* detector) {
  constexpr int32_t kWindows = 128;
  if (!isBegun(detector)) return 0;
  const Luma base(detector->baseImages[0]);
  // Spaces the samples for roughly 128 windows whatever the size: 161 x 121 pixels give 19200 /
  // 128 = 150 and a step of 12. The lower bound of 1 keeps the loops advancing in tiny images.
  const int32_t step = std::max(nad_isqrt((base.width() - 1) * (base.height() - 1) / kWindows), 1);
  std::array<int64_t, 4> sums{};
  for (int32_t y = 2; y + 1 < base.height(); y += step) {
    for (int32_t x = 2; x + 1 < base.width(); x += step) {
      const std::array<int32_t, 4> contrasts = lineContrasts(base, x, y);
      // The 1 added per sample keeps a flat image near a ratio of 256 instead of 0. An image too
      // small for a single sample leaves the sums at 0, and the result is 0.
      for (size_t line = 0; line < sums.size(); ++line) sums[line] += contrasts[line] + 1;
    }
  }
  const auto [poorest, richest] = std::ranges::minmax(sums);
  return static_cast<uint32_t>((richest << 8) / (poorest + 1));
}

nad_Result nad_MvecDetect_calcYDiff(const nad_MvecDetect* detector, int32_t differences[3]) {
  constexpr int32_t kBlockCells = 6;
  constexpr int32_t kRoundingBias = 2;
  if (!differences) return NADREL_ERROR_PARAM;
  // Cleared before the state is checked, so the caller finds zeros even when NADREL_ERROR_STATE is
  // returned.
  std::fill_n(differences, 3, 0);
  if (!hasComparableImages(detector)) return NADREL_ERROR_STATE;

  const Alignment alignment(*detector, kRoundingBias);
  const int32_t columns = detector->baseImages[0].width / 2;
  const int32_t rows = detector->baseImages[0].height / 2;
  int64_t worstBlock = 0;
  // Only whole blocks are compared. Cells left over at the right and bottom count in the mean over
  // the image alone, and an image under 12 pixels in either extent leaves the worst block at 0.
  for (int32_t top = 0; top + kBlockCells <= rows; top += kBlockCells) {
    for (int32_t left = 0; left + kBlockCells <= columns; left += kBlockCells) {
      worstBlock = std::max(worstBlock, alignment.cellDifferences({left, top, left + kBlockCells, top + kBlockCells}));
    }
  }
  const int64_t perColumn = armDiv(alignment.cellDifferences({0, 0, columns, rows}), columns);
  differences[0] = static_cast<int32_t>(armDiv(perColumn << 8, rows));
  // A block has 36 cells, so a sum of 90, or 2.5 per cell, is reported as 640.
  differences[1] = static_cast<int32_t>((worstBlock << 8) / (kBlockCells * kBlockCells));
  return NADREL_OK;
}

}  // namespace nadrel
