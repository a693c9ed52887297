/*
 * Translates sensor axis configurations to and from a component order with signs, and thins a full
 * queue of samples. The IMU and hall sensors share decode and encode and differ in the tables
 * passed in. A push into a full queue runs makeRoom, which merges the lightest neighbours, or else
 * neighbours of any equal weight, and gives up the oldest sample only if nothing merged. Samples
 * are reached through at(), relative to start_, so the ring may wrap anywhere.
 */
#include "engine/api/sensor_bank.h"

#include <algorithm>
#include <span>

#include "nadrel/movie_stabilizer_types.h"

namespace nadrel {
namespace {

using Permutation = std::array<uint8_t, 3>;
constexpr Permutation kXyz{0, 1, 2}, kXzy{0, 2, 1}, kYxz{1, 0, 2}, kYzx{1, 2, 0}, kZxy{2, 0, 1}, kZyx{2, 1, 0};

// Indexed by the order's nibble.
constexpr std::array kImuOrders = {kXyz, kXzy, kYxz, kYzx, kZxy, kZyx};
// Entries 0 and 2 are the same permutation, as are 1 and 4. The permutation alone cannot give the
// configuration back, so decode keeps the order bits for encode.
constexpr std::array kHallOrders = {kXyz, kYxz, kXyz, kXzy, kYxz, kYzx, kZxy, kZyx};

struct NegationBits {
  uint32_t x, y, z;
};
constexpr NegationBits kImuNegations = {NADREL_MOVIE_STABILIZER_IMU_NEGATE_X, NADREL_MOVIE_STABILIZER_IMU_NEGATE_Y,
                                        NADREL_MOVIE_STABILIZER_IMU_NEGATE_Z};
constexpr NegationBits kHallNegations = {NADREL_MOVIE_STABILIZER_HALL_NEGATE_X, NADREL_MOVIE_STABILIZER_HALL_NEGATE_Y,
                                         NADREL_MOVIE_STABILIZER_HALL_NEGATE_Z};

// For example, an IMU order of 0x10 selects entry 1, {0, 2, 1}, so the camera's y comes from the
// sensor's z.
SensorAxes decode(uint32_t config, std::span<const Permutation> orders, NegationBits negate) {
  const uint32_t order = config & kAxesOrderMask;
  const auto signOf = [config](uint32_t bit) { return config & bit ? -1.0 : 1.0; };
  return {order,
          (order >> 4) < orders.size() ? orders[order >> 4] : kXyz,
          {signOf(negate.x), signOf(negate.y), signOf(negate.z)}};
}

uint32_t encode(const SensorAxes& axes, NegationBits negate) {
  const auto bitIf = [](double sign, uint32_t bit) { return sign < 0 ? bit : 0; };
  return axes.order | bitIf(axes.sign.x, negate.x) | bitIf(axes.sign.y, negate.y) | bitIf(axes.sign.z, negate.z);
}

}  // namespace

SensorAxes SensorAxes::ofImu(uint32_t config) { return decode(config, kImuOrders, kImuNegations); }
SensorAxes SensorAxes::ofHall(uint32_t config) { return decode(config, kHallOrders, kHallNegations); }
uint32_t SensorAxes::imuConfig() const { return encode(*this, kImuNegations); }
uint32_t SensorAxes::hallConfig() const { return encode(*this, kHallNegations); }

void SampleQueue::makeRoom() {
  int32_t lightest = at(0).weight;
  for (int32_t index = 1; index < size_; ++index) lightest = std::min(lightest, at(index).weight);
  if (mergeNeighbours(lightest) || mergeNeighbours(0)) return;
  lost_.add(at(0).time);
  start_ = (start_ + 1) & (kCapacity - 1);
  --size_;
}

// Compacts in place: kept never passes index, so no sample is overwritten before it is read. Four
// samples of weight 1 at 0, 1, 2 and 3 ms become two of weight 2 at 0.5 and 2.5 ms. Those are 2 ms
// apart, above the 1 ms limit, and are not merged again.
bool SampleQueue::mergeNeighbours(int32_t weight) {
  int32_t kept = 0;
  for (int32_t index = 0; index < size_; ++kept) {
    const Sample earlier = at(index);
    const Sample* later = index + 1 < size_ ? &at(index + 1) : nullptr;
    // Unsigned, as stamps at the two ends of the clock lie further apart than an int64_t holds.
    const uint64_t step = later ? static_cast<uint64_t>(later->time) - static_cast<uint64_t>(earlier.time) : 0;
    if (later && later->weight == earlier.weight && (weight == 0 || earlier.weight == weight) &&
        later->time > earlier.time && step <= kWidestMergedStep / 2) {
      at(kept) = {(earlier.value + later->value) * 0.5, earlier.time + static_cast<int64_t>(step / 2),
                  earlier.weight * 2};
      index += 2;
    } else {
      at(kept) = earlier;
      ++index;
    }
  }
  const bool hasMerged = kept < size_;
  size_ = kept;
  return hasMerged;
}

}  // namespace nadrel
