#include <algorithm>
#include <numeric>

#include "filmed_scene.h"
#include "mvdetect/match/block_matcher.h"
#include "mvdetect/match/coarsest_matcher.h"
#include "support/test_engine.h"
#include "support/test_heap.h"

namespace nadrel {
namespace {

/// Matches the block around (20, 20) of one image into another, in a heap of just the buffer sizes.
class BlockMatching {
 public:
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
    return ground + static_cast<int32_t>(180 * std::exp(-dot(offset, offset) / 18) + 0.5);
  });
  return image;
}

TEST(BlockMatcher, ScoresEqualTheScalarSumsLessTheMeanBrightening) {
  const TestImage from = TestImage::random(40, 40, kFormatUint8, 1);
  const TestImage in = TestImage::random(40, 40, kFormatUint8, 2);
  for (const int32_t half : {2, 3}) {
    BlockMatching matching(8, half);
    matching.find(from, in);
    for (const Shift shift : {Shift{0, 0}, Shift{-8, -8}, Shift{8, 8}, Shift{5, -3}}) {
      std::vector<int32_t> differences;
      for (int32_t y = 20 - half; y <= 20 + half; ++y) {
        for (int32_t x = 20 - half; x <= 20 + half; ++x) {
          differences.push_back(in.plane().at(x + shift.dx, y + shift.dy) - from.plane().at(x, y));
        }
      }
      const int32_t offset = matching.matcher.brightnessOffsets[(shift.dy + 8) * 32 + shift.dx + 8];
      EXPECT_NEAR(offset, 128.0 * std::reduce(differences.begin(), differences.end()) / differences.size(), 3);
      // Twice the rounded Q15 product of the block sums' difference with 64 / 25 or 64 / 49, as the vector unit forms
      // it.
      const int64_t sumDifference = std::reduce(differences.begin(), differences.end());
      const int64_t scaled = half == 2 ? 4 * sumDifference * 20968 : 2 * sumDifference * 21392;
      EXPECT_EQ(offset, 2 * std::clamp<int64_t>((scaled + 16384) >> 15, INT16_MIN, INT16_MAX));
      int32_t score = 0;
      for (const int32_t difference : differences) score += std::abs(difference - ((offset + 64) >> 7));
      EXPECT_EQ(matching.matcher.scoreCandidate(&matching.matcher, &matching.block, shift, offset), score);
    }
  }
}

TEST(BlockMatcher, FindsASubpixelShiftThroughABrightnessChange) {
  for (const int32_t half : {2, 3}) {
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
  BlockMatching matching(0, 3);
  const TestImage blob = blobAt({20, 20});
  EXPECT_EQ(matching.find(blob, blobAt({21.6, 20})), kNotFound) << "a step of over a pixel";
  EXPECT_EQ(matching.find(blob, blob, 37), kNotFound) << "a window over the edge";

  BlockMatching wide(3, 3);
  const TestImage flat(40, 40, kFormatUint8);
  EXPECT_EQ(wide.find(flat, flat, 9), (Point2d{9, 9})) << "ties keep the prediction";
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
      return noise.plane().at((x + 10 + dx) % period, y + 10 + dy) / 2 + lift;
    });
    return image;
  };
  EXPECT_EQ(shiftBetween(view(0, 0, 60, 0), view(2, -1, 60, 40)), (Point2d{2, -1}));
  EXPECT_EQ(shiftBetween(view(0, 0, 60, 0), view(-4, 4, 60, 0)), (Point2d{-4, 4}));
  EXPECT_EQ(shiftBetween(view(0, 0, 60, 0), view(5, 1, 60, 0)), Point2d{}) << "on the rim";
  EXPECT_EQ(shiftBetween(view(0, 0, 4, 0), view(1, 2, 4, 0)), Point2d{}) << "a repeating pattern";
  EXPECT_EQ(shiftBetween(TestImage(40, 30, kFormatUint8), TestImage(40, 30, kFormatUint8)), Point2d{}) << "flat";
  EXPECT_OK(nad_destruct_MvecDetectMulti2_CoarsestMatcher(matcher.get()));
}

}  // namespace
}  // namespace nadrel
