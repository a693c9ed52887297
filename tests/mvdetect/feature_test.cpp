/*
 * Checks corner responses, the feature list and the selection of feature points against plain
 * scalar versions or values worked out by hand. Pixels become responses, one entry for each step
 * of pixels, and the strongest entry of a cell becomes a point of the list. The first tests take
 * these stages alone; the last ones run them together, serially and on a pool. A list draws on the
 * test's heap, so the heap is declared first and outlives it.
 */
#include <cstring>
#include <random>

#include "filmed_scene.h"
#include "image/descriptor/scoped_image.h"
#include "mvdetect/feature/corner_response.h"
#include "mvdetect/feature/feature_selection.h"
#include "support/test_engine.h"
#include "support/test_pool.h"

namespace nadrel {
namespace {

struct List : nad_FeatPntList {
  List(int32_t room, nad_Heap2* owner) { EXPECT_OK(nad_construct_FeatPntList(this, room, owner)); }
  ~List() { EXPECT_OK(nad_destruct_FeatPntList(this)); }
};

// Sums products of central differences over the pixels from x - 1 to x - 2 + window, and likewise
// in y. With window 4 at x = 10 that is columns 9 to 12, which read pixels 8 to 13. The response
// is the determinant less a sixteenth of the squared trace. The quartered sums can reach 260100,
// whose square passes 32 bits, hence the 64-bit sums.
int32_t naiveResponse(const TestImage& image, int32_t x, int32_t y, int32_t window) {
  const auto luma = image.plane();
  int64_t xx = 0, yy = 0, xy = 0;
  for (int32_t row = y - 1; row < y - 1 + window; ++row) {
    for (int32_t column = x - 1; column < x - 1 + window; ++column) {
      const int32_t gx = luma.at(column + 1, row) - luma.at(column - 1, row);
      const int32_t gy = luma.at(column, row + 1) - luma.at(column, row - 1);
      xx += gx * gx, yy += gy * gy, xy += gx * gy;
    }
  }
  xx >>= 2, yy >>= 2, xy >>= 2;
  return static_cast<int32_t>(std::clamp<int64_t>(xx * yy - xy * xy - (xx + yy) * (xx + yy) / 16, 0, INT32_MAX));
}

TEST(CornerResponse, EqualsTheScalarFormulaWhereverTheWindowFits) {
  TestHeap heap;
  // The wide image has rows longer than the runs of entries whose gradients are formed together.
  for (const auto& [width, height] : {std::pair{31, 26}, std::pair{601, 14}}) {
    const TestImage image = TestImage::random(width, height, kFormatUint8, 1, 0);
    for (const auto& [step, window] : {std::pair{1, 4}, {1, 3}, {2, 4}, {3, 3}, {5, 3}, {8, 4}}) {
      ScopedImage responses(heap);
      ASSERT_EQ(initResponseImage(*responses, *image, step), NADREL_OK);
      computeCornerResponses(*responses, *image, boundsOf(*responses), step, window);
      for (int32_t y = 0; y < height; y += step) {
        for (int32_t x = 0; x < width; x += step) {
          // The margin is that of window 4, which reads from x - 2 to x + 3. It holds for window 3
          // too, though that reads only to x + 2, and entries outside it must be zero.
          const bool fits = x >= 2 && y >= 2 && x + 3 < width && y + 3 < height;
          ASSERT_EQ(PlaneView<int32_t>(*responses).at(x / step, y / step),
                    fits ? naiveResponse(image, x, y, window) : 0)
              << x << ", " << y << ", step " << step << ", window " << window;
        }
      }
    }
  }
}

TEST(FeatureList, TakesTheLastOfEqualPeaksAndSplitsCells) {
  TestHeap heap;
  TestImage responses(8, 8, kFormatInt32);
  responses.fill(0);
  // Entries are two pixels apart here, so entry (6, 5) is pixel (12, 10). The fourth root of
  // 160000 is 20, and the factor 16384 / 32768 halves it to the expected strength 10. Entry (1, 1)
  // is as strong but comes earlier in row order, so it loses.
  responses.plane<int32_t>().at(1, 1) = responses.plane<int32_t>().at(6, 5) = 20 * 20 * 20 * 20;
  responses.plane<int32_t>().at(1, 6) = 5 * 5 * 5 * 5;
  List list(4, heap);
  const nad_Rect whole{0, 0, 16, 16};
  const nad_Rect blank{8, 0, 16, 8};
  EXPECT_EQ(nad_FeatPntList_addFeatPnt(&list, &whole, responses.get(), 2, 1, 16384), 1u);
  EXPECT_EQ(std::tuple(list.records[0].x, list.records[0].y, list.records[0].strength), std::tuple(12, 10, 10));
  EXPECT_EQ(nad_FeatPntList_addFeatPnt(&list, &blank, responses.get(), 2, 0, 32768), NADREL_ERROR_STATE);

  EXPECT_EQ(nad_FeatPntList_div(&list, -1, responses.get(), 2, 32768), NADREL_ERROR_PARAM);
  EXPECT_EQ(nad_FeatPntList_div(&list, 0, responses.get(), 9, 32768), NADREL_ERROR_STATE);
  // The 16 x 16 cell falls into four of 8 x 8. The peak at pixel (12, 10) lies in the lower right
  // one and that at (2, 2) in the upper left; the lower left one holds the weak peak and the upper
  // right one is blank.
  EXPECT_EQ(nad_FeatPntList_div(&list, 0, responses.get(), 2, 32768), NADREL_OK);
  ASSERT_EQ(list.count, 2);  // The peak of strength 5 is below the threshold.
  EXPECT_EQ(list.records[0].cell, (nad_Rect{8, 8, 16, 16}));
  EXPECT_EQ(list.records[1].cell, (nad_Rect{0, 0, 8, 8}));
}

// The strongest entry of a cell is found without a branch; it must be the one that a plain search of the entries in
// row order finds, taking each entry not below the best so far: ties, zeros, negative entries and the extremes.
TEST(FeatureList, FindsTheCellPeakThatAPlainSearchFinds) {
  TestHeap heap;
  std::mt19937 random(7);
  constexpr int32_t kValues[] = {INT32_MIN, -5, 0, 0, 1, 16, 17 * 17 * 17 * 17, 40 * 40 * 40 * 40, INT32_MAX};
  TestImage responses(13, 11, kFormatInt32);
  List list(1, heap);
  for (int trial = 0; trial < 3000; ++trial) {
    // Few distinct values, so that most cells hold equal peaks; some images hold nothing positive at all.
    const int32_t distinct = trial % 5 == 0 ? 3 : static_cast<int32_t>(std::size(kValues));
    auto plane = responses.plane<int32_t>();
    for (int32_t y = 0; y < 11; ++y) {
      for (int32_t x = 0; x < 13; ++x) plane.at(x, y) = kValues[random() % distinct];
    }
    const int32_t step = 1 + static_cast<int32_t>(random() % 3);
    // Reaches up to three pixels past the extent, so that some cells lie wholly outside the image
    // and the empty case below occurs.
    const auto coordinate = [&](int32_t extent) { return static_cast<int32_t>(random() % (extent * step + 4)); };
    const int32_t left = coordinate(13), top = coordinate(11);
    const nad_Rect cell{left, top, left + 1 + coordinate(6), top + 1 + coordinate(6)};
    const nad_Rect entries = intersectionOf(dividedBy(cell, step), boundsOf(*responses));

    // Starting from zero and admitting equals, the search never takes a negative entry, lets a
    // zero move the position but not the value, and ends on the last of equal peaks. For the
    // entries 16, 0, 16 that is the third.
    int32_t best = 0, bestX = 0, bestY = 0;
    for (int32_t y = entries.top; y < entries.bottom; ++y) {
      for (int32_t x = entries.left; x < entries.right; ++x) {
        if (plane.at(x, y) >= best) best = plane.at(x, y), bestX = x, bestY = y;
      }
    }
    list.count = 0;
    const nad_Result result = nad_FeatPntList_addFeatPnt(&list, &cell, responses.get(), step, 0, 32768);
    if (entries.isEmpty()) {
      EXPECT_EQ(result, NADREL_ERROR_PARAM);
    } else if (best == 0) {
      EXPECT_EQ(result, NADREL_ERROR_STATE) << "trial " << trial;
    } else {
      ASSERT_EQ(result, 1u) << "trial " << trial;
      EXPECT_EQ(std::pair(list.records[0].x, list.records[0].y), std::pair(bestX * step, bestY * step))
          << "trial " << trial;
    }
  }
}

TEST(FeatureList, StripKeepsTheStrongestInTheirOrder) {
  TestHeap heap;
  List list(5, heap);
  // x serves as a label, the point's index from 0 to 4. Cutting to four drops label 3, of strength
  // 0, and leaves 255, 7, 7, 3, where the equal points 2 and 4 stay in the order in which they
  // were added.
  for (const int32_t strength : {3, 255, 7, 0, 7}) {
    const FeaturePoint point{.x = list.count, .strength = strength};
    EXPECT_EQ(nad_FeatPntList_add(&list, &point), point.x + 1);
  }
  EXPECT_EQ(nad_FeatPntList_add(&list, list.records), NADREL_ERROR_STATE);
  ASSERT_EQ(nad_FeatPntList_strip(&list, 4), NADREL_OK);
  std::vector<int32_t> order;
  for (const FeaturePoint& point : list.points()) order.push_back(point.x);
  EXPECT_EQ(order, (std::vector{1, 2, 4, 0}));
}

TEST(FeatureSelection, FindsCornersAndSubdividesWhenTheyAreScarce) {
  TestHeap heap;
  TestImage image(96, 96, kFormatUint8);
  image.fill(40);
  List list(32, heap);
  ASSERT_EQ(nad_calcFeatPntList(&list, image.get(), 16, 7, 1, 32768, 4), NADREL_OK);
  EXPECT_EQ(list.count, 0);

  // The four corners of this square share one cell.
  changePixels(image,
               [](int32_t old, int32_t x, int32_t y) { return x > 30 && x < 43 && y > 30 && y < 43 ? 200 : old; });
  for (const auto& [adaptive, corners] : {std::pair{0, 1}, {1, 4}}) {
    ASSERT_EQ(nad_calcFeatPntList(&list, image.get(), 16, 7, adaptive, 32768, 4), NADREL_OK);
    EXPECT_EQ(list.count, corners);
    for (const FeaturePoint& point : list.points()) {
      // The square's edges run between pixels 30 and 31 and between 42 and 43. A window of four
      // pixels, from x - 1 to x + 2, is centred on them at x = 30 and x = 42, which is why the
      // corners are expected there.
      EXPECT_TRUE((point.x == 30 || point.x == 42) && (point.y == 30 || point.y == 42)) << point.x << ", " << point.y;
    }
  }
}

// At 320 x 240, 128 points make a grid of 140 cells. A list with room for all of them ranks them all; one with room
// for just 128 must keep the same points, though the strongest lie in the last rows.
TEST(FeatureSelection, AFullListKeepsTheStrongestOfAllCells) {
  TestHeap heap;
  TestImage image = TestImage::random(320, 240, kFormatUint8, 7);
  // Contrast grows from 16 / 256 of the noise in the first row to 255 / 256 in the last, so a list
  // that merely stopped once full would miss the strongest points.
  changePixels(image, [](int32_t old, int32_t, int32_t y) { return 128 + (old - 128) * (y + 16) / 256; });
  List roomy(256, heap);
  List tight(128, heap);
  for (const int32_t adaptive : {0, 1}) {
    ASSERT_OK(nad_calcFeatPntList(&roomy, image.get(), 128, 7, adaptive, 32768, 4));
    ASSERT_OK(nad_calcFeatPntList(&tight, image.get(), 128, 7, adaptive, 32768, 4));
    ASSERT_EQ(roomy.count, 128);
    ASSERT_EQ(tight.count, roomy.count);
    EXPECT_EQ(std::memcmp(tight.records, roomy.records, roomy.points().size_bytes()), 0) << adaptive;
    EXPECT_GT(std::ranges::max(tight.points(), {}, &FeaturePoint::y).y, 200);
  }
}

// The job lives in this stack frame while the pool works on it, so all three events are awaited
// before its result is read and it goes out of scope. Results are joined with OR, which relies on
// NADREL_OK being zero: one failure anywhere makes the whole differ from it.
nad_Result selectOnPool(nad_Pel* pool, List& list, const nad_Image& image, nad_Rect rect) {
  FeatureSelectionJob job{&list, &image, 128, 9, 0, 16384, 4};
  job.rect = rect;
  nad_PelEvent events[3] = {};
  nad_Result result = nad_MvecDetectMulti2_calcFeatPntListWithPel(&job, pool, 0, nullptr, &events[2], events);
  result |= nad_Pel_waitForEvents(pool, 3, events);
  for (const nad_PelEvent event : events) result |= nad_Pel_releaseEvent(pool, event);
  return result | job.result;
}

TEST(FeatureSelection, OnThePoolEqualsTheSerialOneAndWidensANarrowRectangle) {
  TestHeap heap;
  const TestPool pool(3);
  TestImage image = filmScene(400, 280);
  image.get()->heap = heap;
  List serial(256, heap);
  List pooled(256, heap);
  ASSERT_EQ(nad_calcFeatPntList(&serial, image.get(), 128, 9, 0, 16384, 4), NADREL_OK);
  ASSERT_EQ(selectOnPool(pool, pooled, *image, boundsOf(*image)), NADREL_OK);
  ASSERT_GT(serial.count, 100);
  ASSERT_EQ(pooled.count, serial.count);
  EXPECT_EQ(std::memcmp(pooled.records, serial.records, serial.points().size_bytes()), 0);

  // The rectangle is only four columns wide. Points may then come from up to ten pixels on either
  // side, that is from 90 to 113.
  ASSERT_EQ(selectOnPool(pool, pooled, *image, {100, 0, 104, 280}), NADREL_OK);
  EXPECT_GT(pooled.count, 10);
  for (const FeaturePoint& point : pooled.points()) EXPECT_TRUE(point.x >= 90 && point.x < 114) << point.x;
  ASSERT_EQ(selectOnPool(pool, pooled, *image, {0, 0, 10, 280}), NADREL_OK);
  EXPECT_EQ(pooled.count, 0);
}

}  // namespace
}  // namespace nadrel
