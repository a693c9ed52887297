/*
 * Checks the ring of timed sensor samples: interpolation between neighbours, what is known once
 * old samples are overwritten, and the search for the first slot after a time. The search is
 * compared with a linear walk over a plain vector that mirrors each push and drop.
 */
#include "engine/sensor/sample_ring.h"

#include <gtest/gtest.h>

#include <random>
#include <vector>

#include "support/test_heap.h"

namespace nadrel {
namespace {

class SampleRingTest : public testing::Test {
 protected:
  SampleRingTest() { EXPECT_EQ(ring.init(heap), NADREL_OK); }
  ~SampleRingTest() override { ring.recycle(heap); }

  TestHeap heap{1 << 17};
  SampleRing ring{};
};

TEST_F(SampleRingTest, InterpolatesBetweenSamplesAndHoldsBeyondThem) {
  EXPECT_FALSE(ring.valueAt(0));
  ring.push({{1, 10, -4}, 100});
  ring.push({{3, 20, 4}, 200});
  EXPECT_EQ(ring.oldestSlot(), 1);
  EXPECT_EQ(ring.valueAt(50), (Vector3{1, 10, -4}));
  EXPECT_EQ(ring.valueAt(100), (Vector3{1, 10, -4}));
  // A quarter of the way from 100 to 200, so x is 1 + 2 / 4 = 1.5.
  EXPECT_EQ(ring.valueAt(125), (Vector3{1.5, 12.5, -2}));
  EXPECT_EQ(ring.valueAt(900), (Vector3{3, 20, 4}));
}

TEST_F(SampleRingTest, KnowsNothingOfOverwrittenTimes) {
  for (int64_t time = 0; time < SampleRing::kCapacity + 10; ++time)
    ring.push({{static_cast<double>(time), 0, 0}, time});
  EXPECT_EQ(ring.at(ring.oldestSlot()).time, 10);
  EXPECT_EQ(ring.valueAt(10), (Vector3{10, 0, 0}));
  // Unlike time 50 in the test above, this time had a sample that is gone, so the oldest value is
  // not held back to it.
  EXPECT_FALSE(ring.valueAt(9));
  EXPECT_EQ(ring.firstSlotAfter(9, ring.newestSlot()), ring.oldestSlot());
}

TEST_F(SampleRingTest, SearchAgreesWithAPlainWalkOverDisorderedSamples) {
  std::mt19937 random(7);
  std::vector<int64_t> times;
  for (int64_t count = 0; count < 3000; ++count) {
    if (count > 0 && random() % 300 == 0) {
      ring.dropNewest();
      times.pop_back();
    }
    // About one stamp in a hundred is moved back by up to 399, past as many as 39 earlier ones.
    times.push_back(10 * count - (random() % 100 == 0 ? random() % 400 : 0));
    ring.push({{}, times.back()});

    const int32_t stored = std::min<int32_t>(times.size(), SampleRing::kCapacity);
    const int32_t skipped = std::min<int32_t>(random() % 3, stored - 1);
    const int64_t wanted = 10 * count - random() % 2000;
    int32_t age = skipped;
    while (age < stored && times[times.size() - 1 - age] > wanted) ++age;
    // The slot after the newest sample, from the start of the search back, that is not later than
    // wanted. If there is none, age equals stored and this is the oldest slot.
    const int32_t expected = SampleRing::wrap(ring.newestSlot() - age + 1);
    ASSERT_EQ(ring.firstSlotAfter(wanted, ring.newestSlot() - skipped), expected) << count;
    // A guess near the answer, far from it or outside the ordered stretch changes nothing.
    for (const int32_t offset : {0, 1, -1, 2, -3, 40, -90, static_cast<int32_t>(random() % SampleRing::kCapacity)}) {
      // The guess is passed unwrapped, so it may also lie outside the ring's slots.
      ASSERT_EQ(ring.firstSlotAfter(wanted, ring.newestSlot() - skipped, expected + offset), expected)
          << count << " " << offset;
    }
  }
}

}  // namespace
}  // namespace nadrel
