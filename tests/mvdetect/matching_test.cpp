/*
 * Tests how a block or a whole image is found again in another image, largely by comparing fast
 * code with plain loops over the same pixels. BlockMatching takes a template from one image,
 * searches around a prediction in the other and refines the best shift to a fraction of a pixel.
 * Its offsets, scores and steps are also checked one by one. Later tests cover the lookup of
 * former outliers, the shifts that the coarsest matcher refuses and the row sums of overlapping
 * images.
 */
#include <algorithm>
#include <numeric>
#include <random>
#include <tuple>

#include "filmed_scene.h"
#include "mvdetect/detector/former_outliers.h"
#include "mvdetect/match/block_matcher.h"
#include "mvdetect/match/coarsest_matcher.h"
#include "mvdetect/match/overlap.h"
#include "support/test_engine.h"
#include "support/test_heap.h"

namespace nadrel {
namespace {

/// Matches the block around (20, 20) of one image into another, in a heap of just the buffer sizes.
class BlockMatching {
 public:
  // The settings stay in use after the initialisation: tests switch subpixelMatching off later and
  // rely on the effect, so they must live as long as the matcher and the template. The heap holds
  // just the two sizes added up.
  BlockMatching(int32_t halfSearchSize, int32_t halfBlockSize)
      : heap_(nad_MvecDetectMulti2_Matching_getBufferSize(halfSearchSize, halfBlockSize) +
              nad_MvecDetectMulti2_MatchingFeatPnt_getBufferSize(halfBlockSize)) {
    settings.halfSearchSize = halfSearchSize;
    settings.halfBlockMatchSize = halfBlockSize;
    EXPECT_OK(nad_construct_MvecDetectMulti2_Matching(&matcher, heap_));
    EXPECT_OK(nad_construct_MvecDetectMulti2_MatchingFeatPnt(&block, heap_));
    EXPECT_EQ(nad_MvecDetectMulti2_Matching_init(&matcher, &settings), NADREL_OK);
    EXPECT_EQ(nad_MvecDetectMulti2_MatchingFeatPnt_init(&block, &settings), NADREL_OK);
  }
  ~BlockMatching() {
    EXPECT_OK(nad_destruct_MvecDetectMulti2_Matching(&matcher));
    EXPECT_OK(nad_destruct_MvecDetectMulti2_MatchingFeatPnt(&block));
  }

  // The match fields carry the prediction in and the result out. A block that cannot be found is
  // no error of the call: process still returns NADREL_OK, and both fields hold kNoMatch.
  Point2d find(const TestImage& from, const TestImage& in, int32_t predicted = 20) {
    FeaturePoint point{
        .x = 20 * kQ15One, .y = 20 * kQ15One, .matchX = predicted * kQ15One, .matchY = predicted * kQ15One};
    EXPECT_EQ(nad_MvecDetectMulti2_MatchingFeatPnt_set(&block, from.get(), &point), NADREL_OK);
    EXPECT_OK(nad_MvecDetectMulti2_Matching_setImage(&matcher, in.get()));
    EXPECT_EQ(nad_MvecDetectMulti2_Matching_process(&matcher, &block, &point), NADREL_OK);
    return {fromQ15(point.matchX), fromQ15(point.matchY)};
  }

  nad_MvecDetectMulti2_Param settings = defaultDetectorSettings();
  BlockMatcher matcher;
  BlockTemplate block;

 private:
  TestHeap heap_;
};

TestImage blobAt(Point2d centre, int32_t ground = 30) {
  TestImage image(40, 40, kFormatUint8);
  changePixels(image, [&](int32_t, int32_t x, int32_t y) {
    const Point2d offset = Point2d{1.0 * x, 1.0 * y} - centre;
    // A bell of standard deviation 3, as 18 is twice its square. Its peak is at most 50 + 180 =
    // 230 for the grounds used here, so changePixels does not clip it.
    return ground + static_cast<int32_t>(180 * std::exp(-dot(offset, offset) / 18) + 0.5);
  });
  return image;
}

/// The central differences of the block around (20, 20), their sums and the inverse of their matrix, in Q24.
void expectTheTemplateOf(const TestImage& image, int32_t half, const BlockTemplate& block) {
  constexpr int64_t kQ24One = 1 << 24;
  int64_t sumX = 0, sumY = 0, sumXX = 0, sumXY = 0, sumYY = 0;
  for (int32_t y = 20 - half, index = 0; y <= 20 + half; ++y) {
    for (int32_t x = 20 - half; x <= 20 + half; ++x, ++index) {
      const int32_t gradientX = image.plane().at(x + 1, y) - image.plane().at(x - 1, y);
      const int32_t gradientY = image.plane().at(x, y + 1) - image.plane().at(x, y - 1);
      EXPECT_EQ(block.gradientX[index], gradientX) << x << ", " << y;
      EXPECT_EQ(block.gradientY[index], gradientY) << x << ", " << y;
      sumX += gradientX;
      sumY += gradientY;
      sumXX += gradientX * gradientX;
      sumXY += gradientX * gradientY;
      sumYY += gradientY * gradientY;
    }
  }
  // Inverting a symmetric 2 x 2 matrix swaps the diagonal, negates the rest and divides by the
  // determinant. The numerators in Q24 pass 32 bits, hence the 64-bit sums. The divisions cut
  // towards zero, and the template must agree exactly.
  const int64_t determinant = sumXX * sumYY - sumXY * sumXY;
  ASSERT_NE(determinant, 0);
  EXPECT_EQ(block.gradientXSum, sumX);
  EXPECT_EQ(block.gradientYSum, sumY);
  EXPECT_EQ(block.inverseXX, sumYY * kQ24One / determinant);
  EXPECT_EQ(block.inverseXY, -sumXY * kQ24One / determinant);
  EXPECT_EQ(block.inverseYY, sumXX * kQ24One / determinant);
}

TEST(BlockMatcher, ScoresEqualTheScalarSumsLessTheMeanBrightening) {
  const TestImage from = TestImage::random(40, 40, kFormatUint8, 1);
  const TestImage in = TestImage::random(40, 40, kFormatUint8, 2);
  // The widest search, and the narrow ones whose rows of candidates end inside a vector.
  for (const auto& [search, half] : {std::pair{8, 2}, std::pair{8, 3}, std::pair{2, 2}, std::pair{3, 3}}) {
    BlockMatching matching(search, half);
    matching.find(from, in);
    expectTheTemplateOf(from, half, matching.block);
    // A half size of 8 gives 17 candidates in a row, too many for 16 entries, so rows are 32
    // apart; the 5 or 7 candidates of the narrow searches fit in 16. Candidate (0, 0) of the
    // widest search is thus at 8 * 32 + 8 = 264.
    const int32_t pitch = search == 8 ? 32 : 16;
    for (int32_t dy = -search; dy <= search; ++dy) {
      for (int32_t dx = -search; dx <= search; ++dx) {
        std::vector<int32_t> differences;
        for (int32_t y = 20 - half; y <= 20 + half; ++y) {
          for (int32_t x = 20 - half; x <= 20 + half; ++x) {
            differences.push_back(in.plane().at(x + dx, y + dy) - from.plane().at(x, y));
          }
        }
        const int32_t offset = matching.matcher.brightnessOffsets[(dy + search) * pitch + dx + search];
        EXPECT_NEAR(offset, 128.0 * std::reduce(differences.begin(), differences.end()) / differences.size(), 3);
        // Twice the rounded Q15 product of the block sums' difference with 64 / 25 or 64 / 49, as the vector unit
        // forms it.
        const int64_t sumDifference = std::reduce(differences.begin(), differences.end());
        // For 25 pixels whose differences add up to 250, a mean of 10, scaled is 20968000. The
        // rounded shift makes it 640, and doubling gives 1280, which is 10 in Q7. The constants
        // lie slightly below the exact ratios and the results are even, so the check against the
        // true mean allows some slack.
        const int64_t scaled = half == 2 ? 4 * sumDifference * 20968 : 2 * sumDifference * 21392;
        EXPECT_EQ(offset, 2 * std::clamp<int64_t>((scaled + 16384) >> 15, INT16_MIN, INT16_MAX)) << dx << ", " << dy;
        // Offsets are checked for every candidate, but scores and steps only near the centre and
        // in the outermost columns, where rows of candidates begin and end.
        if (std::abs(dx) + std::abs(dy) > 3 && std::abs(dx) != search) continue;
        int32_t score = 0;
        // Adding 64 rounds the Q7 offset to whole grey levels: 1280 gives 10 and 1350 gives 11.
        for (const int32_t difference : differences) score += std::abs(difference - ((offset + 64) >> 7));
        EXPECT_EQ(matching.matcher.scoreCandidate(&matching.matcher, &matching.block, {dx, dy}, offset), score);

        // The Gauss-Newton step from the residuals and the template's central differences.
        int64_t alongX = 0;
        int64_t alongY = 0;
        for (int32_t y = 20 - half, index = 0; y <= 20 + half; ++y) {
          for (int32_t x = 20 - half; x <= 20 + half; ++x, ++index) {
            alongX += differences[index] * (from.plane().at(x + 1, y) - from.plane().at(x - 1, y));
            alongY += differences[index] * (from.plane().at(x, y + 1) - from.plane().at(x, y - 1));
          }
        }
        const BlockTemplate& block = matching.block;
        ASSERT_TRUE(block.refinable);
        // Equals the sum of (128 * difference - offset) * gradient. The offset is the same for the
        // whole block, so it can be taken out with the sum of the gradients.
        const int64_t errorX = 128 * alongX - int64_t{offset} * block.gradientXSum;
        const int64_t errorY = 128 * alongY - int64_t{offset} * block.gradientYSum;
        // The errors are in Q7 and the inverse in Q24, so their product has 31 fractional bits.
        // Shifting by 15 leaves 16, one more than Q15, and this doubling makes up for central
        // differences that span two pixels. The sum is negated before the shift, so rounding goes
        // down; the other order would differ by one in places. A step is limited to one pixel each
        // way.
        const auto solve = [](int64_t first, int64_t second, int64_t x, int64_t y) {
          return static_cast<int32_t>(std::clamp<int64_t>(
              -(static_cast<int32_t>(first) * x + static_cast<int32_t>(second) * y) >> 15, -kQ15One, kQ15One));
        };
        const Shift step = matching.matcher.subpixelStep(&matching.matcher, &block, {dx, dy}, offset);
        EXPECT_EQ(step.dx, solve(block.inverseXX, block.inverseXY, errorX, errorY)) << dx << ", " << dy;
        EXPECT_EQ(step.dy, solve(block.inverseXY, block.inverseYY, errorX, errorY)) << dx << ", " << dy;
      }
    }
  }
}

// The search scores its rings a batch at a time; it must pick what candidate by candidate along the spiral picks.
TEST(BlockMatcher, TakesTheFirstBestCandidateOfTheSpiral) {
  const TestImage from = TestImage::random(40, 40, kFormatUint8, 3);
  // Columns that repeat down the image, so that whole columns of candidates tie; a smooth scene; noise.
  TestImage columns = TestImage::random(40, 40, kFormatUint8, 5);
  // Reading the image while it is being changed works here because row 0 only gets its own values
  // back.
  changePixels(columns, [&](int32_t, int32_t x, int32_t) { return columns.plane().at(x, 0); });
  const TestImage scenes[] = {columns, blobAt({21.4, 19.3}, 40), TestImage::random(40, 40, kFormatUint8, 4)};
  for (const auto& [widest, half] : {std::pair{8, 2}, std::pair{8, 3}, std::pair{2, 2}, std::pair{3, 3}}) {
    const int32_t search = widest;  // clang 14 lets no lambda capture a structured binding.
    BlockMatching matching(search, half);
    matching.settings.subpixelMatching = 0;
    for (const TestImage& in : scenes) {
      // With the scene as its own source the block scores 0 at shift (0, 0), and in the columns
      // scene at every shift straight up or down, so that the order of the search alone decides.
      for (const TestImage* source : {&from, &in}) {
        const Point2d found = matching.find(*source, in);
        Shift best{};
        int32_t bestScore = INT32_MAX;
        const auto consider = [&](Shift shift) {
          const int32_t offset =
              matching.matcher.brightnessOffsets[(shift.dy + search) * (search == 8 ? 32 : 16) + shift.dx + search];
          const int32_t score = matching.matcher.scoreCandidate(&matching.matcher, &matching.block, shift, offset);
          // Strictly less, so that the first of equal scores along the spiral stays.
          if (score < bestScore) std::tie(best, bestScore) = std::pair{shift, score};
        };
        consider({0, 0});
        // A further ring is searched only if the best candidate lies on the last one. If ring 1
        // brings nothing better than (0, 0), the larger coordinate is 0, which is below 1, and
        // ring 2 is left out.
        for (int32_t radius = 1; radius <= search && std::max(std::abs(best.dx), std::abs(best.dy)) >= radius - 1;
             ++radius) {
          forEachOnRing(radius, consider);
        }
        EXPECT_EQ(found, (Point2d{20.0 + best.dx, 20.0 + best.dy})) << search << ", " << half;
      }
    }
  }
}

TEST(BlockMatcher, FindsASubpixelShiftThroughABrightnessChange) {
  for (const int32_t half : {2, 3}) {
    // The centres are at most 2.75 pixels off along an axis, within the search of 3. The grounds
    // differ by 20 grey levels, which the brightness offset has to take out.
    BlockMatching matching(3, half);
    for (const Point2d centre : {Point2d{20, 20}, Point2d{22.3, 18.8}, Point2d{17.25, 20.4}}) {
      const Point2d found = matching.find(blobAt({20, 20}), blobAt(centre, 50));
      EXPECT_NEAR(found.x, centre.x, 0.06);
      EXPECT_NEAR(found.y, centre.y, 0.06);
    }
    matching.settings.subpixelMatching = 0;
    EXPECT_EQ(matching.find(blobAt({20, 20}), blobAt({22.3, 18.8})), (Point2d{22, 19}));
  }
}

TEST(BlockMatcher, GivesUpRatherThanGuess) {
  constexpr Point2d kNotFound{fromQ15(kNoMatch), fromQ15(kNoMatch)};
  // A half search size of 0 leaves the prediction as the only candidate, so the refinement alone
  // would have to cover the 1.6 pixels.
  BlockMatching matching(0, 3);
  const TestImage blob = blobAt({20, 20});
  EXPECT_EQ(matching.find(blob, blobAt({21.6, 20})), kNotFound) << "a step of over a pixel";
  // A block of half size 3 around 37 reaches column 40, one past the last.
  EXPECT_EQ(matching.find(blob, blob, 37), kNotFound) << "a window over the edge";

  BlockMatching wide(3, 3);
  const TestImage flat(40, 40, kFormatUint8);
  // Every candidate scores 0, so the first one, the prediction itself, wins. A block without
  // gradients has no step to refine it by.
  EXPECT_EQ(wide.find(flat, flat, 9), (Point2d{9, 9})) << "ties keep the prediction";
}

TEST(BlockMatcher, RefusesASearchWiderThanTheSettingsAllow) {
  nad_MvecDetectMulti2_Param settings = defaultDetectorSettings();
  TestHeap heap(nad_MvecDetectMulti2_Matching_getBufferSize(9, 2));
  BlockMatcher matcher;
  EXPECT_OK(nad_construct_MvecDetectMulti2_Matching(&matcher, heap));
  for (const int32_t search : {-1, nad_MvecDetectMulti2_Param::kMaxHalfSearchSize + 1}) {
    settings.halfSearchSize = search;
    EXPECT_EQ(nad_MvecDetectMulti2_Matching_init(&matcher, &settings), NADREL_ERROR_PARAM) << search;
  }
  EXPECT_OK(nad_destruct_MvecDetectMulti2_Matching(&matcher));
}

TEST(FormerOutliers, AnswerAsTheScanOfEveryFormerPoint) {
  std::mt19937 random(7);
  const auto below = [&](int32_t limit) { return static_cast<int32_t>(random() % static_cast<uint32_t>(limit)); };
  // Lists that fill a few lanes, the capacity and beyond it; points on a coarse grid, so that ties are common.
  for (const int32_t count : {0, 1, 13, 256, 300}) {
    TestHeap heap;
    nad_FeatPntList previous;
    ASSERT_OK(nad_construct_FeatPntList(&previous, count, heap));
    previous.count = count;
    for (FeaturePoint& former : previous.points()) {
      former.x = below(40) * 8 * kQ15One;
      former.y = below(30) * 8 * kQ15One;
      former.weight = below(3) - 1;
    }
    const FormerOutliers outliers(previous);
    for (int32_t trial = 0; trial < 400; ++trial) {
      // Former points are in pixels of the full image, matches in those of a layer, which is
      // halved `layer` times: a former x of 160 is 40 on layer 2.
      const int32_t layer = below(3);
      FeaturePoint match{.matchX = below(330 >> layer) * kQ15One + below(kQ15One),
                         .matchY = below(250 >> layer) * kQ15One + below(kQ15One)};
      if (trial % 50 == 0) match.matchX = -1;          // unmatched
      if (trial % 50 == 1) match.matchY = 0x7FFF0000;  // far beyond the vector lanes' reach
      if (trial % 50 == 2) match.matchX = previous.count > 0 ? previous.records[0].x >> layer : 0;  // on a point
      EXPECT_EQ(outliers.contain(match, layer), liesOnFormerOutlier(previous, match, layer))
          << count << " points, trial " << trial;
    }
    ASSERT_OK(nad_destruct_FeatPntList(&previous));
  }
}

TEST(CoarsestMatcher, AcceptsOnlyADistinctShiftInsideItsRadius) {
  TestHeap heap(nad_MvecDetectMulti2_CoarsestMatcher_getBufferSize());
  const auto matcher = std::make_unique<CoarsestMatcher>();
  EXPECT_OK(nad_construct_MvecDetectMulti2_CoarsestMatcher(matcher.get(), heap));
  ASSERT_EQ(nad_MvecDetectMulti2_CoarsestMatcher_init(matcher.get(), 40, 30, 40), NADREL_OK);
  const auto shiftBetween = [&](const TestImage& previous, const TestImage& newest) {
    nad_Mvec8Real result{};
    EXPECT_EQ(nad_MvecDetectMulti2_CoarsestMatcher_process(matcher.get(), previous.get(), newest.get()), NADREL_OK);
    EXPECT_OK(nad_MvecDetectMulti2_CoarsestMatcher_getResult(matcher.get(), &result));
    return Point2d{result[2], result[5]};
  };

  const TestImage noise = TestImage::random(60, 50, kFormatUint8);
  const auto view = [&](int32_t dx, int32_t dy, int32_t period, int32_t lift) {
    TestImage image(40, 30, kFormatUint8);
    changePixels(image, [&](int32_t, int32_t x, int32_t y) {
      // The column x + 10 + dx stays below 60 for the shifts used, so a period of 60 never wraps,
      // while a period of 4 repeats every fourth column. Halving the noise leaves room for the
      // lift: at most 127 + 40 = 167, so nothing is clipped.
      return noise.plane().at((x + 10 + dx) % period, y + 10 + dy) / 2 + lift;
    });
    return image;
  };
  // Pixel x of the newest view shows what the previous one has at x + 2, so the result leads from
  // the newest image to the previous one. The lift of 40 must not matter.
  EXPECT_EQ(shiftBetween(view(0, 0, 60, 0), view(2, -1, 60, 40)), (Point2d{2, -1}));
  EXPECT_EQ(shiftBetween(view(0, 0, 60, 0), view(-4, 4, 60, 0)), (Point2d{-4, 4}));
  // A shift of 4 is accepted above and 5 is not: beyond a best match on the rim there could be a
  // better one. Refusal gives a zero shift, not an error.
  EXPECT_EQ(shiftBetween(view(0, 0, 60, 0), view(5, 1, 60, 0)), Point2d{}) << "on the rim";
  // The shifts 1 and -3 match equally well here, so neither may be taken.
  EXPECT_EQ(shiftBetween(view(0, 0, 4, 0), view(1, 2, 4, 0)), Point2d{}) << "a repeating pattern";
  EXPECT_EQ(shiftBetween(TestImage(40, 30, kFormatUint8), TestImage(40, 30, kFormatUint8)), Point2d{}) << "flat";
  EXPECT_OK(nad_destruct_MvecDetectMulti2_CoarsestMatcher(matcher.get()));
}

// The row sums run in vector blocks, compiled here for each target, and sum a row's last pixels as a masked block,
// which must add what the pixels one by one do at every width, a narrow one or one of whole blocks among them.
TEST(CoarseSearch, TheRowSumsOfAnOverlapAreThoseOfItsPixelsAtEveryWidth) {
  const TestImage noise = TestImage::random(48, 6, kFormatUint8, 11);
  const TestImage otherNoise = TestImage::random(48, 6, kFormatUint8, 12);
  for (int32_t dx = -47; dx <= 47; ++dx) {
    for (const int32_t dy : {-2, 0, 3}) {
      SCOPED_TRACE(testing::Message() << "shift " << dx << ", " << dy);
      const Overlap overlap(*noise, *otherNoise, {dx, dy});
      for (int32_t row = 0; row < overlap.rows(); ++row) {
        int64_t absolute = 0;
        Overlap::DifferenceSums sums;
        // Only columns present in both images count: with dx = 5, x runs from 0 to 42, and with dx
        // = -5 from 5 to 47. Rows are paired likewise: with dy = -2, row 0 of the overlap is row 2
        // of the first image and row 0 of the second.
        for (int32_t x = std::max(0, -dx); x < std::min(48, 48 - dx); ++x) {
          const int32_t difference = PlaneView<const uint8_t>(*otherNoise).at(x + dx, row + std::max(0, -dy) + dy) -
                                     PlaneView<const uint8_t>(*noise).at(x, row + std::max(0, -dy));
          absolute += std::abs(difference);
          sums.sum += difference;
          sums.squares += difference * difference;
        }
        EXPECT_EQ(overlap.absoluteDifferenceOverRow(row), absolute) << "row " << row;
        EXPECT_EQ(overlap.differenceSumsOverRow(row).sum, sums.sum) << "row " << row;
        EXPECT_EQ(overlap.differenceSumsOverRow(row).squares, sums.squares) << "row " << row;
      }
    }
  }
}

}  // namespace
}  // namespace nadrel
