#include "engine/api/sensor_bank.h"

#include <span>

#include "nadrel/movie_stabilizer_types.h"

namespace nadrel {
namespace {

using Permutation = std::array<uint8_t, 3>;
constexpr Permutation kXyz{0, 1, 2}, kXzy{0, 2, 1}, kYxz{1, 0, 2}, kYzx{1, 2, 0}, kZxy{2, 0, 1}, kZyx{2, 1, 0};

// Indexed by the order's nibble.
constexpr std::array kImuOrders = {kXyz, kXzy, kYxz, kYzx, kZxy, kZyx};
constexpr std::array kHallOrders = {kXyz, kYxz, kXyz, kXzy, kYxz, kYzx, kZxy, kZyx};

struct NegationBits {
  uint32_t x, y, z;
};
constexpr NegationBits kImuNegations = {NADREL_MOVIE_STABILIZER_IMU_NEGATE_X, NADREL_MOVIE_STABILIZER_IMU_NEGATE_Y,
                                        NADREL_MOVIE_STABILIZER_IMU_NEGATE_Z};
constexpr NegationBits kHallNegations = {NADREL_MOVIE_STABILIZER_HALL_NEGATE_X, NADREL_MOVIE_STABILIZER_HALL_NEGATE_Y,
                                         NADREL_MOVIE_STABILIZER_HALL_NEGATE_Z};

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

}  // namespace nadrel
